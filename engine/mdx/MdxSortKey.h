#pragma once

// Keys in a form whose plain byte order is the index order, for sorting and merging with memcmp
// and radix sorting: a character key as it is; a numeric key as its sign class (negative, zero,
// positive), its exponent and its digits, both reversed for a negative number; a date's double
// as an unsigned number in big-endian order. The forms turn back into stored keys exactly, except
// that a numeric key comes back with this engine's digit count in byte 1.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "mdx/IndexKey.h"

namespace engine::mdx {

void ToSortKey(IndexKeyType type, std::span<const std::byte> key, std::span<std::byte> sortKey);
void FromSortKey(IndexKeyType type, std::span<const std::byte> sortKey, std::span<std::byte> key);

// The sort form of a number as ParseNumericKey reads it: what ToSortKey makes of its key.
void NumericSortKey(const NumericKeyParts& number, std::span<std::byte, kNumericKeyLength> sortKey);

inline std::uint64_t Load64BigEndian(const std::byte* at) {
  std::uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return std::endian::native == std::endian::little ? __builtin_bswap64(value) : value;
}

inline void Store64BigEndian(std::uint64_t value, std::byte* at) {
  if constexpr (std::endian::native == std::endian::little)
    value = __builtin_bswap64(value);
  std::memcpy(at, &value, sizeof value);
}

inline std::uint32_t Load32BigEndian(const std::byte* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return std::endian::native == std::endian::little ? __builtin_bswap32(value) : value;
}

// Orders two runs of length bytes as memcmp does (negative, 0, positive), eight bytes at a time.
// Entries are compared millions of times, and memcmp of a length known only at run time is a call
// each time: this stays inline.
inline int CompareBytes(const std::byte* a, const std::byte* b, std::size_t length) {
  for (; length >= 8; a += 8, b += 8, length -= 8) {
    const std::uint64_t x = Load64BigEndian(a);
    const std::uint64_t y = Load64BigEndian(b);
    if (x != y)
      return x < y ? -1 : 1;
  }
  if (length >= 4) {
    const std::uint32_t x = Load32BigEndian(a);
    const std::uint32_t y = Load32BigEndian(b);
    if (x != y)
      return x < y ? -1 : 1;
    a += 4;
    b += 4;
    length -= 4;
  }
  for (; length > 0; ++a, ++b, --length) {
    if (*a != *b)
      return static_cast<std::uint8_t>(*a) < static_cast<std::uint8_t>(*b) ? -1 : 1;
  }
  return 0;
}

}  // namespace engine::mdx
