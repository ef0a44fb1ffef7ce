/*
 * Works out the layout of a restructured table and turns old records into records of that layout.
 * NewHeader lays out the planned fields, BlankRecord gives the bytes of an empty record, and a
 * RecordRecipe reduces the plan to byte runs to copy and values to convert. Make copies first and
 * converts second; callers that want the converted values alone enter at Convert or, for a block
 * of records, at TryConvertEach. Convert throws at the first value that does not fit, while
 * TryConvertEach reports it and goes on.
 */
#include "core/rebuild/RecordRecipe.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/indexes/DeletionFlags.h"
#include "core/rebuild/ValueConversionFailure.h"
#include "dbf/DbfField.h"

namespace engine {

DbfHeader NewHeader(const DbfHeader& old, const RestructurePlan& plan,
                    const std::vector<TableTag>& tags) {
  DbfHeader header = old;
  header.fields.clear();
  for (const FieldPlan& field : plan.fields)
    header.fields.push_back(field.field);
  LayOutFields(header);
  header.lastUpdate = TodayAsHeaderDate();
  // With no tags, the flag copied from the old header stays as it was.
  if (!tags.empty())
    header.productionIndexFlag = 1;
  // A field that is the whole key of a tag is marked as indexed, as dBASE marks it.
  for (const TableTag& tag : tags) {
    if (!tag.key.IsSingleField())
      continue;
    for (DbfField& field : header.fields) {
      if (field.name == tag.key.Fields().front().name)
        field.indexFlag = true;
    }
  }
  return header;
}

std::vector<std::byte> BlankRecord(const DbfHeader& header) {
  std::vector<std::byte> record(header.recordLength, std::byte{' '});
  for (const DbfField& field : header.fields) {
    // Text-stored and memo fields are blank as spaces; the other kinds are filled with zero bytes.
    if (!IsTextStored(field.kind) && field.kind != FieldKind::kMemo &&
        field.kind != FieldKind::kBinaryMemo && field.kind != FieldKind::kOleMemo)
      std::fill_n(record.begin() + field.offset, field.length, std::byte{0});
  }
  return record;
}

RecordRecipe::RecordRecipe(const RestructurePlan& plan, const DbfHeader& oldHeader,
                           const DbfHeader& newHeader, std::filesystem::path table)
    : table_(std::move(table)) {
  // Byte 0 is the deletion flag. Starting with its run also means that runs_ is not empty when
  // back() is called below.
  runs_.push_back({0, 0, 1});
  for (std::size_t i = 0; i < plan.fields.size(); ++i) {
    const DbfField& field = newHeader.fields[i];
    const FieldPlan& source = plan.fields[i];
    if (source.source == FieldPlan::Source::kConverted) {
      conversions_.emplace_back(oldHeader.fields[source.oldIndex], field, source.numberText);
    } else if (source.source == FieldPlan::Source::kKept) {
      const CopyRun run{oldHeader.fields[source.oldIndex].offset, field.offset, field.length};
      CopyRun& last = runs_.back();
      // Fields that are neighbours in both layouts share one memcpy: kept fields at offset 1
      // (length 10) and 11 (length 5) grow the first run from 1 to 11 to 16 bytes. A gap on either
      // side starts a new run.
      if (last.from + last.length == run.from && last.to + last.length == run.to)
        last.length += run.length;
      else
        runs_.push_back(run);
    }
  }
}

std::uint32_t RecordRecipe::Make(std::span<const std::byte> from, std::span<std::byte> to,
                                 std::uint32_t recordNumber) const {
  for (const CopyRun& run : runs_)
    std::memcpy(to.data() + run.to, from.data() + run.from, run.length);
  return Convert(from, to, recordNumber);
}

std::uint32_t RecordRecipe::Convert(std::span<const std::byte> from, std::span<std::byte> to,
                                    std::uint32_t recordNumber) const {
  std::uint32_t notAsAsked = 0;
  for (const ValueConversion& conversion : conversions_) {
    try {
      if (!conversion.Convert(from, to))
        ++notAsAsked;
    } catch (const ValueConversionError& error) {
      throw ValueConversionFailure(table_, recordNumber, IsDeletedRecord(from),
                                   conversion.From().name, error);
    }
  }
  return notAsAsked;
}

void RecordRecipe::TryConvertEach(std::span<const std::byte> oldRecords, std::size_t oldLength,
                                  std::uint32_t firstNumber, std::span<std::byte> newRecords,
                                  std::size_t newLength, bool* refused,
                                  const EachRefusal& refuse) const {
  // Fields are the outer loop and share the refused flags, so a record refused at one field is
  // passed over by the later ones.
  for (const ValueConversion& conversion : conversions_) {
    conversion.TryConvertEach(
        oldRecords, oldLength, newRecords, newLength, refused,
        [&](std::size_t index, const ValueConversionError& error) {
          const auto number = static_cast<std::uint32_t>(firstNumber + index);
          refuse(index, ValueConversionFailure(
                            table_, number,
                            IsDeletedRecord(oldRecords.subspan(index * oldLength, oldLength)),
                            conversion.From().name, error));
        });
  }
}

}  // namespace engine
