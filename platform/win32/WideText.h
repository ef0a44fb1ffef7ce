#pragma once

#include <string>

// Text is UTF-8 inside the program and UTF-16 at the Win32 calls: these turn one into the other.
// Text that is not valid in its encoding turns into the replacement character.
std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);
