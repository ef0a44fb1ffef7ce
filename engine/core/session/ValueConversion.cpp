#include "core/session/ValueConversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/AsciiText.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "core/session/WordZeroFill.h"
#include "dbf/DbfErrors.h"
#include "dbf/FieldValues.h"
#include "engine/EngineErrors.h"
#include "util/StoredNumbers.h"

namespace engine {

namespace {

// Room for any value as text: a number field of up to 254 characters, a double in fixed notation
// (up to 309 digits before the point and 17 significant ones after it).
constexpr std::size_t kTextRoom = 512;

bool IsNumberKind(FieldKind kind) {
  return kind == FieldKind::kNumber || kind == FieldKind::kFloat || kind == FieldKind::kLong ||
         kind == FieldKind::kAutoIncrement || kind == FieldKind::kDouble;
}

[[noreturn]] void Refuse(std::string_view value, std::string_view why) {
  throw ValueConversionError("'" + std::string(value) + "' " + std::string(why));
}

// The value of a field as text, or blank: what the conversion carries from the old record to the
// new one. Numbers come as their shortest text.
struct SourceValue {
  bool blank = true;
  std::string_view text;
};

SourceValue ReadNumberText(std::string_view stored, char* buffer) {
  const std::string_view number = TrimBoth(stored);
  if (number.empty())
    return {};
  const std::size_t length = ShortestNumberText(number, buffer);
  if (length == 0) {
    if (std::all_of(number.begin(), number.end(), [](char c) { return c == '*'; }))
      Refuse(number, "is not a number: the value overflowed its field");
    Refuse(number, "is not a number");
  }
  return {false, {buffer, length}};
}

SourceValue ReadSource(const DbfField& field, std::span<const std::byte> record, char* buffer) {
  const std::span<const std::byte> stored = record.subspan(field.offset, field.length);
  switch (field.kind) {
    case FieldKind::kCharacter: {
      const std::string_view text = TrimRight(View(stored));
      return {text.empty(), text};
    }
    case FieldKind::kNumber:
    case FieldKind::kFloat:
      return ReadNumberText(View(stored), buffer);
    case FieldKind::kDate: {
      const std::string_view date = TrimBoth(View(stored));
      if (date.empty() || date == "00000000")
        return {};
      return {false, date};
    }
    case FieldKind::kLogical:
      switch (View(stored).front()) {
        case 'T':
        case 't':
        case 'Y':
        case 'y':
          return {false, "T"};
        case 'F':
        case 'f':
        case 'N':
        case 'n':
          return {false, "F"};
        default:
          return {};
      }
    case FieldKind::kLong:
    case FieldKind::kAutoIncrement: {
      if (AllZeroBytes(stored))
        return {};
      const std::int32_t value = DecodeOrderedLong(stored);
      const auto end = std::to_chars(buffer, buffer + kTextRoom, value).ptr;
      return {false, {buffer, static_cast<std::size_t>(end - buffer)}};
    }
    case FieldKind::kDouble: {
      if (AllZeroBytes(stored))
        return {};
      const double value = DecodeOrderedDouble(BigEndian(stored));
      if (!std::isfinite(value))
        Refuse("?", "is not a number");
      char fixed[kTextRoom];
      const auto end =
          std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed).ptr;
      const std::size_t length =
          ShortestNumberText({fixed, static_cast<std::size_t>(end - fixed)}, buffer);
      return {false, {buffer, length}};
    }
    default:
      break;
  }
  Refuse(View(stored), "cannot be converted");
}

void StoreCharacters(const DbfField& field, const SourceValue& value, std::span<std::byte> record) {
  const std::span<std::byte> stored = record.subspan(field.offset, field.length);
  if (value.text.size() > stored.size())
    Refuse(value.text,
           "is longer than the " + std::to_string(stored.size()) + " characters of the new field");
  std::copy(value.text.begin(), value.text.end(), reinterpret_cast<char*>(stored.data()));
  std::fill(stored.begin() + static_cast<std::ptrdiff_t>(value.text.size()), stored.end(),
            std::byte{' '});
}

// Stores digits (one or more, digits alone) with zeros on their left to the field's width, when
// they fit; whether they did. Made in its callers' place: the field change that makes codes runs it
// once per record, where a call (or the library's fill and copy for a few bytes) costs a tenth of
// the conversion.
[[gnu::always_inline]] inline bool FillZeroFilled(const DbfField& field, std::string_view digits,
                                                  std::span<std::byte> record) {
  while (digits.size() > 1 && digits.front() == '0')
    digits.remove_prefix(1);
  if (digits.size() > field.length)
    return false;
  char* const out = reinterpret_cast<char*>(record.data() + field.offset);
  const std::size_t zeros = field.length - digits.size();
  for (std::size_t i = 0; i < zeros; ++i)
    out[i] = '0';
  for (std::size_t i = 0; i < digits.size(); ++i)
    out[zeros + i] = digits[i];
  return true;
}

// Stores a whole number's digits with zeros on their left to the field's width, when they are
// digits alone and fit; whether it did.
bool StoreZeroFilled(const DbfField& field, std::string_view digits, std::span<std::byte> record) {
  return !digits.empty() && AllDigits(digits) && FillZeroFilled(field, digits, record);
}

// StoreZeroFilled of the number field from's value without its padding, in one pass over the
// stored bytes: this runs once per record of the field change that makes codes.
bool StoreFieldZeroFilled(const DbfField& from, const DbfField& to,
                          std::span<const std::byte> oldRecord, std::span<std::byte> newRecord) {
  const char* at = reinterpret_cast<const char*>(oldRecord.data() + from.offset);
  const char* const end = at + from.length;
  while (at != end && IsPadding(*at))
    ++at;
  const char* const digits = at;
  while (at != end && IsDigit(*at))
    ++at;
  const char* const digitsEnd = at;
  while (at != end && IsPadding(*at))
    ++at;
  return at == end && digits != digitsEnd &&
         FillZeroFilled(to, {digits, static_cast<std::size_t>(digitsEnd - digits)}, newRecord);
}

// A text read from a character field, made ready for a number field: spaces around it dropped and,
// for a long integer, the number in its shortest form, which must have no decimals.
std::string_view NumberFromText(std::string_view text, FieldKind target, char* buffer) {
  const std::string_view number = TrimBoth(text);
  if (target != FieldKind::kLong || number.empty())
    return number;
  const std::size_t length = ShortestNumberText(number, buffer);
  if (length == 0)
    Refuse(number, "is not a number");
  return {buffer, length};
}

}  // namespace

