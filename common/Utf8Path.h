#pragma once

// Paths made from the UTF-8 text the program keeps them in (a command-line argument, a folder
// chosen in the window). On Windows the standard library reads a path from a narrow string in
// the C library's locale, byte by byte, so that a name with an accent would name another file;
// from UTF-8 code units it decodes UTF-8. A path gives UTF-8 back through string() there too.

#include <filesystem>
#include <string>
#include <string_view>

inline std::filesystem::path PathFromUtf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#else
  return std::filesystem::path(text);
#endif
}
