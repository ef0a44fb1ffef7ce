/*
 * Puts a failed conversion into one EngineFailure, naming table, field and record again as
 * separate context entries.
 */
#include "core/rebuild/ValueConversionFailure.h"

#include "core/session/EngineResultCodes.h"

namespace engine {

EngineFailure ValueConversionFailure(const std::filesystem::path& table, std::uint32_t record,
                                     bool deleted, const std::string& field,
                                     const ValueConversionError& error) {
  // The text promises an unchanged table, so this must be thrown before the staged files are
  // committed.
  return EngineFailure(kInvalidFieldValue,
                       RecordLabel(record, deleted, true) + ", field " + field + ": " +
                           error.what() + ". The restructure was stopped; the table is unchanged.",
                       {TableContext(table), FieldContext(field), RecordContext(record, deleted)});
}

}  // namespace engine