std::size_t ShortestNumberText(std::string_view text, char* out) {
  // One pass over the characters: this runs once per value of a converted field.
  const char* at = text.data();
  const char* const end = at + text.size();
  const bool negative = at != end && *at == '-';
  if (at != end && (*at == '+' || *at == '-'))
    ++at;
  const char* wholeBegin = at;
  while (at != end && IsDigit(*at))
    ++at;
  const char* wholeEnd = at;
  const char* fractionBegin = at;
  const char* fractionEnd = at;
  if (at != end && *at == '.') {
    fractionBegin = ++at;
    while (at != end && IsDigit(*at))
      ++at;
    fractionEnd = at;
  }
  if (at != end || (wholeBegin == wholeEnd && fractionBegin == fractionEnd))
    return 0;
  while (wholeBegin != wholeEnd && *wholeBegin == '0')
    ++wholeBegin;
  while (fractionEnd != fractionBegin && fractionEnd[-1] == '0')
    --fractionEnd;
  char* written = out;
  if (negative && (wholeBegin != wholeEnd || fractionBegin != fractionEnd))
    *written++ = '-';
  if (wholeBegin == wholeEnd)
    *written++ = '0';
  written = std::copy(wholeBegin, wholeEnd, written);
  if (fractionBegin != fractionEnd) {
    *written++ = '.';
    written = std::copy(fractionBegin, fractionEnd, written);
  }
  return static_cast<std::size_t>(written - out);
}

bool ValueConversion::Converts(FieldKind from, FieldKind to) {
  switch (to) {
    case FieldKind::kCharacter:
      return from == FieldKind::kCharacter || IsNumberKind(from) || from == FieldKind::kDate ||
             from == FieldKind::kLogical;
    case FieldKind::kNumber:
    case FieldKind::kFloat:
    case FieldKind::kLong:
    case FieldKind::kDouble:
      return from == FieldKind::kCharacter || IsNumberKind(from);
    case FieldKind::kDate:
      return from == FieldKind::kCharacter || from == FieldKind::kDate;
    case FieldKind::kLogical:
      return from == FieldKind::kCharacter || from == FieldKind::kLogical;
    default:
      return false;
  }
}

ValueConversion::ValueConversion(const DbfField& from, const DbfField& to, NumberText numberText)
    : from_(from),
      to_(to),
      numberToText_((from.kind == FieldKind::kNumber || from.kind == FieldKind::kFloat) &&
                    to.kind == FieldKind::kCharacter),
      zeroFilled_(numberText == NumberText::kZeroFilled && IsNumberKind(from.kind) &&
                  to.kind == FieldKind::kCharacter),
      inWords_(numberToText_ && zeroFilled_ && from.length <= 8 && to.length <= 8),
      wordFill_(std::min<std::size_t>(from.length, 8), std::min<std::size_t>(to.length, 8)) {
  if (!Converts(from.kind, to.kind))
    throw EngineFailure(kNotSupported,
                        "Field " + from.name + " cannot be changed from type '" +
                            std::string(1, from.letter) + "' to type '" +
                            std::string(1, to.letter) +
                            "': the engine does not convert values between them.",
                        {FieldContext(from.name)});
}

