#include "core/rebuild/ConversionTrial.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/indexes/DeletionFlags.h"
#include "core/indexes/KeyValueFailure.h"
#include "core/indexes/TableTags.h"
#include "core/rebuild/RecordRecipe.h"
#include "core/session/EngineFailure.h"
#include "dbf/RecordWindow.h"
#include "mdx/MdxErrors.h"

namespace engine {

namespace {

// The dry run writes nothing, so its blocks can be smaller than the rebuild's: a block this size
// is still in the processor's own cache when the records are made from it, where one of the
// rebuild's has partly left it (measured: 2 to 3 ms less processor time at 1,000,000 records).
constexpr std::size_t kTrialBlockBytes = std::size_t{256} << 10;

}  // namespace

void TryRebuildValues(const HeldTable& table, const RestructurePlan& plan,
                      const RestructuredRecordVisitor* visit) {
  const DbfHeader& old = table.header;
  const DbfHeader header = NewHeader(old, plan, {});
  // The rebuild also keys each new record for the table's own tags as it goes, and stops on the
  // first value that cannot be a key.
  std::vector<TableTag> tags;
  if (table.index != nullptr)
    tags = EvaluateTags(*table.index, header.fields, old.recordCount);
  const RecordRecipe recipe(plan, old, header, table.files.table);
  if (!recipe.ConvertsValues() && tags.empty() && visit == nullptr)
    return;

  std::size_t longestKey = 0;
  for (const TableTag& tag : tags)
    longestKey = std::max(longestKey, tag.key.KeyLength());
  std::vector<std::byte> key(longestKey);
  std::vector<std::byte> record = BlankRecord(header);
  RecordWindow window(table.file, old.headerLength, old.recordLength, old.recordCount,
                      kTrialBlockBytes);
  // The first failure, while a visitor has every record made.
  std::optional<EngineFailure> failure;
  const auto fail = [&](EngineFailure refusal) {
    if (visit == nullptr)
      throw refusal;
    if (!failure)
      failure = std::move(refusal);
  };
  for (std::uint32_t i = 0; i < old.recordCount; ++i) {
    const std::span<const std::byte> from = window.Record(i);
    bool made = true;
    try {
      // The tags' keys are made of the whole record; without tags only the converted values
      // are read.
      if (tags.empty())
        recipe.Convert(from, record, i + 1);
      else
        recipe.Make(from, record, i + 1);
    } catch (const EngineFailure& refusal) {
      made = false;
      fail(refusal);
    }
    for (std::size_t t = 0; made && t < tags.size(); ++t) {
      const TableTag& tag = tags[t];
      try {
        tag.key.Encode(record, std::span(key).first(tag.key.KeyLength()));
      } catch (const IndexKeyError& error) {
        const std::string field =
            tag.key.IsSingleField() ? tag.key.Fields().front().name : std::string();
        fail(KeyValueFailure(table.files.table, i + 1, IsDeletedRecord(from), field,
                             tag.definition.name, error.what()));
        break;
      }
    }
    if (visit != nullptr)
      (*visit)(
          {i + 1, from, made ? std::span<const std::byte>(record) : std::span<const std::byte>()});
  }
  if (failure)
    throw *failure;
}

}  // namespace engine
