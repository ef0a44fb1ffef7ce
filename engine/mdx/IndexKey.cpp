/*
 * Turns field values into index keys, compares keys, and turns keys back into readable text. A
 * numeric key holds an exponent byte, a byte with the sign and digit count, then twenty packed
 * decimal digits; a date key is a day number stored as a double; a character key is the text
 * padded with spaces. Numbers pass through NumericKeyParts, which ParseNumericKey fills and
 * StoreNumericKey lays out as bytes. Text that cannot become a numeric or date key raises
 * IndexKeyError. The functions share no mutable state.
 */
#include "mdx/IndexKey.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/AsciiText.h"
#include "mdx/MdxErrors.h"
#include "mdx/MdxSortKey.h"
#include "util/StoredNumbers.h"

namespace engine {

namespace {

// The exponent byte is this plus the position of the decimal point counted from the first
// significant digit: 123.45 gives 55, 0.05 gives 51.
constexpr int kNumericExponentBias = 52;
constexpr int kNumericDigits = 20;  // ten bytes of packed BCD
constexpr std::uint8_t kNumericNegative = 0x80;

[[noreturn]] void RefuseNumber(std::string_view text, const char* why) {
  throw IndexKeyError("'" + std::string(TrimBoth(text)) + "' cannot be an index key: " + why);
}

std::uint8_t ByteAt(std::span<const std::byte> bytes, std::size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

// Looks at the digit bytes alone, so sign and exponent do not matter. The key must hold at least
// kNumericKeyLength bytes.
bool NumericKeyIsZero(std::span<const std::byte> key) {
  return std::all_of(key.begin() + 2, key.begin() + kNumericKeyLength,
                     [](std::byte b) { return b == std::byte{0}; });
}

// A date key is a little-endian double.
double LoadDouble(std::span<const std::byte> key) {
  return std::bit_cast<double>(LittleEndian(key.first(kDateKeyLength)));
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, as it indexes the table.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int ParseDigits(std::string_view text) {
  int value = 0;
  for (char c : text)
    value = value * 10 + (c - '0');
  return value;
}

// Rebuilds the decimal text from exponent and digits; the digit count in byte 1 is not used. A key
// that is too short reads "?", as does each nibble above 9, so a damaged key still gives a text.
std::string NumericKeyText(std::span<const std::byte> key) {
  if (key.size() < kNumericKeyLength)
    return "?";
  if (NumericKeyIsZero(key))
    return "0";
  std::string digits;
  for (std::size_t i = 2; i < kNumericKeyLength; ++i) {
    const std::uint8_t pair = ByteAt(key, i);
    for (int nibble : {pair >> 4, pair & 0x0F})
      digits += nibble <= 9 ? static_cast<char>('0' + nibble) : '?';
  }
  // Digits are left-aligned, so trailing zeros are filler or are restored from the exponent.
  // Digits "12" with point 4 read "1200", "12345" with point 3 reads "123.45", and "5" with point
  // -1 reads "0.05".
  digits.erase(digits.find_last_not_of('0') + 1);
  const int point = ByteAt(key, 0) - kNumericExponentBias;
  const int count = static_cast<int>(digits.size());
  std::string text = (ByteAt(key, 1) & kNumericNegative) != 0 ? "-" : "";
  if (point <= 0)
    text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  else if (point >= count)
    text += digits + std::string(static_cast<std::size_t>(point - count), '0');
  else
    text += digits.substr(0, static_cast<std::size_t>(point)) + "." +
            digits.substr(static_cast<std::size_t>(point));
  return text;
}

std::string DateKeyText(std::span<const std::byte> key) {
  if (key.size() < kDateKeyLength)
    return "?";
  const double day = LoadDouble(key);
  if (day == 0.0)
    return "";
  // Day 1721426 is 0001-01-01 and 5373484 is 9999-12-31.
  if (day != std::floor(day) || day < 1721426.0 || day > 5373484.0)
    return std::to_string(day);
  // The inverse of JulianDayNumber (Richards' algorithm).
  const auto j = static_cast<std::int64_t>(day);
  // The range test above comes before the cast, which is undefined for a double that does not fit,
  // and keeps the year to four digits. Years here start on 1 March: b counts centuries, d years in
  // the century, e days in the year and m months from March. Day 2451545 gives b 67, d 99, e 306
  // and m 10, hence 20000101.
  const std::int64_t a = j + 32044;
  const std::int64_t b = (4 * a + 3) / 146097;
  const std::int64_t c = a - 146097 * b / 4;
  const std::int64_t d = (4 * c + 3) / 1461;
  const std::int64_t e = c - 1461 * d / 4;
  const std::int64_t m = (5 * e + 2) / 153;
  const std::int64_t dayOfMonth = e - (153 * m + 2) / 5 + 1;
  const std::int64_t month = m + 3 - 12 * (m / 10);
  const std::int64_t year = 100 * b + d - 4800 + m / 10;
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(dayOfMonth));
  return text;
}

}  // namespace

void EncodeCharacterKey(std::string_view value, std::span<std::byte> key) {
  // A value longer than the key is cut to the key's length.
  const std::size_t copied = std::min(value.size(), key.size());
  std::memcpy(key.data(), value.data(), copied);
  std::fill(key.begin() + static_cast<std::ptrdiff_t>(copied), key.end(), std::byte{' '});
}

// Puts digit number i (from 0, the first significant one) of a key into its place.
void PutDigit(NumericKeyParts& parts, int i, unsigned digit) {
  // Digits are merged with OR, so the place must still be zero. Digit 0 takes the top four bits of
  // leading, digit 16 the top four of trailing.
  if (i < 16)
    parts.leading |= std::uint64_t{digit} << (60 - 4 * i);
  else
    parts.trailing = static_cast<std::uint16_t>(parts.trailing | digit << (12 - 4 * (i - 16)));
}

// The digits up to the last one that is not zero.
int SignificantDigits(const NumericKeyParts& parts) {
  // The lowest set bit lies in the last nonzero digit, and dividing by 4 counts the zero digits
  // after it. A trailing of 0x5000 has 12 zero bits, so the result is 20 - 3 = 17.
  if (parts.trailing != 0)
    return 20 - std::countr_zero(parts.trailing) / 4;
  return parts.leading == 0 ? 0 : 16 - std::countr_zero(parts.leading) / 4;
}

// Reads a whole number without a sign between padding, of at most 16 digits after its leading
// zeros (the most common value by far), in one pass that packs each digit as it goes. False, with
// parts untouched, for any other text.
bool ParseShortWholeNumber(std::string_view text, NumericKeyParts& parts) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end && IsPadding(*at))
    ++at;
  while (at != end && *at == '0')
    ++at;
  const char* const first = at;
  std::uint64_t packed = 0;
  for (; at != end; ++at) {
    const auto digit = static_cast<unsigned>(*at - '0');
    if (digit > 9)
      break;
    packed = packed << 4 | digit;
  }
  const auto digits = at - first;
  while (at != end && IsPadding(*at))
    ++at;
  // More than 16 digits have pushed the first ones out of packed, so that result is dropped.
  if (at != end || digits > 16)
    return false;
  // Must come before the shift below, which would be by 64 bits, undefined, when there are no
  // digits.
  if (digits == 0)
    return true;  // blank, or zero however many zeros it was written with
  // Left-aligns the digits: "1200" becomes 0x1200 followed by twelve zero digits, with count 2 and
  // exponent 56.
  parts.leading = packed << (4 * (16 - digits));
  parts.count = static_cast<std::uint8_t>(16 - std::countr_zero(parts.leading) / 4);
  parts.exponent = static_cast<std::uint8_t>(kNumericExponentBias + digits);
  return true;
}

