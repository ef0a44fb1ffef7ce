#pragma once

#include <cstdint>

// Handles of engine objects, 32 bits as the records carry them. 0 is no object.
enum class EngineCursor : std::uint32_t { None = 0 };
enum class EngineDatabase : std::uint32_t { None = 0 };
enum class EngineTableChange : std::uint32_t { None = 0 };
