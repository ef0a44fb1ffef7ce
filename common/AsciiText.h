#pragma once

// Small text helpers the engine shares. Table, field, tag and file names are ASCII in dBASE files,
// and names match without regard to letter case; values are padded with spaces (or zero bytes,
// which some writers leave).

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

namespace engine {

inline bool IsUpperAscii(char c) {
  return c >= 'A' && c <= 'Z';
}

inline bool IsLowerAscii(char c) {
  return c >= 'a' && c <= 'z';
}

inline char LowerAscii(char c) {
  return IsUpperAscii(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char UpperAscii(char c) {
  return IsLowerAscii(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The characters a field or index tag name may hold. Each kind of name adds its own rules on top:
// a field name does not start with a digit, a tag name is stored in upper case.
inline bool IsNameCharacter(char c) {
  return IsUpperAscii(c) || IsLowerAscii(c) || IsDigit(c) || c == '_';
}

inline bool AllDigits(std::string_view text) {
  return std::ranges::all_of(text, IsDigit);
}

inline bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Bytes of a record seen as the characters they hold.
inline std::string_view View(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline bool IsPadding(char c) {
  return c == ' ' || c == '\0';
}

inline std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsPadding(text.back()))
    text.remove_suffix(1);
  return text;
}

inline std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsPadding(text.front()))
    text.remove_prefix(1);
  return text;
}

inline std::string_view TrimBoth(std::string_view text) {
  return TrimLeft(TrimRight(text));
}

}  // namespace engine
