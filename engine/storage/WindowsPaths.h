#pragma once

// Paths and text at the Windows system calls: the program keeps text in UTF-8, Windows takes and
// gives UTF-16. Windows only.

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The path as the wide-character file calls take it: made absolute against the current folder,
// with the \\?\ prefix (\\?\UNC\ for a share) that lifts the limit of 260 characters. The
// prefix also turns off the system's own clean-up of the name, which the absolute form has done.
std::wstring SystemPath(const std::filesystem::path& path);

// A path the system gave (a final or full path name), with the \\?\ prefix taken off again.
std::filesystem::path PathFromSystem(std::wstring_view systemPath);

}  // namespace engine
