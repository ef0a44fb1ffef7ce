#include "core/indexes/TagKeyFeeder.h"

#include <string>
#include <utility>
#include <vector>

#include "core/indexes/DeletionFlags.h"
#include "core/indexes/KeyValueFailure.h"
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
      const std::string field = key.IsSingleField() ? key.Fields().front().name : std::string();
      throw KeyValueFailure(table_, recordNumber, IsDeletedRecord(record), field,
                            tags_[t].definition.name, error.what());
    }
  }
}

}  // namespace engine
