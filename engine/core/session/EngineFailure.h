#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineErrors.h"

namespace engine {

// A failure inside the engine: a result code and the entries the engine keeps about it. Engine
// code throws it; the engine's entry points catch it and hand back its code, keeping the entries
// for CheckEngineResult.
class EngineFailure : public std::runtime_error {
 public:
  EngineFailure(EngineResult code, std::string text, std::vector<std::string> context = {});

  EngineResult Code() const { return code_; }
  const std::vector<EngineErrorEntry>& Entries() const { return entries_; }
  // Adds a context text to the failure's first entry, on its way out of a wider operation.
  void AddContext(std::string context) { entries_.front().context.push_back(std::move(context)); }

 private:
  EngineResult code_;
  std::vector<EngineErrorEntry> entries_;
};

// Context texts of an error entry.
std::string TableContext(const std::filesystem::path& table);
std::string FolderContext(const std::filesystem::path& folder);
std::string FieldContext(std::string_view fieldName);
// recordNumber is 1-based; a deleted record is named so, since a user who lists the table without
// its deleted records would look for it in vain.
std::string RecordContext(std::uint64_t recordNumber, bool deleted = false);
// "record 5000", or "record 5000 (deleted)"; capitalised where it starts a sentence.
std::string RecordLabel(std::uint64_t recordNumber, bool deleted, bool capitalised = false);

}  // namespace engine
