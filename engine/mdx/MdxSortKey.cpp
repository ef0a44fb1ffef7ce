/*
 * Converts index keys between their stored form and one that unsigned byte comparison puts in
 * index order. ToSortKey and FromSortKey are opposite directions, so a change to one needs the
 * matching change in the other. NumericSortKey builds the numeric form straight from parsed parts
 * and must keep the same byte layout as ToSortKey. No state is kept: results go into the caller's
 * buffers, which must already be large enough.
 */
#include "mdx/MdxSortKey.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "util/StoredNumbers.h"

namespace engine::mdx {

namespace {

constexpr std::uint8_t kNegative = 0x80;
// The numeric order of these values matters: as the first byte of the sort key they settle a
// comparison between sign classes before the exponent or digits count.
enum : std::uint8_t { kBelowZero = 0, kZero = 1, kAboveZero = 2 };

std::uint8_t U8(std::byte b) {
  return static_cast<std::uint8_t>(b);
}

// 9 - d for each of the two decimal digits in a byte of packed BCD.
std::byte NinesComplement(std::byte pair) {
  // Clamping a nibble above 9 keeps the result within 0..9 instead of going negative and spoiling
  // the other digit.
  const int high = 9 - std::min(U8(pair) >> 4, 9);
  const int low = 9 - std::min(U8(pair) & 0x0F, 9);
  return static_cast<std::byte>(high << 4 | low);
}

// The digits up to the last one that is not zero, of the ten bytes of packed BCD at digits: the
// trailing zero bits of the digits read as one big-endian number, four to a digit.
int SignificantDigits(const std::byte* digits) {
  // A tail of 0x1200 has 9 trailing zero bits, 9 / 4 = 2 zero digits, so 18 digits are
  // significant.
  const auto tail = static_cast<std::uint16_t>(U8(digits[8]) << 8 | U8(digits[9]));
  if (tail != 0)
    return 20 - std::countr_zero(tail) / 4;
  const std::uint64_t head = Load64BigEndian(digits);
  return head == 0 ? 0 : 16 - std::countr_zero(head) / 4;
}

}  // namespace

void ToSortKey(IndexKeyType type, std::span<const std::byte> key, std::span<std::byte> sortKey) {
  switch (type) {
    case IndexKeyType::kCharacter:
      std::memcpy(sortKey.data(), key.data(), key.size());
      return;
    case IndexKeyType::kNumeric: {
      const auto digits = key.subspan(2, kNumericKeyLength - 2);
      std::fill(sortKey.begin(), sortKey.end(), std::byte{0});
      // Zero is recognised by its digits alone, so zeros that differ in sign or exponent get the
      // same sort key.
      if (std::all_of(digits.begin(), digits.end(),
                      [](std::byte b) { return b == std::byte{0}; })) {
        sortKey[0] = std::byte{kZero};
        return;
      }
      if ((U8(key[1]) & kNegative) == 0) {
        sortKey[0] = std::byte{kAboveZero};
        sortKey[1] = key[0];
        std::copy(digits.begin(), digits.end(), sortKey.begin() + 2);
      } else {
        sortKey[0] = std::byte{kBelowZero};
        // Among negatives the greater magnitude must sort first: exponent bytes 0x36 and 0x35
        // become 0xC9 and 0xCA.
        sortKey[1] = static_cast<std::byte>(0xFF - U8(key[0]));
        std::transform(digits.begin(), digits.end(), sortKey.begin() + 2, NinesComplement);
      }
      return;
    }
    case IndexKeyType::kDate: {
      std::uint64_t bits = LittleEndian64(key, 0);
      constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
      // Negative doubles are inverted whole so that greater magnitudes come first; the others get
      // the top bit, which puts them above. For example, -1.0 gives 0x400FFFFFFFFFFFFF and 1.0
      // gives 0xBFF0000000000000.
      bits = (bits & kSign) != 0 ? ~bits : bits | kSign;
      PutBigEndian64(sortKey, 0, bits);
      return;
    }
  }
}

void NumericSortKey(const NumericKeyParts& number,
                    std::span<std::byte, kNumericKeyLength> sortKey) {
  std::uint64_t leading = number.leading;
  std::uint16_t trailing = number.trailing;
  // The digits are stored below for zero too, so leading and trailing must be 0 here to match
  // ToSortKey.
  if (number.count == 0) {
    sortKey[0] = std::byte{kZero};
    sortKey[1] = std::byte{0};
  } else if (!number.negative) {
    sortKey[0] = std::byte{kAboveZero};
    sortKey[1] = std::byte{number.exponent};
  } else {
    // The nines' complement of every digit: no digit is above 9, so nothing borrows.
    sortKey[0] = std::byte{kBelowZero};
    sortKey[1] = static_cast<std::byte>(0xFF - number.exponent);
    leading = 0x9999'9999'9999'9999 - leading;
    trailing = static_cast<std::uint16_t>(0x9999 - trailing);
  }
  Store64BigEndian(leading, sortKey.data() + 2);
  sortKey[10] = static_cast<std::byte>(trailing >> 8);
  sortKey[11] = static_cast<std::byte>(trailing & 0xFF);
}

void FromSortKey(IndexKeyType type, std::span<const std::byte> sortKey, std::span<std::byte> key) {
  switch (type) {
    case IndexKeyType::kCharacter:
      std::memcpy(key.data(), sortKey.data(), sortKey.size());
      return;
    case IndexKeyType::kNumeric: {
      const std::uint8_t sign = U8(sortKey[0]);
      const auto digits = sortKey.subspan(2, kNumericKeyLength - 2);
      // The sort form of zero holds no sign or exponent, so one fixed key stands for it.
      if (sign == kZero) {
        key[0] = std::byte{0x34};
        key[1] = std::byte{0x01};
        std::memset(key.data() + 2, 0, kNumericKeyLength - 2);
        return;
      }
      if (sign == kAboveZero) {
        key[0] = sortKey[1];
        std::memcpy(key.data() + 2, digits.data(), kNumericKeyLength - 2);
      } else {
        key[0] = static_cast<std::byte>(0xFF - U8(sortKey[1]));
        std::transform(digits.begin(), digits.end(), key.begin() + 2, NinesComplement);
      }
      // Counted on the restored digits, since in the complemented form of a negative number the
      // trailing zeros are nines.
      const int count = SignificantDigits(key.data() + 2);
      // The count is at most 20, so shifted by 2 it stays below the sign bit; a negative number of
      // 2 digits gives 0x80 | 0x08 | 0x01 = 0x89.
      key[1] = static_cast<std::byte>((sign == kBelowZero ? kNegative : 0) | count << 2 | 0x01);
      return;
    }
    case IndexKeyType::kDate: {
      std::uint64_t bits = BigEndian64(sortKey, 0);
      constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
      // Here a set top bit marks a number that was not negative, the reverse of the stored double,
      // so the test selects the opposite undoing step.
      bits = (bits & kSign) != 0 ? bits & ~kSign : ~bits;
      PutLittleEndian64(key, 0, bits);
      return;
    }
  }
}

}  // namespace engine::mdx
