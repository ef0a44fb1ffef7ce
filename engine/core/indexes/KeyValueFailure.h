#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/session/EngineFailure.h"

namespace engine {

// The failure that stops an index build on a value that cannot be a key: the record (1-based, and
// whether it is deleted), why the value cannot be a key (the index module's words), the tag, and
// the field when the key is one field's value (field empty otherwise). The build raises it, and so
// does the dry run that looks for the keys a new tag would meet, so that the two never differ.
EngineFailure KeyValueFailure(const std::filesystem::path& table, std::uint32_t record,
                              bool deleted, const std::string& field, const std::string& tag,
                              const std::string& reason);

}  // namespace engine
