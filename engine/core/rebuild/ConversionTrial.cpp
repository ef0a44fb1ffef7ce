#include "core/rebuild/ConversionTrial.h"

#include <cstddef>
#include <vector>

#include "core/indexes/DeletionFlags.h"
#include "core/rebuild/ValueConversionFailure.h"
#include "core/session/ValueConversion.h"
#include "dbf/RecordWindow.h"

namespace engine {

void TryValueConversions(const HeldTable& table, const RestructurePlan& plan) {
  const DbfHeader& old = table.header;
  // The new fields' offsets, which the conversions write at, are the rebuild's layout.
  DbfHeader header = old;
  header.fields.clear();
  for (const FieldPlan& field : plan.fields)
    header.fields.push_back(field.field);
  LayOutFields(header);

  std::vector<ValueConversion> conversions;
  for (std::size_t i = 0; i < plan.fields.size(); ++i) {
    const FieldPlan& field = plan.fields[i];
    if (field.source == FieldPlan::Source::kConverted)
      conversions.emplace_back(old.fields[field.oldIndex], header.fields[i]);
  }
  if (conversions.empty())
    return;

  std::vector<std::byte> scratch(header.recordLength);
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
  }
}

}  // namespace engine
