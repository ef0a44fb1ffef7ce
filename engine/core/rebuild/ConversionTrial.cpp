#include "core/rebuild/ConversionTrial.h"

#include <algorithm>
#include <cstddef>
#include <memory>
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
                      const RestructuredRecordsVisitor* visit) {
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
  RecordWindow window(table.file, old.headerLength, old.recordLength, old.recordCount,
                      kTrialBlockBytes);
  // A window's records are made side by side, so that a visitor loops over them itself. An added
  // field keeps its blank value, which is put in every place once.
  const std::vector<std::byte> blank = BlankRecord(header);
  const std::size_t newLength = blank.size();
  std::vector<std::byte> made(std::size_t{window.MostRecordsInWindow()} * newLength);
  for (std::size_t at = 0; at < made.size(); at += newLength)
    std::copy(blank.begin(), blank.end(), made.begin() + static_cast<std::ptrdiff_t>(at));
  const auto unmade = std::make_unique<bool[]>(window.MostRecordsInWindow());
  // The first failure, in record order, while a visitor has every record made.
  std::optional<EngineFailure> failure;
  for (std::uint32_t first = 0; first < old.recordCount;) {
    const std::span<const std::byte> run = window.RecordsFrom(first);
    const auto count = static_cast<std::uint32_t>(run.size() / old.recordLength);
    std::fill_n(unmade.get(), count, false);
    // The run's first failure, by record. A record with a value that does not fit is not made;
    // one with a value that cannot be a key is.
    std::optional<EngineFailure> runFailure;
    std::size_t runFailureAt = count;
    const auto refuse = [&](std::size_t index, EngineFailure refusal) {
      if (index < runFailureAt) {
        runFailureAt = index;
        runFailure = std::move(refusal);
      }
    };
    if (tags.empty()) {
      // Without tags only the converted values are read, a field at a time over the run.
      recipe.TryConvertEach(run, old.recordLength, first + 1,
                            std::span(made).first(std::size_t{count} * newLength), newLength,
                            unmade.get(), refuse);
    } else {
      // The tags' keys are made of the whole record.
      for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t number = first + k + 1;
        const std::span<const std::byte> from =
            run.subspan(std::size_t{k} * old.recordLength, old.recordLength);
        const std::span<std::byte> record(made.data() + std::size_t{k} * newLength, newLength);
        try {
          recipe.Make(from, record, number);
        } catch (const EngineFailure& refusal) {
          unmade[k] = true;
          refuse(k, refusal);
          continue;
        }
        for (const TableTag& tag : tags) {
          try {
            tag.key.Encode(record, std::span(key).first(tag.key.KeyLength()));
          } catch (const IndexKeyError& error) {
            const std::string field =
                tag.key.IsSingleField() ? tag.key.Fields().front().name : std::string();
            refuse(k, KeyValueFailure(table.files.table, number, IsDeletedRecord(from), field,
                                      tag.definition.name, error.what()));
            break;
          }
        }
      }
    }
    if (runFailure) {
      if (visit == nullptr)
        throw *runFailure;
      if (!failure)
        failure = std::move(runFailure);
    }
    if (visit != nullptr)
      (*visit)(
          {first + 1, count, old.recordLength, newLength, run.data(), made.data(), unmade.get()});
    first += count;
  }
  if (failure)
    throw *failure;
}

}  // namespace engine
