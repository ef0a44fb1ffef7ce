#pragma once

// The failures of Windows file calls, told the way the rest of the engine expects them: a
// FileError whose number is the errno value of the same condition (the engine's decisions test
// those), and whose text is the system's own (FormatMessageW), as strerror gives it on Linux.
// Windows only.

#include <cstdint>
#include <filesystem>
#include <string>

#include "storage/FileSystem.h"

namespace engine {

// What a sharing violation says: on Windows another program's open is how a table is in use.
inline constexpr std::string_view kSharingViolationMessage = "Another program has the table open.";

// The errno value for a Windows error code (GetLastError); EIO for one with no counterpart.
int ErrnoFromWindowsError(std::uint32_t error);

// The system's text for a Windows error code, in UTF-8, without the line break it ends with.
std::string WindowsErrorText(std::uint32_t error);

// "Opening C:\Street\zip.dbf: Access is denied." for ERROR_ACCESS_DENIED; a sharing violation
// says only kSharingViolationMessage, which is all a user needs to act.
FileError WindowsFileError(const std::string& operation, const std::filesystem::path& path,
                           std::uint32_t error);

}  // namespace engine
