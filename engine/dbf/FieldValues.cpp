/*
 * Turns the bytes of one field in a record into text and back. Reading goes through FieldText,
 * which decodes the binary kinds itself and hands the rest to StoredText, whose result can point
 * into the record's own bytes. Writing goes through StoreText, which chooses by the field's kind
 * and parses and checks the text before it touches the record, so a refusal by exception leaves
 * the old value in place. The functions share no state and need the field's offset and length to
 * lie within the record they are given.
 */
#include "dbf/FieldValues.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/AsciiText.h"
#include "dbf/DbfErrors.h"
#include "util/IntegerText.h"
#include "util/StoredNumbers.h"

namespace engine {

namespace {

// Without a precision, to_chars writes the shortest digits that read back as the same double, so
// 0.1 gives "0.1". It adds no terminating NUL, so the string is built up to the end pointer.
std::string DoubleText(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return {text, end};
}

// Needs a time of day from 0 to 86399999, which both callers in FieldText ensure. The fraction of
// a second is cut, not rounded: 86399999 gives 23:59:59 and does not spill into the next day.
std::string DateTimeText(std::chrono::sys_days day, std::int64_t millisecondsOfDay) {
  const std::chrono::year_month_day date(day);
  const std::int64_t seconds = millisecondsOfDay / 1000;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

// Callers depend on the noreturn mark: StoreLogical leaves its variable unset on this path, and
// StoreText dereferences its parsed integer right after the check that calls this.
[[noreturn]] void RefuseValue(const std::string& message) {
  throw DbfValueError(message);
}

std::string Quoted(std::string_view text) {
  // Appended, not "'" + text + "'": GCC 12 at -O3 warns falsely (-Wrestrict) on that prepend.
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted += text;
  quoted += '\'';
  return quoted;
}

// Splits the text into sign, whole part and fraction as views, then writes once the width is known
// to fit. With 12 characters and 6 decimals, "42.5" needs 2 + 1 + 6 = 9, so it becomes three
// spaces and "42.500000". The text must not view the field's own bytes, since the padding is
// written before the digits are read.
void StoreNumber(const DbfField& field, std::string_view text, std::span<std::byte> value) {
  const std::string_view number = TrimBoth(text);
  if (number.empty()) {
    std::fill(value.begin(), value.end(), std::byte{' '});
    return;
  }
  bool negative = false;
  std::string_view digits = number;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const std::size_t point = digits.find('.');
  std::string_view whole = digits.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : digits.substr(point + 1);
  // A lone sign or point leaves both parts empty. A second point, as in "1.2.3", ends up in the
  // fraction and fails the digit test, as does an exponent.
  if ((whole.empty() && fraction.empty()) || !AllDigits(whole) || !AllDigits(fraction))
    RefuseValue(Quoted(text) + " is not a valid number");
  // Leading zeros would count towards the width, so "007" is reduced to "7"; one digit stays so
  // that zero is still written. ".5" gets its "0" just below.
  while (whole.size() > 1 && whole.front() == '0')
    whole.remove_prefix(1);
  if (whole.empty())
    whole = "0";
  // Surplus places may go if they are zeros: with 2 decimals "1.500" is stored as 1.50, while
  // "1.505" is refused rather than rounded.
  if (fraction.size() > field.decimals) {
    if (!std::all_of(fraction.begin() + field.decimals, fraction.end(),
                     [](char c) { return c == '0'; }))
      RefuseValue(Quoted(text) + " has more decimal places than field '" + field.name +
                  "' holds (" + std::to_string(field.decimals) + ")");
    fraction = fraction.substr(0, field.decimals);
  }
  // Runs after the fraction is cut, so "-0.00" loses its sign and needs no column for it.
  if (whole == "0" &&
      std::all_of(fraction.begin(), fraction.end(), [](char c) { return c == '0'; }))
    negative = false;
  const std::size_t width =
      (negative ? 1 : 0) + whole.size() + (field.decimals > 0 ? 1u + field.decimals : 0u);
  if (width > value.size())
    RefuseValue(Quoted(text) + " does not fit field '" + field.name + "', which holds " +
                std::to_string(value.size()) + " characters");

  auto out = value.begin();
  out = std::fill_n(out, value.size() - width, std::byte{' '});
  if (negative)
    *out++ = std::byte{'-'};
  for (char c : whole)
    *out++ = static_cast<std::byte>(c);
  if (field.decimals > 0) {
    *out++ = std::byte{'.'};
    for (char c : fraction)
      *out++ = static_cast<std::byte>(c);
    // The padding on the left was worked out from the full number of decimals, so what remains
    // here is exactly the places the text did not give.
    std::fill(out, value.end(), std::byte{'0'});
  }
}

void StoreDate(std::string_view text, std::span<std::byte> value) {
  const std::string_view date = TrimBoth(text);
  if (date.empty()) {
    std::fill(value.begin(), value.end(), std::byte{' '});
    return;
  }
  // Does no checking itself: the condition below tests the size and the digits first, and its
  // short-circuit order keeps this from running on other text.
  const auto number = [&date](std::size_t at, std::size_t length) {
    int result = 0;
    for (char c : date.substr(at, length))
      result = result * 10 + (c - '0');
    return result;
  };
  if (date.size() != 8 || !AllDigits(date) || number(4, 2) < 1 || number(4, 2) > 12 ||
      number(6, 2) < 1 || number(6, 2) > 31)
    RefuseValue(Quoted(text) + " is not a valid date (YYYYMMDD)");
  std::transform(date.begin(), date.end(), value.begin(), [](char c) { return std::byte(c); });
}

void StoreLogical(std::string_view text, std::span<std::byte> value) {
  const std::string_view logical = TrimBoth(text);
  char stored;
  if (logical.empty())
    stored = ' ';
  else if (EqualIgnoringCase(logical, "t") || EqualIgnoringCase(logical, "y") ||
           EqualIgnoringCase(logical, "true") || EqualIgnoringCase(logical, "yes"))
    stored = 'T';
  else if (EqualIgnoringCase(logical, "f") || EqualIgnoringCase(logical, "n") ||
           EqualIgnoringCase(logical, "false") || EqualIgnoringCase(logical, "no"))
    stored = 'F';
  else
    RefuseValue(Quoted(text) + " is not a valid boolean value");
  value[0] = static_cast<std::byte>(stored);
}

}  // namespace

std::string_view StoredText(const DbfField& field, std::span<const std::byte> record) {
  const std::string_view stored = View(record.subspan(field.offset, field.length));
  switch (field.kind) {
    case FieldKind::kCharacter:
    case FieldKind::kFoxVarChar:
      return TrimRight(stored);
    case FieldKind::kNumber:
    case FieldKind::kFloat: {
      const std::string_view number = TrimBoth(stored);
      // all_of is true of an empty range, so a blank field takes this path as well as one full of
      // asterisks.
      if (std::all_of(number.begin(), number.end(), [](char c) { return c == '*'; }))
        return {};  // overflowed, or blank
      return number;
    }
    case FieldKind::kDate: {
      const std::string_view date = TrimBoth(stored);
      return date == "00000000" ? std::string_view() : date;
    }
    case FieldKind::kLogical:
      switch (stored.front()) {
        case 'T':
        case 't':
        case 'Y':
        case 'y':
          return "True";
        case 'F':
        case 'f':
        case 'N':
        case 'n':
          return "False";
        // A space or "?" means the value is not set, which is neither true nor false.
        default:
          return {};
      }
    default:
      return {};
  }
}

std::string FieldText(const DbfField& field, std::span<const std::byte> record) {
  const std::span<const std::byte> stored = record.subspan(field.offset, field.length);
  switch (field.kind) {
    case FieldKind::kLong:
    case FieldKind::kAutoIncrement:
      // Zero bytes are what StoreText writes for an empty long, so they must be caught before
      // decoding turns them into a number.
      if (AllZeroBytes(stored))
        return {};
      return std::to_string(DecodeOrderedLong(stored));
    // This kind has no blank form here: zero bytes read as "0". The cast to 32 bits restores the
    // sign, so FF FF FF FF reads as "-1".
    case FieldKind::kFoxInteger:
      return std::to_string(static_cast<std::int32_t>(LittleEndian(stored)));
    case FieldKind::kDouble:
      if (AllZeroBytes(stored))
        return {};
      return DoubleText(DecodeOrderedDouble(BigEndian(stored)));
    case FieldKind::kFoxDouble:
      return DoubleText(std::bit_cast<double>(LittleEndian(stored)));
    case FieldKind::kFoxCurrency: {
      const auto tenThousandths = static_cast<std::int64_t>(LittleEndian(stored));
      // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose positive
      // counterpart does not fit a signed one. The sign is printed apart because the quotient can
      // lose it: -5 has quotient 0 and must give "-0.0005".
      const std::uint64_t magnitude = tenThousandths < 0
                                          ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                          : static_cast<std::uint64_t>(tenThousandths);
      char text[32];
      std::snprintf(text, sizeof text, "%s%llu.%04llu", tenThousandths < 0 ? "-" : "",
                    static_cast<unsigned long long>(magnitude / 10000),
                    static_cast<unsigned long long>(magnitude % 10000));
      return text;
    }
    case FieldKind::kTimestamp: {
      // Milliseconds from the start of 0001-01-01 (day 1), as a level 7 double; readers differ on
      // whether the sign bit is flipped, which only the top bit of a positive value tells.
      if (AllZeroBytes(stored))
        return {};
      std::uint64_t bits = BigEndian(stored);
      bits &= ~0x8000000000000000u;
      const double milliseconds = std::bit_cast<double>(bits);
      // The bounds come before the cast to an integer, which is undefined for NaN or a value out
      // of range. The lower one is the start of day 1, so the day count below cannot go negative.
      if (!std::isfinite(milliseconds) || milliseconds < 86400000.0 || milliseconds > 3.2e14)
        return {};
      // Day 1 is the base date itself, hence the 1 taken off: 90000000 gives 90000000 / 86400000 -
      // 1 = 0 days and 3600000 left over, which is 0001-01-01 01:00:00.
      const auto total = static_cast<std::int64_t>(milliseconds);
      const std::chrono::sys_days day = std::chrono::sys_days(std::chrono::year{1} / 1 / 1) +
                                        std::chrono::days(total / 86400000 - 1);
      return DateTimeText(day, total % 86400000);
    }
    case FieldKind::kFoxDateTime: {
      // Two little-endian 32-bit numbers, the day first and then the milliseconds. A zeroed field
      // has day 0 and so reads as blank; the upper limit, 5373484, is 9999-12-31.
      const auto julianDay = static_cast<std::int32_t>(LittleEndian(stored.first(4)));
      const auto milliseconds = static_cast<std::int32_t>(LittleEndian(stored.subspan(4)));
      if (julianDay <= 0 || milliseconds < 0 || milliseconds >= 86400000 || julianDay > 5373484)
        return {};
      constexpr std::int32_t kJulianDayOf1970 = 2440588;
      return DateTimeText(std::chrono::sys_days() + std::chrono::days(julianDay - kJulianDayOf1970),
                          milliseconds);
    }
    default:
      return std::string(StoredText(field, record));
  }
}

void StoreText(const DbfField& field, std::string_view text, std::span<std::byte> record) {
  const std::span<std::byte> value = record.subspan(field.offset, field.length);
  switch (field.kind) {
    case FieldKind::kCharacter: {
      // Text that is too long is cut without an error, unlike a number that is too wide. Text that
      // is shorter has the rest filled with spaces, so nothing of the old value is left behind.
      const std::size_t kept = std::min(text.size(), value.size());
      std::transform(text.begin(), text.begin() + static_cast<long>(kept), value.begin(),
                     [](char c) { return static_cast<std::byte>(c); });
      std::fill(value.begin() + static_cast<long>(kept), value.end(), std::byte{' '});
      return;
    }
    case FieldKind::kNumber:
    case FieldKind::kFloat:
      StoreNumber(field, text, value);
      return;
    case FieldKind::kDate:
      StoreDate(text, value);
      return;
    case FieldKind::kLogical:
      StoreLogical(text, value);
      return;
    case FieldKind::kLong: {
      if (TrimBoth(text).empty()) {
        std::fill(value.begin(), value.end(), std::byte{0});
        return;
      }
      const auto number = ParseInteger(text);
      if (!number)
        RefuseValue(Quoted(text) + " is not a valid integer value");
      PutBigEndian(value, EncodeOrderedLong(*number));
      return;
    }
    case FieldKind::kDouble: {
      const std::string_view number = TrimBoth(text);
      if (number.empty()) {
        std::fill(value.begin(), value.end(), std::byte{0});
        return;
      }
      double parsed = 0;
      const auto [end, error] =
          std::from_chars(number.data(), number.data() + number.size(), parsed);
      // from_chars stops at the first character it cannot use, so the end test is what refuses
      // "2.5x". It also accepts "inf" and "nan", which isfinite turns away.
      if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(parsed))
        RefuseValue(Quoted(text) + " is not a valid floating point value");
      PutBigEndian(value, EncodeOrderedDouble(parsed));
      return;
    }
    // A separate exception type lets a caller tell a field that cannot be written from a value
    // that is wrong.
    default:
      throw DbfUnwritableFieldError("Field '" + field.name + "' cannot be modified");
  }
}

}  // namespace engine
