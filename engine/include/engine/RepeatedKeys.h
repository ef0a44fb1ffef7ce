#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The records whose key repeats an earlier record's, found as a unique index tag over one field
// finds them when it is built: each key made by the index's own rules from the value as the field
// stores it, and sorted by the index build's sorter, so that the two cannot disagree. Keys that
// come in ascending order, as the records of a table numbered by its first field do, cannot
// repeat, and are only compared with the one before: the sorter, and its memory, are needed only
// from the first key that does not come after the one before it. Memory stays within a fixed
// budget however many keys there are: beyond it, sorted runs go to an unnamed temporary file in
// the system's temporary folder, which goes with the object (or the process), so nothing is
// written beside the table.
class TTable;

class TRepeatedKeys {
 public:
  // The key field's type letter ('C', 'N', 'F' or 'D') and width, as the tag would key on it.
  // Raises EDatabaseError for a field the index cannot key on.
  TRepeatedKeys(char typeLetter, std::size_t width, std::uint32_t expectedRecords);
  ~TRepeatedKeys();
  TRepeatedKeys(const TRepeatedKeys&) = delete;
  TRepeatedKeys& operator=(const TRepeatedKeys&) = delete;

  // Adds the key of record (counted from 1) made from the field's value as stored (padding
  // included). A value that cannot be a key raises EConvertError in the index's words, and no key
  // may be added after it. Allocates nothing unless it fails, or starts the sorter.
  void Add(std::string_view stored, std::uint32_t record);
  // Add of the values of count records that follow one another, numbered from firstRecord: each
  // of the field's width, stride bytes after the one before, the first at values, in a buffer
  // that holds at least (count - 1) * stride + width bytes from there. For a walk of a whole
  // table: the usual value, a plain number after a plain number and in order, takes no call.
  void AddEach(const std::byte* values, std::size_t stride, std::uint32_t count,
               std::uint32_t firstRecord);

  // The record whose key was the first not to come after the one before it, from which on the
  // keys are sorted; 0 while every key came in order. The keys added before it were compared and
  // let go: the caller adds each of them again (in any order, once each) before Finish.
  std::uint32_t AddAgainBefore() const { return addAgainBefore_; }

  // After Add refused a value: raises the refusal the index build gives for it in a tag named
  // tagName over the field fieldName of table (open), in its words (EDBEngineError naming the
  // record, a deleted one as such, the field and the tag); else does nothing.
  void RefuseUnkeyableValue(const std::string& tagName, const std::string& fieldName,
                            const TTable& table) const;

  // Ends adding and hands out, in key order, each record whose key an earlier record has, with the
  // first record of that key. The first pair handed out is the one the index build refuses.
  // Raises EDBEngineError when the temporary file fails (a full temporary folder).
  void Finish(const std::function<void(std::uint32_t first, std::uint32_t record)>& repeat);

  // The key of the first pair Finish handed out, as a person reads it (as the index build's
  // refusal quotes it); empty when no key repeats.
  const std::string& FirstRepeatedKey() const { return firstRepeatedKey_; }

  // After Finish: when a key repeats, raises the refusal the index build gives a unique tag named
  // tagName over the records of table (open), in its words (EDBEngineError, a key violation
  // naming both records, and a deleted one as such); else does nothing.
  void RefuseFirstRepeat(const std::string& tagName, const TTable& table) const;

 private:
  struct Sorting;
  std::unique_ptr<Sorting> sorting_;
  std::uint32_t addAgainBefore_ = 0;
  std::string firstRepeatedKey_;
  std::uint32_t firstRepeatFirst_ = 0;  // the first pair handed out; 0 when none
  std::uint32_t firstRepeatRecord_ = 0;
  std::uint32_t unkeyableRecord_ = 0;  // the record whose value Add refused; 0 when none
  std::string unkeyableReason_;        // why, in the index module's words
};
