#include "util/IntegerText.h"

#include <charconv>
#include <system_error>

namespace engine {

namespace {

// Digits of base running to the end of text, as an unsigned 32-bit value; nothing when there are
// none, when anything else follows them, or when the value does not fit. from_chars reads no
// sign, prefix or space itself, so each is refused here.
std::optional<std::uint32_t> ReadDigits(std::string_view digits, int base) {
  std::uint32_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
  if (digits.empty() || stop != end || error != std::errc())
    return std::nullopt;
  return value;
}

// Hexadecimal digits are a 32-bit pattern: "$FFFFFFFF" is -1.
std::optional<std::int32_t> ParseHex(std::string_view digits) {
  const auto bits = ReadDigits(digits, 16);
  if (!bits)
    return std::nullopt;
  return static_cast<std::int32_t>(*bits);
}

std::optional<std::int32_t> ParseDecimal(std::string_view digits, bool negative) {
  const auto magnitude = ReadDigits(digits, 10);
  if (!magnitude || *magnitude > (negative ? 2147483648u : 2147483647u))
    return std::nullopt;
  return static_cast<std::int32_t>(negative ? 0u - *magnitude : *magnitude);
}

}  // namespace

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  switch (text.front()) {
    case '$':
    case 'x':
    case 'X':
      return ParseHex(text.substr(1));
    case '+':
      return ParseDecimal(text.substr(1), false);
    case '-':
      return ParseDecimal(text.substr(1), true);
    case '0':
      if (text.size() >= 2 && (text[1] == 'x' || text[1] == 'X'))
        return ParseHex(text.substr(2));
      return ParseDecimal(text, false);
    default:
      return ParseDecimal(text, false);
  }
}

}  // namespace engine
