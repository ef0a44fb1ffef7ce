#include "core/indexes/TagKeyFeeder.h"

#include <string>
#include <utility>
#include <vector>

#include "core/indexes/DeletionFlags.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "mdx/MdxErrors.h"

namespace engine {

TagKeyFeeder::TagKeyFeeder(std::span<const TableTag> tags, MdxWriter& writer,
                           std::filesystem::path table)
    : tags_(tags), writer_(writer), table_(std::move(table)) {}

void TagKeyFeeder::Add(std::span<const std::byte> record, std::uint32_t recordNumber) {
  for (std::size_t t = 0; t < tags_.size(); ++t) {
    const IndexKeyDefinition& key = tags_[t].key;
    try {
      writer_.AddRecord(t, key, record, recordNumber);
    } catch (const IndexKeyError& error) {
      const bool deleted = IsDeletedRecord(record);
      std::vector<std::string> context{TableContext(table_), RecordContext(recordNumber, deleted)};
      if (key.IsSingleField())
        context.push_back(FieldContext(key.Fields().front().name));
      throw EngineFailure(kInvalidFieldValue,
                          RecordLabel(recordNumber, deleted, true) + ": " + error.what() +
                              ", so it cannot be a key of the index tag " +
                              tags_[t].definition.name + ".",
                          std::move(context));
    }
  }
}

}  // namespace engine
