/*
 * Turns table records into index entries by handing each tag's key definition to the writer, and
 * turns a key that cannot be made into a failure naming the record. Records come singly or in
 * blocks, and both ways build their refusal in Failure. A tag's position in tags_ is also its
 * number in the writer, so both must be set up from the same list. The tags and the writer are
 * only referred to and must outlive the feeder.
 */
#include "core/indexes/TagKeyFeeder.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/indexes/DeletionFlags.h"
#include "core/indexes/KeyValueFailure.h"
#include "core/session/EngineFailure.h"
#include "mdx/MdxErrors.h"

namespace engine {

TagKeyFeeder::TagKeyFeeder(std::span<const TableTag> tags, MdxWriter& writer,
                           std::filesystem::path table)
    : tags_(tags), writer_(writer), table_(std::move(table)) {}

void TagKeyFeeder::Add(std::span<const std::byte> record, std::uint32_t recordNumber) {
  for (std::size_t t = 0; t < tags_.size(); ++t) {
    try {
      writer_.AddRecord(t, tags_[t].key, record, recordNumber);
    } catch (const IndexKeyError& error) {
      throw Failure(t, record, recordNumber, error);
    }
  }
}

void TagKeyFeeder::AddRecords(std::span<const std::byte> records, std::size_t recordLength,
                              std::uint32_t firstRecordNumber) {
  // Each tag takes the block in one call. The refusal is the one a record at a time meets first:
  // the lowest record, and of its tags the first, so a tag after one that stopped takes only the
  // records before that one.
  std::size_t refused = recordLength == 0 ? 0 : records.size() / recordLength;
  // The tag count stands for no refusal. Of five records, say tag 0 adds three: refused becomes 3
  // and tag 1 is offered only those three. If it adds one, refused falls to 1 and tag 1 is the
  // refusing tag; if it adds all three, tag 0 stays so.
  std::size_t refusingTag = tags_.size();
  for (std::size_t t = 0; t < tags_.size(); ++t) {
    const std::size_t added = writer_.AddRecords(
        t, tags_[t].key, records.first(refused * recordLength), recordLength, firstRecordNumber);
    if (added < refused) {
      refused = added;
      refusingTag = t;
    }
  }
  if (refusingTag == tags_.size())
    return;
  const std::span<const std::byte> record = records.subspan(refused * recordLength, recordLength);
  const auto recordNumber = static_cast<std::uint32_t>(firstRecordNumber + refused);
  const IndexKeyDefinition& key = tags_[refusingTag].key;
  try {
    // AddRecords reports only a count, so the key is made once more to obtain the error and its
    // text.
    std::vector<std::byte> unused(key.KeyLength());
    key.Encode(record, unused);
  } catch (const IndexKeyError& error) {
    throw Failure(refusingTag, record, recordNumber, error);
  }
  throw std::logic_error("An index key refused in a block and made alone");
}

EngineFailure TagKeyFeeder::Failure(std::size_t tag, std::span<const std::byte> record,
                                    std::uint32_t recordNumber, const IndexKeyError& error) const {
  const IndexKeyDefinition& key = tags_[tag].key;
  const std::string field = key.IsSingleField() ? key.Fields().front().name : std::string();
  return KeyValueFailure(table_, recordNumber, IsDeletedRecord(record), field,
                         tags_[tag].definition.name, error.what());
}

}  // namespace engine
