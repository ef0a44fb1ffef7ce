#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/session/EngineFailure.h"
#include "core/session/ValueConversion.h"

namespace engine {

// The failure that stops a restructure on a value that does not fit its field's new definition:
// the record (1-based, and whether it is deleted), the field, the value and why, in the words a
// user reads in the repair's error box. The rebuild raises it, and the analysis of a restructure
// that tries the conversions without writing raises the same, so that the two never differ.
EngineFailure ValueConversionFailure(const std::filesystem::path& table, std::uint32_t record,
                                     bool deleted, const std::string& field,
                                     const ValueConversionError& error);

}  // namespace engine
