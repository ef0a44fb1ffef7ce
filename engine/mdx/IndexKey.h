#pragma once

// Index keys as the production index stores them, made from a field's stored bytes, and the order
// in which the index keeps them.
//
// - Character: the bytes, padded with spaces to the key length. Ordered as unsigned bytes.
// - Numeric (N and F fields): 12 bytes of decimal floating point. Byte 0 is 52 plus the position of
//   the decimal point from the first significant digit; byte 1 is 0x80 for a negative number, the
//   count of significant digits shifted left by 2, and 0x01; bytes 2-11 are the significant digits
//   as packed BCD, two to a byte, most significant first. Zero is 34 01 00 ... Ordered by value:
//   byte 1 is compared only for its sign, since other writers put other digit counts there.
//   A blank numeric field, and one filled with '*' (a value that overflowed its width), is zero:
//   dBASE takes a blank number as 0 wherever it evaluates one.
// - Date: the Julian day number as a little-endian IEEE double. A blank date (spaces, or the
//   "00000000" some writers store) is 0.0, so it sorts before every real date. Ordered by value.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine {

// The kind of key, by the letter a tag records for it.
enum class IndexKeyType : char {
  kCharacter = 'C',
  kNumeric = 'N',
  kDate = 'D',
};

inline constexpr std::size_t kNumericKeyLength = 12;
inline constexpr std::size_t kDateKeyLength = 8;
inline constexpr std::size_t kMaxCharacterKeyLength = 100;

// Copies value into key and pads it with spaces; a longer value is cut to the key's length.
void EncodeCharacterKey(std::string_view value, std::span<std::byte> key);

// Encodes the text of a numeric field: spaces around it, an optional sign, digits with at most
// one decimal point, and an optional exponent (E+05). Raises IndexKeyError for any other text and
// for a number with more than 20 significant digits. Does not allocate unless it fails.
void EncodeNumericKey(std::string_view text, std::span<std::byte, kNumericKeyLength> key);

// A number read from the text of a numeric field, in the parts its key holds.
struct NumericKeyParts {
  bool negative = false;      // never for zero
  std::uint8_t exponent = 0;  // byte 0 of the key
  std::uint8_t count = 0;     // significant digits; 0 for zero
  // The digits as the key packs them, bytes 2-9 and 10-11 read as big-endian numbers: the first
  // digit in the top four bits of leading. Held as whole words, as they are written.
  std::uint64_t leading = 0;
  std::uint16_t trailing = 0;
};

// Reads the text of a numeric field as EncodeNumericKey does, refusing what it refuses. The index
// build turns the parts straight into its sort form, so that a key is encoded once.
NumericKeyParts ParseNumericKey(std::string_view text);

// The key of a number read by ParseNumericKey, as EncodeNumericKey writes it.
void StoreNumericKey(const NumericKeyParts& parts, std::span<std::byte, kNumericKeyLength> key);

// Encodes the text of a date field, YYYYMMDD. Raises IndexKeyError for a date that does not exist.
void EncodeDateKey(std::string_view text, std::span<std::byte, kDateKeyLength> key);

// Orders two keys of one type as the index keeps them: negative when a comes first, 0 when they
// are the same key, positive when b comes first.
int CompareIndexKeys(IndexKeyType type, std::span<const std::byte> a, std::span<const std::byte> b);

// The key as a person reads it, for messages: a character key without its pad spaces, a number
// in plain decimal notation, a date as YYYYMMDD (empty when blank).
std::string IndexKeyText(IndexKeyType type, std::span<const std::byte> key);

// The Julian day number of a date of the proleptic Gregorian calendar.
std::int64_t JulianDayNumber(int year, int month, int day);

}  // namespace engine