// Tries the cheap forms first and falls back to the general one with sign, point and power. Blank
// text, zero and a field filled with asterisks get the same key, with exponent 52 and no digits.
NumericKeyParts ParseNumericKey(std::string_view text) {
  NumericKeyParts parts;
  parts.exponent = kNumericExponentBias;
  if (ParseShortWholeNumber(text, parts))
    return parts;
  const char* at = text.data();
  const char* end = at + text.size();
  while (at != end && IsPadding(*at))
    ++at;
  while (end != at && IsPadding(end[-1]))
    --end;
  const std::string_view value(at, static_cast<std::size_t>(end - at));
  // value has at least one character here, because ParseShortWholeNumber has already accepted
  // blank text.
  if (value.front() == '*' && value.find_first_not_of('*') == value.npos)
    return parts;

  // A longer whole number without a sign.
  const char* first = at;
  while (first != end && *first == '0')
    ++first;
  if (end - first <= kNumericDigits && std::all_of(first, end, IsDigit)) {
    for (const char* digit = first; digit != end; ++digit)
      PutDigit(parts, static_cast<int>(digit - first), static_cast<unsigned>(*digit - '0'));
    parts.count = static_cast<std::uint8_t>(SignificantDigits(parts));
    if (parts.count != 0)
      parts.exponent = static_cast<std::uint8_t>(kNumericExponentBias + (end - first));
    return parts;
  }

  bool negative = false;
  if (*at == '-' || *at == '+')
    negative = *at++ == '-';

  int stored = 0;    // digits from the first significant one on, zeros included
  int exponent = 0;  // where the decimal point lies, counted from the first significant digit
  bool anyDigit = false;
  bool seenPoint = false;
  for (; at != end; ++at) {
    const char c = *at;
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    const auto digit = static_cast<unsigned>(c - '0');
    if (digit > 9)
      break;
    anyDigit = true;
    // Leading zeros are not stored, but those after the point move it left: "0.05" ends with
    // exponent -1.
    if (stored == 0 && digit == 0) {
      if (seenPoint)
        --exponent;
      continue;
    }
    // Counts digits before the point even past the twentieth, so a 1 followed by 24 zeros is
    // accepted with exponent 25. A nonzero digit past the twentieth is refused rather than
    // rounded.
    if (!seenPoint)
      ++exponent;
    if (stored < kNumericDigits)
      PutDigit(parts, stored, digit);
    else if (digit != 0)
      RefuseNumber(text, "it has more than 20 significant digits");
    ++stored;
  }
  if (!anyDigit)
    RefuseNumber(text, "it is not a number");

  if (at != end && (*at == 'E' || *at == 'e')) {
    ++at;
    bool negativePower = false;
    if (at != end && (*at == '-' || *at == '+'))
      negativePower = *at++ == '-';
    int power = 0;
    bool anyPowerDigit = false;
    for (; at != end && IsDigit(*at); ++at) {
      anyPowerDigit = true;
      // The cap keeps a long run of power digits from overflowing int.
      power = std::min(power * 10 + (*at - '0'), 1000);
    }
    if (!anyPowerDigit)
      RefuseNumber(text, "it is not a number");
    exponent += negativePower ? -power : power;
  }
  if (at != end)
    RefuseNumber(text, "it is not a number");

  // Zero leaves before the sign, exponent and range test are applied, so "-0" and "0E999" give the
  // same key as "0".
  const int count = SignificantDigits(parts);
  if (count == 0)
    return parts;
  // The exponent has to fit one byte, so it may run from -52 to 203.
  const int biased = kNumericExponentBias + exponent;
  if (biased < 0 || biased > 255)
    RefuseNumber(text, "it is too large or too small");
  parts.negative = negative;
  parts.exponent = static_cast<std::uint8_t>(biased);
  parts.count = static_cast<std::uint8_t>(count);
  return parts;
}

