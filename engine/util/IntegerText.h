#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace engine {

// Reads text as a signed 32-bit integer by the table component's rules: leading spaces are
// skipped; then an optional "+" or "-" and one or more decimal digits running to the end of the
// text, within -2147483648 to 2147483647. In place of the sign, "$", "x", "X", "0x" or "0X" makes
// the rest hexadecimal digits of either case, up to 0xFFFFFFFF, read as a 32-bit pattern
// ("$FFFFFFFF" is -1). Anything else, an empty text or a trailing space included, gives nothing.
// Allocates nothing.
std::optional<std::int32_t> ParseInteger(std::string_view text);

}  // namespace engine
