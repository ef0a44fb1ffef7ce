#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

// How table and index files hold binary numbers: their byte orders, and the level 7 encodings
// whose bytes sort like the values they hold.

namespace engine {

inline bool AllZeroBytes(std::span<const std::byte> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

inline std::uint64_t BigEndian(std::span<const std::byte> bytes) {
  std::uint64_t value = 0;
  for (std::byte b : bytes)
    value = value << 8 | std::to_integer<std::uint64_t>(b);
  return value;
}

inline std::uint64_t LittleEndian(std::span<const std::byte> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;)
    value = value << 8 | std::to_integer<std::uint64_t>(bytes[i]);
  return value;
}

inline void PutBigEndian(std::span<std::byte> bytes, std::uint64_t value) {
  for (std::size_t i = bytes.size(); i-- > 0; value >>= 8)
    bytes[i] = static_cast<std::byte>(value & 0xFF);
}

inline void PutLittleEndian(std::span<std::byte> bytes, std::uint64_t value) {
  for (std::size_t i = 0; i < bytes.size(); ++i, value >>= 8)
    bytes[i] = static_cast<std::byte>(value & 0xFF);
}

// The fixed-width forms, for a number at a known place in a header, an index node or a key: they
// compile to plain loads and stores, which matters on the paths taken for every record.
inline std::uint16_t LittleEndian16(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned>(bytes[at]) |
                                    static_cast<unsigned>(bytes[at + 1]) << 8);
}

inline std::uint32_t LittleEndian32(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

inline void PutLittleEndian16(std::span<std::byte> bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::byte>(value);
  bytes[at + 1] = static_cast<std::byte>(value >> 8);
}

inline void PutLittleEndian32(std::span<std::byte> bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<std::byte>(value >> (8 * i));
}

inline std::uint64_t LittleEndian64(std::span<const std::byte> bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i)
    value |= std::to_integer<std::uint64_t>(bytes[at + i]) << (8 * i);
  return value;
}

inline void PutLittleEndian64(std::span<std::byte> bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i)
    bytes[at + i] = static_cast<std::byte>(value >> (8 * i));
}

inline std::uint32_t BigEndian32(std::span<const std::byte> bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | std::to_integer<std::uint32_t>(bytes[at + i]);
  return value;
}

inline void PutBigEndian32(std::span<std::byte> bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<std::byte>(value >> (8 * (3 - i)));
}

inline std::uint64_t BigEndian64(std::span<const std::byte> bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i)
    value = value << 8 | std::to_integer<std::uint64_t>(bytes[at + i]);
  return value;
}

inline void PutBigEndian64(std::span<std::byte> bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i)
    bytes[at + i] = static_cast<std::byte>(value >> (8 * (7 - i)));
}

// A level 7 long integer is big-endian with its sign bit flipped, so that its bytes sort like its
// value; all zero bytes is a blank.
inline std::int32_t DecodeOrderedLong(std::span<const std::byte> stored) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(BigEndian(stored)) ^ 0x80000000u);
}

inline std::uint32_t EncodeOrderedLong(std::int32_t value) {
  return static_cast<std::uint32_t>(value) ^ 0x80000000u;
}

// Maps the bits of a double to an unsigned number that orders as the double does: a value of zero
// or more gets its sign bit set, a negative value has every bit inverted. Level 7 stores doubles
// this way, big-endian.
inline std::uint64_t OrderedDoubleBits(std::uint64_t doubleBits) {
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  return (doubleBits & kSign) != 0 ? ~doubleBits : doubleBits | kSign;
}

inline double DecodeOrderedDouble(std::uint64_t bits) {
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  return std::bit_cast<double>((bits & kSign) != 0 ? bits & ~kSign : ~bits);
}

inline std::uint64_t EncodeOrderedDouble(double value) {
  return OrderedDoubleBits(std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value));
}

}  // namespace engine
