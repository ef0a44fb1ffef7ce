#include "core/rebuild/ConversionTrial.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/indexes/DeletionFlags.h"
#include "core/indexes/KeyValueFailure.h"
#include "core/indexes/TableTags.h"
#include "core/rebuild/ValueConversionFailure.h"
#include "core/session/ValueConversion.h"
#include "dbf/RecordWindow.h"
#include "mdx/MdxErrors.h"

namespace engine {

void TryRebuildValues(const HeldTable& table, const RestructurePlan& plan) {
  const DbfHeader& old = table.header;
  // The new fields' offsets, which the conversions write at, are the rebuild's layout.
  DbfHeader header = old;
  header.fields.clear();
  for (const FieldPlan& field : plan.fields)
    header.fields.push_back(field.field);
  LayOutFields(header);

  // The rebuild also keys each new record for the table's own tags as it goes, and stops on the
  // first value that cannot be a key; those keys may read kept fields as well as converted ones.
  std::vector<TableTag> tags;
  if (table.index != nullptr)
    tags = EvaluateTags(*table.index, header.fields, old.recordCount);

  std::vector<ValueConversion> conversions;
  struct KeptField {
    std::size_t from;
    std::size_t to;
    std::size_t length;
  };
  std::vector<KeptField> kept;
  for (std::size_t i = 0; i < plan.fields.size(); ++i) {
    const FieldPlan& field = plan.fields[i];
    if (field.source == FieldPlan::Source::kConverted)
      conversions.emplace_back(old.fields[field.oldIndex], header.fields[i]);
    else if (field.source == FieldPlan::Source::kKept && !tags.empty())
      kept.push_back(
          {old.fields[field.oldIndex].offset, header.fields[i].offset, header.fields[i].length});
  }
  if (conversions.empty() && tags.empty())
    return;

  std::size_t longestKey = 0;
  for (const TableTag& tag : tags)
    longestKey = std::max(longestKey, tag.key.KeyLength());
  std::vector<std::byte> key(longestKey);
  std::vector<std::byte> scratch(header.recordLength, std::byte{' '});
  RecordWindow window(table.file, old.headerLength, old.recordLength, old.recordCount,
                      kRebuildBlockBytes);
  for (std::uint32_t i = 0; i < old.recordCount; ++i) {
    const std::span<const std::byte> from = window.Record(i);
    for (const ValueConversion& conversion : conversions) {
      try {
        conversion.Convert(from, scratch);
      } catch (const ValueConversionError& error) {
        throw ValueConversionFailure(table.files.table, i + 1, IsDeletedRecord(from),
                                     conversion.From().name, error);
      }
    }
    for (const KeptField& field : kept)
      std::memcpy(scratch.data() + field.to, from.data() + field.from, field.length);
    for (const TableTag& tag : tags) {
      try {
        tag.key.Encode(scratch, std::span(key).first(tag.key.KeyLength()));
      } catch (const IndexKeyError& error) {
        const std::string field =
            tag.key.IsSingleField() ? tag.key.Fields().front().name : std::string();
        throw KeyValueFailure(table.files.table, i + 1, IsDeletedRecord(from), field,
                              tag.definition.name, error.what());
      }
    }
  }
}

}  // namespace engine
