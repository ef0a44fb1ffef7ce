/*
 * Builds the failures that engine code throws, and the labelled texts that tell which table,
 * folder, field or record they concern.
 */
#include "core/session/EngineFailure.h"

namespace engine {

EngineFailure::EngineFailure(EngineResult code, std::string text, std::vector<std::string> context)
    : std::runtime_error(text), code_(code) {
  // The base class has already copied text, so it can be moved here. AddContext relies on this
  // entry: its front() needs at least one.
  entries_.push_back({code, std::move(text), std::move(context)});
}

std::string TableContext(const std::filesystem::path& table) {
  return "Table: " + table.string();
}

std::string FolderContext(const std::filesystem::path& folder) {
  return "Folder: " + folder.string();
}

std::string FieldContext(std::string_view fieldName) {
  return "Field: " + std::string(fieldName);
}

std::string RecordContext(std::uint64_t recordNumber, bool deleted) {
  return "Record: " + std::to_string(recordNumber) + (deleted ? " (deleted)" : "");
}

std::string RecordLabel(std::uint64_t recordNumber, bool deleted, bool capitalised) {
  return (capitalised ? "Record " : "record ") + std::to_string(recordNumber) +
         (deleted ? " (deleted)" : "");
}

}  // namespace engine
