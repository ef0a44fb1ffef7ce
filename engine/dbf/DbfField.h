#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

// How a field's bytes hold its value. The type letters mean different things in dBASE and in
// FoxPro tables, so a field's kind is settled once, when its descriptor is read.
enum class FieldKind : std::uint8_t {
  kCharacter,      // C: text, left-aligned, padded with spaces
  kNumber,         // N: decimal text, right-aligned, padded with spaces
  kFloat,          // F: the same text form as N
  kDate,           // D: YYYYMMDD
  kLogical,        // L: T/t/Y/y, F/f/N/n, or unset
  kMemo,           // M: block reference into the memo file
  kBinaryMemo,     // B in dBASE 5 and level 7
  kOleMemo,        // G
  kLong,           // I in level 7: big-endian with the sign bit flipped
  kAutoIncrement,  // + in level 7: as kLong
  kDouble,         // O in level 7: big-endian double, order-preserving
  kTimestamp,      // @ in level 7: big-endian double of milliseconds
  kFoxInteger,     // I in FoxPro: little-endian two's complement
  kFoxDouble,      // B in FoxPro: little-endian double
  kFoxCurrency,    // Y in FoxPro: little-endian 64-bit count of ten-thousandths
  kFoxDateTime,    // T in FoxPro: little-endian Julian day, then milliseconds
  kFoxVarChar,     // V in Visual FoxPro
  kFoxVarBinary,   // Q in Visual FoxPro
  kFoxPicture,     // P in FoxPro
  kFoxNullFlags,   // 0: Visual FoxPro's hidden _NullFlags field
};

// Which meaning the type letters have in a table.
enum class LetterSet : std::uint8_t { kDbase, kDbase7, kFoxPro };

// One field of a table as its descriptor gives it.
struct DbfField {
  std::string name;
  char letter = 'C';
  FieldKind kind = FieldKind::kCharacter;
  std::uint16_t length = 0;  // bytes in the record
  std::uint8_t decimals = 0;
  std::uint16_t offset = 0;  // from the start of the record, whose byte 0 is the deletion flag
  bool indexFlag = false;    // marked as indexed; the production index is what tells truly
  std::uint32_t nextAutoIncrement = 0;  // level 7 "+" fields
};

// The kind a letter stands for in a set; nothing for a letter the set does not have.
std::optional<FieldKind> KindForLetter(char letter, LetterSet set);

// Whether a field of kind can be length bytes long with decimals places (N and F only).
bool LengthFitsKind(FieldKind kind, std::uint32_t length, std::uint32_t decimals);

// Kinds whose value is text in the record: C, N, F, D and L.
constexpr bool IsTextStored(FieldKind kind) {
  return kind == FieldKind::kCharacter || kind == FieldKind::kNumber || kind == FieldKind::kFloat ||
         kind == FieldKind::kDate || kind == FieldKind::kLogical;
}

}  // namespace engine
