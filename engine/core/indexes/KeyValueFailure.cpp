/*
 * Builds, but does not throw, the error for a record whose value cannot be an index key.
 */
#include "core/indexes/KeyValueFailure.h"

#include <utility>
#include <vector>

#include "core/session/EngineResultCodes.h"

namespace engine {

EngineFailure KeyValueFailure(const std::filesystem::path& table, std::uint32_t record,
                              bool deleted, const std::string& field, const std::string& tag,
                              const std::string& reason) {
  // The context narrows from table to record to field; an empty field name adds no entry, as when
  // the key is not a single field's value.
  std::vector<std::string> context{TableContext(table), RecordContext(record, deleted)};
  if (!field.empty())
    context.push_back(FieldContext(field));
  return EngineFailure(kInvalidFieldValue,
                       RecordLabel(record, deleted, true) + ": " + reason +
                           ", so it cannot be a key of the index tag " + tag + ".",
                       std::move(context));
}

}  // namespace engine
