/*
 * Pairs each tag read from an index with a key definition evaluated over a given set of fields,
 * and settles how the tag treats repeated keys. The fields are first put in the index module's
 * terms, then the tags are taken in order. The first one that cannot be kept up throws, so a
 * caller gets all the tags or none. The result runs parallel to the tags of the index, and
 * position t means the same tag in both.
 */
#include "core/indexes/TableTags.h"

#include <optional>
#include <string>
#include <utility>

#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"

namespace engine {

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
    // Never returns, which is why key can be dereferenced after the check below.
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
    // With two tags flagged primary, the first sets this and stays primary; the second then has
    // primary false and is distinct if it refuses duplicates.
    primaryTaken = primaryTaken || definition.primary;
    definition.singleField = key->IsSingleField();
    definition.expectedEntries = recordCount;
    evaluated.push_back({std::move(definition), std::move(*key)});
  }
  return evaluated;
}

}  // namespace engine
