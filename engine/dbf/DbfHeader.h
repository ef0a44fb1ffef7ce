#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "dbf/DbfField.h"
#include "dbf/DbfLayout.h"

namespace engine {

class File;

// The level of a table, as the engine reports it (CursorProperties::tableLevel).
enum class TableLevel : std::uint8_t { kFoxPro = 0, kDbase3 = 3, kDbase4 = 4, kDbase7 = 7 };

// Everything before a table's first record: the fixed header, the field descriptors and what
// follows their terminator (level 7's field properties, Visual FoxPro's database backlink).
struct DbfHeader {
  std::uint8_t version = 0x03;
  TableLevel level = TableLevel::kDbase3;
  std::array<std::uint8_t, 3> lastUpdate{};  // YY MM DD as stored; YY is years since 1900
  std::uint32_t recordCount = 0;
  std::uint16_t headerLength = 0;        // offset of the first record
  std::uint16_t recordLength = 0;        // deletion flag included
  std::uint8_t productionIndexFlag = 0;  // FoxPro's table flags
  std::uint8_t languageDriver = 0;
  std::string languageDriverName;  // level 7 only
  std::vector<DbfField> fields;
  std::vector<std::byte> trailer;  // between the terminator and the first record, kept as read

  bool HasLevel7Layout() const;
  std::uint64_t RecordOffset(std::uint64_t index) const {  // index counts from 0
    return headerLength + index * recordLength;
  }
};

// The version bytes of level 7 tables, with and without memo.
bool IsLevel7Version(std::uint8_t version);
// The version bytes that only FoxPro writes.
bool IsFoxProVersion(std::uint8_t version);

// Checks header bytes (at least the whole header, as its length says) against a table file of
// fileSize bytes and decodes them. foxProCompanion says that a .fpt or .cdx lies beside the table,
// which makes a table with a shared version byte a FoxPro table. Throws DbfFormatError naming what
// is wrong and the table.
DbfHeader ParseDbfHeader(std::span<const std::byte> bytes, std::uint64_t fileSize,
                         bool foxProCompanion, const std::filesystem::path& table);

// Reads and checks the header of an open table file.
DbfHeader ReadDbfHeader(File& file, bool foxProCompanion);

// Sets each field's offset, the record length and the header length from the fields and the
// trailer, for a header about to be written. Fields that do not fit a record or a header are
// refused with DbfFormatError (DbfFault::kTooLarge).
void LayOutFields(DbfHeader& header);

// The bytes of header as stored, for its version: fixed header, descriptors, terminator and
// trailer. The header must have been laid out (LayOutFields).
std::vector<std::byte> SerializeDbfHeader(const DbfHeader& header);

// Today's date in the header's YY MM DD form.
std::array<std::uint8_t, 3> TodayAsHeaderDate();

}  // namespace engine
