#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the repair would find in the street data table zip.dbf of a folder, read without changing
// anything: the table is opened shared, so no program that changes it can hold it meanwhile, and
// no byte of any file is written.

// One kind of value that would stop the repair: how many records have it, and the first of them.
struct ZipCheckFault {
  std::uint32_t count = 0;
  std::vector<std::uint32_t> firstRecords;  // record numbers from 1, at most kZipCheckExamples

  void Add(std::uint32_t record);
};

inline constexpr std::size_t kZipCheckExamples = 5;

struct ZipCheckReport {
  // A change to the table that was interrupted and that the next open will finish or undo, in
  // words; the check then opens nothing, since opening would do it. Empty when there is none.
  std::string pendingChange;

  std::string tableType;         // "DBASE" or "FOXPRO"
  std::uint8_t versionByte = 0;  // the table file's first byte, which names its level
  bool readOnly = false;         // the file cannot be written
  std::uint32_t records = 0;     // deleted ones included, as the repair visits them
  std::uint32_t deleted = 0;

  std::string zipName;  // as stored
  char zipTypeLetter = ' ';
  std::uint16_t zipWidth = 0;
  std::uint16_t zipDecimals = 0;
  bool zipIsText = false;  // the repair would find nothing to do

  // Only when Zip is not text: what the repair would do to the codes.
  std::uint32_t codesToChange = 0;  // codes whose text the repair would change
  ZipCheckFault blankOrUnreadable;  // a code that reads as no whole number
  ZipCheckFault tooLong;            // a code that does not fit five characters
  std::string firstField;           // the primary index's key
  ZipCheckFault repeatedKeys;       // records whose first field repeats an earlier record's

  std::vector<std::string> indexTags;  // of the production index, in its order

  // What the check cannot promise but can see: the repair writes the new table and index beside
  // the old ones before they take their place, in the folder the table file lives in.
  bool folderWritable = true;
  std::uintmax_t freeBytes = 0;    // on the table's volume, for this user
  std::uintmax_t neededBytes = 0;  // at least: a copy of the table and of its index

  // Only when Zip is not text: why the repair would refuse the table, or the first value it would
  // stop on, in the words of its error box (the engine checks both of the repair's restructures
  // exactly as the repair has them made, and converts every value as the field change does);
  // empty when it would not.
  std::string refusal;

  // Whether the repair would refuse the table, or stop part way through it.
  bool RepairWouldStop() const;
};

// Reads zip.dbf in folder. A table that cannot be opened, or that has no field Zip, raises the
// failure (EDatabaseError, EDBEngineError). progress, when given, is told the records read so far
// every 65536 records, and the table's record count.
ZipCheckReport CheckZipTable(
    const std::string& folder,
    const std::function<void(std::uint32_t done, std::uint32_t total)>& progress = {});
