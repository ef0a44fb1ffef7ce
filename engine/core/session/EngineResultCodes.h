#pragma once

// The engine's catalogue of result codes and its own text for each. The numbering is this
// engine's: the high byte says the kind of failure, the low byte which one.

#include <string_view>

#include "engine/EngineErrors.h"

namespace engine {

class FileError;

inline constexpr EngineResult kResultOk = 0x0000;

// Input and output (0x01xx).
inline constexpr EngineResult kTableNotFound = 0x0101;
inline constexpr EngineResult kFolderNotFound = 0x0102;
inline constexpr EngineResult kIoError = 0x0103;
inline constexpr EngineResult kDiskFull = 0x0104;
inline constexpr EngineResult kAccessDenied = 0x0105;
inline constexpr EngineResult kOutOfMemory = 0x0106;

// File format (0x02xx).
inline constexpr EngineResult kNotATable = 0x0201;
inline constexpr EngineResult kCorruptHeader = 0x0202;
inline constexpr EngineResult kBadFieldDescriptor = 0x0203;
inline constexpr EngineResult kTruncatedTable = 0x0204;
inline constexpr EngineResult kCorruptIndex = 0x0205;

// Sharing and locks (0x03xx).
inline constexpr EngineResult kTableLocked = 0x0301;

// Read-only (0x04xx).
inline constexpr EngineResult kTableReadOnly = 0x0401;

// Key violation (0x05xx).
inline constexpr EngineResult kKeyViolation = 0x0501;

// Invalid request (0x06xx).
inline constexpr EngineResult kInvalidHandle = 0x0601;
inline constexpr EngineResult kInvalidParameter = 0x0602;
inline constexpr EngineResult kNoCurrentRecord = 0x0603;
inline constexpr EngineResult kAmbiguousName = 0x0604;
inline constexpr EngineResult kInvalidTableName = 0x0605;
inline constexpr EngineResult kInvalidFieldValue = 0x0606;

// Not supported (0x07xx).
inline constexpr EngineResult kNotSupported = 0x0701;

// The engine itself (0x08xx).
inline constexpr EngineResult kEngineNotStarted = 0x0801;
inline constexpr EngineResult kInternalError = 0x0802;

// The engine's text for code; empty for a code the engine does not know.
std::string_view ResultText(EngineResult code);

// The result that a failed file operation stands for (disk full, access denied, ...).
EngineResult ResultForFileError(const FileError& error);

}  // namespace engine