void EncodeNumericKey(std::string_view text, std::span<std::byte, kNumericKeyLength> key) {
  StoreNumericKey(ParseNumericKey(text), key);
}

void StoreNumericKey(const NumericKeyParts& parts, std::span<std::byte, kNumericKeyLength> key) {
  key[0] = static_cast<std::byte>(parts.exponent);
  // The count is at most 20, so shifted by two it stays clear of the sign bit. 123.45 has five
  // digits and gives 0x15, -123.45 gives 0x95.
  key[1] =
      static_cast<std::byte>((parts.negative ? kNumericNegative : 0) | parts.count << 2 | 0x01);
  // Big-endian order puts the first digit in the lowest byte, which lets CompareIndexKeys use
  // memcmp on the digits.
  mdx::Store64BigEndian(parts.leading, key.data() + 2);
  key[10] = static_cast<std::byte>(parts.trailing >> 8);
  key[11] = static_cast<std::byte>(parts.trailing & 0xFF);
}

// Takes eight digits as year, month and day. Blank text or eight zeros stand for no date and are
// stored as day 0, which DateKeyText turns back into empty text.
void EncodeDateKey(std::string_view text, std::span<std::byte, kDateKeyLength> key) {
  const std::string_view value = TrimBoth(text);
  double day = 0.0;
  if (!value.empty() && value != "00000000") {
    const bool allDigits = value.size() == 8 && std::all_of(value.begin(), value.end(), IsDigit);
    const int year = allDigits ? ParseDigits(value.substr(0, 4)) : 0;
    const int month = allDigits ? ParseDigits(value.substr(4, 2)) : 0;
    const int dayOfMonth = allDigits ? ParseDigits(value.substr(6, 2)) : 0;
    // Text that is not eight digits left the year at 0 and is refused here. The month is tested
    // before DaysInMonth uses it as an index. "20230229" fails, as that February has 28 days.
    if (year < 1 || month < 1 || month > 12 || dayOfMonth < 1 ||
        dayOfMonth > DaysInMonth(year, month))
      throw IndexKeyError("'" + std::string(value) + "' cannot be an index key: it is not a date");
    day = static_cast<double>(JulianDayNumber(year, month, dayOfMonth));
  }
  PutLittleEndian64(key, 0, std::bit_cast<std::uint64_t>(day));
}

