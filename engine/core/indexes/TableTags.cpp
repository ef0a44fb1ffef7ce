#include "core/indexes/TableTags.h"

#include <algorithm>

#include "mdx/MdxFile.h"

namespace engine {

const MdxTag* ProductionIndex::PrimaryTag() const {
  const auto found =
      std::find_if(tags.begin(), tags.end(), [](const MdxTag& tag) { return tag.primary; });
  return found == tags.end() ? nullptr : &*found;
}

ProductionIndex ReadProductionIndex(FileSystem& fileSystem, const std::filesystem::path& path) {
  return TranslatingIndexFailures(path, [&] {
    const std::unique_ptr<File> file = fileSystem.Open(path, OpenMode::kReadOnly);
    const MdxFile mdx(*file);
    return ProductionIndex{path, mdx.Version(), mdx.Tags()};
  });
}

std::vector<IndexKeyField> KeyFieldsOf(std::span<const DbfField> fields) {
  std::vector<IndexKeyField> keyFields;
  keyFields.reserve(fields.size());
  for (const DbfField& field : fields)
    keyFields.push_back({field.name, field.letter, field.offset, field.length});
  return keyFields;
}

std::vector<TableTag> EvaluateTags(const ProductionIndex& index, std::span<const DbfField> fields,
                                   std::uint32_t recordCount) {
  const std::vector<IndexKeyField> keyFields = KeyFieldsOf(fields);
  std::vector<TableTag> evaluated;
  bool primaryTaken = false;
  for (const MdxTag& tag : index.tags) {
    const auto refuse = [&](const std::string& why) {
      throw EngineFailure(kNotSupported,
                          "The index tag " + tag.name + " " + why +
                              ", so this engine changes nothing in the table.",
                          {TableContext(index.file)});
    };
    if (!tag.unsupported.empty())
      refuse("has " + tag.unsupported + ", which this engine cannot keep up to date");
    if (!tag.filter.empty())
      refuse("has a FOR condition (" + tag.filter + "), which this engine cannot evaluate");
    std::optional<IndexKeyDefinition> key =
        IndexKeyDefinition::FromExpression(tag.expression, keyFields);
    if (!key)
      refuse("has the key " + tag.expression +
             ", which this engine cannot evaluate over the table's fields");

    MdxTagDefinition definition;
    definition.name = tag.name;
    definition.expression = tag.expression;
    definition.keyType = key->Type();
    definition.keyLength = static_cast<std::uint16_t>(key->KeyLength());
    // The first primary tag is the table's primary index; any other keeps refusing repeated
    // keys, as a distinct tag.
    definition.primary = tag.primary && !primaryTaken;
    definition.distinct = tag.RefusesDuplicates() && !definition.primary;
    definition.unique = tag.KeepsFirstOfEachKey();
    primaryTaken = primaryTaken || definition.primary;
    definition.singleField = key->IsSingleField();
    definition.expectedEntries = recordCount;
    evaluated.push_back({std::move(definition), std::move(*key)});
  }
  return evaluated;
}

bool DeletionFlags::IsDeleted(std::uint32_t recordNumber) const {
  if (recordNumber == 0 || recordNumber > recordCount_)
    return false;
  std::byte flag{};
  try {
    file_.ReadAt(firstRecordOffset_ + std::uint64_t{recordNumber - 1} * recordLength_,
                 std::span(&flag, 1));
  } catch (const FileError&) {
    return false;
  }
  return flag == kDeletedRecordFlag;
}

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
