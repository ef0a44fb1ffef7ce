#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "core/indexes/TableTags.h"
#include "core/rebuild/RestructurePlan.h"
#include "core/session/EngineFailure.h"
#include "core/session/ValueConversion.h"
#include "dbf/DbfHeader.h"

namespace engine {

// The header of a restructured table: the plan's fields laid out anew, today's date, and the
// production index flag and the fields' index flags for tags (none for the layout alone).
DbfHeader NewHeader(const DbfHeader& old, const RestructurePlan& plan,
                    const std::vector<TableTag>& tags);

// A record whose every field holds its blank value: what an added field keeps.
std::vector<std::byte> BlankRecord(const DbfHeader& header);

// How each new record of a restructure is made from an old one: runs of kept bytes (the deletion
// flag among them) copied, and the converted fields through their ValueConversion. The rebuild and
// its dry run make records with it, so that they convert alike and refuse alike.
class RecordRecipe {
 public:
  RecordRecipe(const RestructurePlan& plan, const DbfHeader& oldHeader, const DbfHeader& newHeader,
               std::filesystem::path table);

  // Makes the new record to (whose added fields keep what they hold) of the old record from,
  // number recordNumber (from 1). A value that does not fit its new field raises the rebuild's
  // refusal (ValueConversionFailure). Allocates nothing unless it fails. Returns how many of its
  // values a conversion asked for codes stored otherwise (see ValueConversion::Convert).
  std::uint32_t Make(std::span<const std::byte> from, std::span<std::byte> to,
                     std::uint32_t recordNumber) const;
  // Only the converted fields of to, as Make makes them, for a caller that reads nothing else of
  // the new record: the kept bytes are not copied. Returns what Make returns.
  std::uint32_t Convert(std::span<const std::byte> from, std::span<std::byte> to,
                        std::uint32_t recordNumber) const;
  // Why TryConvertEach could not make the record at an index of its run: the rebuild's refusal.
  using EachRefusal = std::function<void(std::size_t index, EngineFailure refusal)>;
  // Convert of each record of a run that follows one another (oldLength bytes apart in
  // oldRecords, the first numbered firstNumber; newLength apart in newRecords), but those whose
  // flag in refused (one for each) is set. A record with a value that does not fit gets its flag
  // set and its refusal handed to refuse, which hears of each record once, at its first such
  // value, in the order of the fields and not of the records; the run goes on.
  void TryConvertEach(std::span<const std::byte> oldRecords, std::size_t oldLength,
                      std::uint32_t firstNumber, std::span<std::byte> newRecords,
                      std::size_t newLength, bool* refused, const EachRefusal& refuse) const;
  // Whether any field's values are converted, which only the records can refuse.
  bool ConvertsValues() const { return !conversions_.empty(); }

 private:
  // Bytes copied unchanged from an old record to a new one.
  struct CopyRun {
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t length = 0;
  };

  std::vector<CopyRun> runs_;
  std::vector<ValueConversion> conversions_;
  std::filesystem::path table_;
};

}  // namespace engine
