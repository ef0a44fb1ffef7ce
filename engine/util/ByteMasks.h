#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Eight bytes of a record looked at together, for the paths that run once per record: which of
// them are digits or padding, as a mask with one bit per byte (bit i for the byte i places after
// the first). Each test is exact for every byte value; no byte's result spills into its
// neighbour's.

namespace engine {

static_assert(std::endian::native == std::endian::little,
              "the masks number the bytes of a word from its lowest");

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = kEveryByte * 0x80;
inline constexpr std::uint64_t kLowSevenBits = kEveryByte * 0x7F;

// The eight bytes at bytes, all of which must be readable.
inline std::uint64_t EightBytesAt(const void* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// One bit per byte from a word whose bytes are each 0x80 or 0.
inline unsigned MaskOfHighBits(std::uint64_t highBits) {
  // Each byte's bit, moved down to bit 0, lands in bit 56 + i of the product and nowhere else.
  return static_cast<unsigned>(((highBits >> 7) * 0x0102040810204080) >> 56);
}

inline unsigned ZeroBytes(std::uint64_t word) {
  return MaskOfHighBits(~(((word & kLowSevenBits) + kLowSevenBits) | word) & kHighBits);
}

inline unsigned BytesEqualTo(std::uint64_t word, char c) {
  return ZeroBytes(word ^ (kEveryByte * static_cast<unsigned char>(c)));
}

inline unsigned DigitBytes(std::uint64_t word) {
  // A byte is a digit when it differs from '0' by less than ten.
  const std::uint64_t distance = word ^ (kEveryByte * '0');
  return MaskOfHighBits(~(((distance & kLowSevenBits) + kEveryByte * 0x76) | distance) & kHighBits);
}

// Spaces and zero bytes: what pads a value in its field.
inline unsigned PaddingBytes(std::uint64_t word) {
  return ZeroBytes(word) | BytesEqualTo(word, ' ');
}

// The mask of the first count bytes (0 to 8).
inline unsigned FirstBytes(unsigned count) {
  return (1u << count) - 1;
}

// The first count bytes of a word (0 to 8), the others zero.
inline std::uint64_t LowBytes(std::uint64_t word, unsigned count) {
  return count >= 8 ? word : word & ((std::uint64_t{1} << (8 * count)) - 1);
}

}  // namespace engine
