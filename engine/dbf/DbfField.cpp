/*
 * Answers two questions about a field descriptor: which FieldKind its type letter stands for, and
 * whether its length and decimals suit that kind. ParseDescriptor asks them in that order, since
 * the second needs the answer to the first. Both functions are switches that keep no state and
 * report a refusal through their result, so the caller words the error.
 */
#include "dbf/DbfField.h"

namespace engine {

std::optional<FieldKind> KindForLetter(char letter, LetterSet set) {
  switch (letter) {
    case 'C':
      return FieldKind::kCharacter;
    case 'N':
      return FieldKind::kNumber;
    case 'F':
      return FieldKind::kFloat;
    case 'D':
      return FieldKind::kDate;
    case 'L':
      return FieldKind::kLogical;
    case 'M':
      return FieldKind::kMemo;
    case 'G':
      return FieldKind::kOleMemo;
    default:
      break;
  }
  // This set returns for its letters and for unknown ones alike, so its 'B' is a double and cannot
  // reach the memo meaning below.
  if (set == LetterSet::kFoxPro) {
    switch (letter) {
      case 'I':
        return FieldKind::kFoxInteger;
      case 'B':
        return FieldKind::kFoxDouble;
      case 'Y':
        return FieldKind::kFoxCurrency;
      case 'T':
        return FieldKind::kFoxDateTime;
      case 'V':
        return FieldKind::kFoxVarChar;
      case 'Q':
        return FieldKind::kFoxVarBinary;
      case 'P':
        return FieldKind::kFoxPicture;
      case '0':
        return FieldKind::kFoxNullFlags;
      default:
        return std::nullopt;
    }
  }
  if (letter == 'B')
    return FieldKind::kBinaryMemo;
  if (set == LetterSet::kDbase7) {
    switch (letter) {
      case 'I':
        return FieldKind::kLong;
      case '+':
        return FieldKind::kAutoIncrement;
      case 'O':
        return FieldKind::kDouble;
      case '@':
        return FieldKind::kTimestamp;
      default:
        break;
    }
  }
  return std::nullopt;
}

bool LengthFitsKind(FieldKind kind, std::uint32_t length, std::uint32_t decimals) {
  switch (kind) {
    case FieldKind::kCharacter:
    case FieldKind::kFoxVarChar:
    case FieldKind::kFoxVarBinary:
    case FieldKind::kFoxNullFlags:
      return length >= 1;
    case FieldKind::kNumber:
    case FieldKind::kFloat:
      // Only these two kinds look at decimals: length 5 with 2 decimals passes, while 5 with 6, or
      // 255 with 0, is refused.
      return length >= 1 && length <= 254 && decimals <= length;
    case FieldKind::kDate:
      return length == 8;
    case FieldKind::kLogical:
      return length == 1;
    case FieldKind::kMemo:
    case FieldKind::kBinaryMemo:
    case FieldKind::kOleMemo:
    case FieldKind::kFoxPicture:
      return length == 10 || length == 4;  // Visual FoxPro keeps a 4-byte binary block number
    case FieldKind::kLong:
    case FieldKind::kAutoIncrement:
    case FieldKind::kFoxInteger:
      return length == 4;
    case FieldKind::kDouble:
    case FieldKind::kTimestamp:
    case FieldKind::kFoxDouble:
    case FieldKind::kFoxCurrency:
    case FieldKind::kFoxDateTime:
      return length == 8;
  }
  // Reached only by a value that is none of the enumerators, as each case above returns.
  return false;
}

}  // namespace engine