bool ValueConversion::Convert(std::span<const std::byte> oldRecord,
                              std::span<std::byte> newRecord) const {
  if (numberToText_) {
    // The usual value of the change that makes codes, a whole number between padding, is stored
    // here, before the frame the other numbers need.
    if (zeroFilled_ && StoreFieldZeroFilled(from_, to_, oldRecord, newRecord))
      return true;
    return ConvertNumberToText(oldRecord, newRecord);
  }
  char buffer[kTextRoom];
  const SourceValue value = ReadSource(from_, oldRecord, buffer);
  if (to_.kind == FieldKind::kCharacter) {
    if (zeroFilled_ && StoreZeroFilled(to_, value.text, newRecord))
      return true;
    StoreCharacters(to_, value, newRecord);
    return !zeroFilled_;
  }
  char numberBuffer[kTextRoom];
  const std::string_view text = value.blank ? std::string_view()
                                : from_.kind == FieldKind::kCharacter && IsNumberKind(to_.kind)
                                    ? NumberFromText(value.text, to_.kind, numberBuffer)
                                    : value.text;
  if (to_.kind == FieldKind::kLong && text.find('.') != std::string_view::npos)
    Refuse(text, "is not a whole number, which the new field holds");
  try {
    StoreText(to_, text, newRecord);
  } catch (const DbfValueError& error) {
    throw ValueConversionError(error.what());
  }
  // A long integer or a double holds its number in binary, which not every number survives: more
  // digits than a double keeps, or the one long integer whose bytes are those of a blank.
  if ((to_.kind == FieldKind::kLong || to_.kind == FieldKind::kDouble) && !text.empty()) {
    char expected[kTextRoom];
    const std::size_t length = ShortestNumberText(text, expected);
    char readBack[kTextRoom];
    const SourceValue stored = ReadSource(to_, newRecord, readBack);
    if (length != 0 && (stored.blank || stored.text != std::string_view(expected, length)))
      Refuse(text, "cannot be held exactly by the new field");
  }
  return true;
}

void ValueConversion::TryConvertEach(std::span<const std::byte> oldRecords, std::size_t oldLength,
                                     std::span<std::byte> newRecords, std::size_t newLength,
                                     bool* refused, const EachRefusal& refuse) const {
  const std::size_t count = oldRecords.size() / oldLength;
  // The fields' places held here, where the stores of the loop cannot change them.
  const std::size_t fromOffset = from_.offset;
  const std::size_t toOffset = to_.offset;
  // A number is read as one word where the eight bytes from its field's start lie within the run:
  // in every record, or in all but the last few when the field is near the end of its record.
  const std::size_t wordRecords =
      oldRecords.size() < fromOffset + 8
          ? 0
          : std::min(count, (oldRecords.size() - fromOffset - 8) / oldLength + 1);
  for (std::size_t i = 0; i < count; ++i) {
    if (refused[i])
      continue;
    const std::byte* const oldRecord = oldRecords.data() + i * oldLength;
    std::byte* const newRecord = newRecords.data() + i * newLength;
    if (inWords_ && i < wordRecords &&
        wordFill_.Store(EightBytesAt(oldRecord + fromOffset),
                        reinterpret_cast<char*>(newRecord + toOffset)))
      continue;
    TryConvert({oldRecord, oldLength}, {newRecord, newLength}, i, refused, refuse);
  }
}

// Out of TryConvertEach's loop, which holds more in registers without it.
void ValueConversion::TryConvert(std::span<const std::byte> oldRecord,
                                 std::span<std::byte> newRecord, std::size_t index, bool* refused,
                                 const EachRefusal& refuse) const {
  try {
    Convert(oldRecord, newRecord);
  } catch (const ValueConversionError& error) {
    refused[index] = true;
    refuse(index, error);
  }
}

// A number field turned into a text field (a zip code kept as a number, say) is the change that
// rebuilds whole tables, so it goes straight from field to field: a whole number as it stands,
// and only another number by way of its shortest text.
bool ValueConversion::ConvertNumberToText(std::span<const std::byte> oldRecord,
                                          std::span<std::byte> newRecord) const {
  const std::string_view number = TrimBoth(View(oldRecord.subspan(from_.offset, from_.length)));
  char* const out = reinterpret_cast<char*>(newRecord.data() + to_.offset);
  const auto plainDigit = [](char c) { return c >= '1' && c <= '9'; };
  std::string_view text = number;
  char buffer[kTextRoom];
  if (!number.empty() && !(plainDigit(number.front()) && AllDigits(number)))
    text = ReadNumberText(number, buffer).text;
  // A whole number written in another form ("42.0", "+42") is one still.
  if (zeroFilled_ && StoreZeroFilled(to_, text, newRecord))
    return true;
  if (text.size() > to_.length)
    Refuse(text,
           "is longer than the " + std::to_string(to_.length) + " characters of the new field");
  for (std::size_t i = 0; i < text.size(); ++i)
    out[i] = text[i];
  for (std::size_t i = text.size(); i < to_.length; ++i)
    out[i] = ' ';
  return !zeroFilled_;
}

}  // namespace engine
