#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Eight bytes of a record looked at together, for the paths that run once per record: which of
// them are digits, or a given byte, as a word with the high bit of each such byte set (the bytes
// numbered from the word's lowest). Each test is exact for every byte value; no byte's result
// spills into its neighbour's.

namespace engine {

static_assert(std::endian::native == std::endian::little,
              "the words number the bytes of a record from their lowest");

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = kEveryByte * 0x80;
inline constexpr std::uint64_t kLowSevenBits = kEveryByte * 0x7F;

// The eight bytes at bytes, all of which must be readable.
inline std::uint64_t EightBytesAt(const void* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The high bit of each zero byte.
inline std::uint64_t ZeroBytes(std::uint64_t word) {
  // Adding 0x7F to a byte's low seven bits sets its high bit unless they are all zero.
  return ~(((word & kLowSevenBits) + kLowSevenBits) | word) & kHighBits;
}

inline std::uint64_t BytesEqualTo(std::uint64_t word, char c) {
  return ZeroBytes(word ^ (kEveryByte * static_cast<unsigned char>(c)));
}

// The high bit of each digit.
inline std::uint64_t DigitBytes(std::uint64_t word) {
  // A byte is a digit when it differs from '0' by less than ten, in its low four bits alone.
  const std::uint64_t distance = word ^ (kEveryByte * '0');
  return ~(((distance & kLowSevenBits) + kEveryByte * 0x76) | distance) & kHighBits;
}

// The first count bytes of a word (0 to 8), the others zero.
inline std::uint64_t LowBytes(std::uint64_t word, unsigned count) {
  return count >= 8 ? word : word & ((std::uint64_t{1} << (8 * count)) - 1);
}

}  // namespace engine