int CompareIndexKeys(IndexKeyType type, std::span<const std::byte> a,
                     std::span<const std::byte> b) {
  // Compares bytes as unsigned; when one key is the beginning of the other, the shorter comes
  // first. Numeric and date keys too short for their layout are also ordered this way.
  const auto bytewise = [&] {
    const std::size_t common = std::min(a.size(), b.size());
    const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (order != 0)
      return order < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  };
  switch (type) {
    case IndexKeyType::kNumeric: {
      if (a.size() < kNumericKeyLength || b.size() < kNumericKeyLength)
        return bytewise();
      // Negative numbers, then zero, then positive numbers.
      const auto rank = [](std::span<const std::byte> key) {
        if (NumericKeyIsZero(key))
          return 1;
        return (ByteAt(key, 1) & kNumericNegative) != 0 ? 0 : 2;
      };
      const int rankA = rank(a);
      const int rankB = rank(b);
      if (rankA != rankB)
        return rankA < rankB ? -1 : 1;
      if (rankA == 1)
        return 0;
      // The first digit is never zero in a key made here, so the larger exponent means the larger
      // magnitude: 9 has 53 and 10 has 54, though the digit 9 is above 1. Digits decide between
      // equal exponents.
      int order = ByteAt(a, 0) - ByteAt(b, 0);
      if (order == 0)
        order = std::memcmp(a.data() + 2, b.data() + 2, kNumericKeyLength - 2);
      order = order < 0 ? -1 : (order > 0 ? 1 : 0);
      // Among negative numbers the larger magnitude is the smaller value, so the order is
      // reversed.
      return rankA == 0 ? -order : order;
    }
    case IndexKeyType::kDate: {
      if (a.size() < kDateKeyLength || b.size() < kDateKeyLength)
        return bytewise();
      const std::uint64_t orderedA = OrderedDoubleBits(LittleEndian(a.first(kDateKeyLength)));
      const std::uint64_t orderedB = OrderedDoubleBits(LittleEndian(b.first(kDateKeyLength)));
      return orderedA == orderedB ? 0 : (orderedA < orderedB ? -1 : 1);
    }
    case IndexKeyType::kCharacter:
      break;
  }
  return bytewise();
}

std::string IndexKeyText(IndexKeyType type, std::span<const std::byte> key) {
  switch (type) {
    case IndexKeyType::kNumeric:
      return NumericKeyText(key);
    case IndexKeyType::kDate:
      return DateKeyText(key);
    case IndexKeyType::kCharacter:
      break;
  }
  std::string text(reinterpret_cast<const char*>(key.data()), key.size());
  // A key of spaces alone becomes empty, because npos + 1 wraps to 0.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Counts January and February as months 10 and 11 of the year before, so a leap day falls at the
// year's end and (153 * m + 2) / 5 gives the days before month m. For 2000-01-01, y is 6799 and m
// is 10, with 306 days before it, and the result is 2451545. DateKeyText must stay its exact
// inverse.
std::int64_t JulianDayNumber(int year, int month, int day) {
  const std::int64_t a = (14 - month) / 12;
  const std::int64_t y = year + 4800 - a;
  const std::int64_t m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

}  // namespace engine
