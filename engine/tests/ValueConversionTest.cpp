/*
 * Checks how a stored dBASE field value is rewritten for a field of another type, width or number
 * of decimals, and which values are refused. The helpers build one-field records, a marker byte
 * and then the value, which pass through a ValueConversion made for one pair of fields. The first
 * test compares single records with a table of expected bytes or refusal messages. The second
 * needs no such table: converting each record alone is the measure for a whole run converted in
 * one call. The third covers pairs of types refused when the conversion is made, before there is a
 * record to read.
 */
#include "core/session/ValueConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/session/EngineFailure.h"
#include "dbf/FieldValues.h"

namespace {

using engine::DbfField;
using engine::EngineFailure;
using engine::FieldText;
using engine::IsTextStored;
using engine::KindForLetter;
using engine::LetterSet;
using engine::StoreText;
using engine::ValueConversion;
using engine::ValueConversionError;

// The letter is looked up in the dBASE 7 set so that 'I', 'O' and '@' work beside the older types.
// The result is dereferenced unchecked, so pass only letters that set knows. Offset 1 leaves byte
// 0 of the record for the deletion mark.
DbfField Field(char letter, std::uint16_t length, std::uint8_t decimals = 0) {
  DbfField field;
  field.name = "Zip";
  field.letter = letter;
  field.kind = *KindForLetter(letter, LetterSet::kDbase7);
  field.length = length;
  field.decimals = decimals;
  field.offset = 1;
  return field;
}

// Starts as all spaces, so a stored value shorter than its field is blank-padded on the right.
// Nothing follows the field: its last byte is the record's last.
std::vector<std::byte> RecordFor(const DbfField& field) {
  return std::vector<std::byte>(1 + field.length, std::byte{' '});
}

// Takes the length from the field instead of stopping at a zero byte, so padding of either sort
// stays in the comparison.
std::string StoredBytes(const DbfField& field, const std::vector<std::byte>& record) {
  return {reinterpret_cast<const char*>(record.data()) + field.offset, field.length};
}

bool IsBinary(const DbfField& field) {
  return !IsTextStored(field.kind);
}

// A case expects either new bytes or a refusal: where refusal is filled in, expected stays empty
// and is not reached. numberText comes last, with a default, so that only the zero-filled cases
// need to name it.
struct ConversionCase {
  const char* what;
  DbfField from;
  std::string stored;  // the stored bytes; for binary fields the value, stored by StoreText
  DbfField to;
  std::string expected;  // the new stored bytes; for binary fields the value read back
  std::string refusal;   // when not empty: the conversion stops with a message holding it
  ValueConversion::NumberText numberText = ValueConversion::NumberText::kShortest;
};

constexpr auto kZeroFilled = ValueConversion::NumberText::kZeroFilled;

TEST(ValueConversion, ConvertsEveryValueOrSaysWhyItDoesNotFit) {
  // Stored text must not be longer than its field, as it is copied in unchecked. With the shortest
  // text, " 12.50" becomes "12.5 " and "00501" loses its zeros; zero-filled, "  501" becomes
  // "00501" in five characters, while "  -42" and " 12.50" still give the shortest text. The last
  // case shows that zero filling leaves a character source alone, even one that holds digits.
  const ConversionCase cases[] = {
      {"number to text", Field('N', 5), " 2134", Field('C', 5), "2134 ", ""},
      {"negative number", Field('N', 5), "  -42", Field('C', 5), "-42  ", ""},
      {"trailing zeros", Field('N', 6, 2), " 12.50", Field('C', 5), "12.5 ", ""},
      {"a zero fraction", Field('N', 7, 1), "94102.0", Field('C', 5), "94102", ""},
      {"below one", Field('N', 5, 2), " 0.50", Field('C', 5), "0.5  ", ""},
      {"minus zero", Field('N', 5), "   -0", Field('C', 5), "0    ", ""},
      {"leading zeros", Field('N', 5), "00501", Field('C', 5), "501  ", ""},
      {"blank number", Field('N', 5), "     ", Field('C', 5), "     ", ""},
      {"too long", Field('N', 6), "123456", Field('C', 5), "",
       "'123456' is longer than the 5 characters"},
      {"overflowed", Field('N', 5), "*****", Field('C', 5), "", "the value overflowed"},
      {"not a number", Field('N', 5), "  1x3", Field('C', 5), "", "'1x3' is not a number"},
      {"text kept", Field('C', 10), "ABC       ", Field('C', 5), "ABC  ", ""},
      {"leading spaces kept", Field('C', 10), "  ABC     ", Field('C', 5), "  ABC", ""},
      {"text too long", Field('C', 10), "ABCDEF    ", Field('C', 5), "", "'ABCDEF' is longer"},
      {"text to number", Field('C', 5), " 2134", Field('N', 7, 2), "2134.00", ""},
      {"blank text to number", Field('C', 5), "     ", Field('N', 5), "     ", ""},
      {"text not a number", Field('C', 5), "abc  ", Field('N', 5), "", "not a valid number"},
      {"decimals lost", Field('C', 5), "12.5 ", Field('N', 5), "", "more decimal places"},
      {"narrower number", Field('N', 7, 2), "  12.50", Field('N', 5, 1), " 12.5", ""},
      {"number too wide", Field('N', 7), "1234567", Field('N', 5), "", "does not fit"},
      {"date to text", Field('D', 8), "20240131", Field('C', 8), "20240131", ""},
      {"blank date", Field('D', 8), "00000000", Field('C', 8), "        ", ""},
      {"logical to text", Field('L', 1), "y", Field('C', 1), "T", ""},
      {"text to date", Field('C', 8), "20240229", Field('D', 8), "20240229", ""},
      {"text not a date", Field('C', 8), "20241301", Field('D', 8), "", "not a valid date"},
      {"text to logical", Field('C', 3), "yes", Field('L', 1), "T", ""},
      {"long to text", Field('I', 4), "-42", Field('C', 5), "-42  ", ""},
      {"double to text", Field('O', 8), "12.5", Field('C', 5), "12.5 ", ""},
      {"number to long", Field('N', 5), " 2134", Field('I', 4), "2134", ""},
      {"text to long", Field('C', 5), "12.0 ", Field('I', 4), "12", ""},
      {"fraction to long", Field('C', 5), "12.5 ", Field('I', 4), "", "not a whole number"},
      {"number to double", Field('N', 6, 2), " -0.25", Field('O', 8), "-0.25", ""},
      {"more digits than a double keeps", Field('N', 20), "12345678901234567890", Field('O', 8), "",
       "'12345678901234567890' cannot be held exactly"},
      {"the long integer stored as blank", Field('N', 11), "-2147483648", Field('I', 4), "",
       "'-2147483648' cannot be held exactly"},
      // Zero-filled codes: a whole number from 0 that fits takes the field's whole width; any
      // other value is what the shortest text gives, refusals included.
      {"code", Field('N', 5), "  501", Field('C', 5), "00501", "", kZeroFilled},
      {"code of zero", Field('N', 5), "    0", Field('C', 5), "00000", "", kZeroFilled},
      {"widest code", Field('N', 5), "99999", Field('C', 5), "99999", "", kZeroFilled},
      {"code with leading zeros", Field('N', 7), "0000042", Field('C', 5), "00042", "",
       kZeroFilled},
      {"code with a zero fraction", Field('N', 7, 2), "  42.00", Field('C', 5), "00042", "",
       kZeroFilled},
      {"code on the left", Field('N', 5), "501  ", Field('C', 5), "00501", "", kZeroFilled},
      {"code padded with zero bytes", Field('N', 5), std::string("501\0\0", 5), Field('C', 5),
       "00501", "", kZeroFilled},
      {"code of zeros", Field('N', 7), "  00000", Field('C', 5), "00000", "", kZeroFilled},
      {"code split by a space", Field('N', 5), " 5 01", Field('C', 5), "", "'5 01' is not a number",
       kZeroFilled},
      {"code with a plus sign", Field('N', 5), " +501", Field('C', 5), "00501", "", kZeroFilled},
      {"code wider than the field", Field('N', 8), "  123456", Field('C', 5), "",
       "'123456' is longer than the 5 characters", kZeroFilled},
      // Fields of eight bytes, the widest that a run reads as one word.
      {"code in eight bytes", Field('N', 8), "     501", Field('C', 5), "00501", "", kZeroFilled},
      {"code after zeros in eight bytes", Field('N', 8), "00012345", Field('C', 5), "12345", "",
       kZeroFilled},
      {"code after a zero and spaces", Field('N', 8), "   02134", Field('C', 5), "02134", "",
       kZeroFilled},
      {"eight bytes of digits", Field('N', 8), "12345678", Field('C', 5), "",
       "'12345678' is longer than the 5 characters", kZeroFilled},
      {"eight bytes to eight", Field('N', 8), "    2134", Field('C', 8), "00002134", "",
       kZeroFilled},
      {"eight bytes split by a space", Field('N', 8), "  12 345", Field('C', 5), "",
       "'12 345' is not a number", kZeroFilled},
      {"negative code", Field('N', 5), "  -42", Field('C', 5), "-42  ", "", kZeroFilled},
      {"fraction", Field('N', 6, 2), " 12.50", Field('C', 5), "12.5 ", "", kZeroFilled},
      {"blank code", Field('N', 5), "     ", Field('C', 5), "     ", "", kZeroFilled},
      {"code too long", Field('N', 6), "123456", Field('C', 5), "",
       "'123456' is longer than the 5 characters", kZeroFilled},
      {"long integer code", Field('I', 4), "501", Field('C', 5), "00501", "", kZeroFilled},
      {"text is not a number", Field('C', 5), "501  ", Field('C', 5), "501  ", "", kZeroFilled},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::byte> oldRecord = RecordFor(c.from);
    // Binary fields have no readable stored form, so the case gives the value as text and
    // StoreText encodes it. Other fields get their bytes exactly as written, malformed ones
    // included.
    if (IsBinary(c.from))
      StoreText(c.from, c.stored, oldRecord);
    else
      std::memcpy(oldRecord.data() + 1, c.stored.data(), c.stored.size());
    std::vector<std::byte> newRecord = RecordFor(c.to);
    // Made outside the try, so a pair of types refused here fails the test instead of passing for
    // a refused value.
    const ValueConversion conversion(c.from, c.to, c.numberText);
    try {
      conversion.Convert(oldRecord, newRecord);
    } catch (const ValueConversionError& error) {
      // An empty refusal is found in any message, so this check alone would pass a case that
      // should have converted; the next one catches it.
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
      EXPECT_FALSE(c.refusal.empty()) << error.what();
      continue;
    }
    // Reached only when nothing was thrown, so a case that names a refusal fails here.
    EXPECT_TRUE(c.refusal.empty()) << "converted";
    EXPECT_EQ(IsBinary(c.to) ? FieldText(c.to, newRecord) : StoredBytes(c.to, newRecord),
              c.expected);
  }
}

// Stored values of a number field made of these bytes: padding (a space, a zero byte), digits,
// and what is not a number; every one up to five bytes, and as many drawn at random from the
// wider fields'. Then the usual values, digits right-aligned, of each length.
std::vector<std::string> StoredNumbers(std::size_t width) {
  // Eight bytes, one or two for each thing a reader must tell apart: both paddings, a leading
  // zero, other digits, sign, point and a plain letter.
  static constexpr char kBytes[] = {' ', '\0', '0', '1', '9', '-', '.', 'x'};
  std::vector<std::string> values;
  if (width <= 5) {
    // Eight to the power of the width: 8 values for one byte, 32768 for five. Wider fields would
    // multiply that by eight per byte, hence the random draw below.
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < width; ++i)
      combinations *= std::size(kBytes);
    for (std::size_t n = 0; n < combinations; ++n) {
      std::string value(width, ' ');
      // Reads n as a base-8 number, lowest digit first, each digit picking a byte. For n = 10 the
      // digits are 2, 1, 0 and so on: the value starts with '0', then a zero byte, then spaces.
      std::size_t rest = n;
      for (std::size_t i = 0; i < width; ++i, rest /= std::size(kBytes))
        value[i] = kBytes[rest % std::size(kBytes)];
      values.push_back(value);
    }
  } else {
    // Seeded with the width, so a field width gets the same values in each run of the test and a
    // failure can be repeated.
    std::minstd_rand random(static_cast<std::uint32_t>(width));
    for (int n = 0; n < 8000; ++n) {
      std::string value(width, ' ');
      for (char& c : value)
        c = kBytes[random() % std::size(kBytes)];
      values.push_back(value);
    }
  }
  // Random bytes seldom form a proper number, so these are added for certain. Width 5 with three
  // digits gives "  077", "  177" and "  977"; the leading '0' tests zeros that are already
  // stored.
  for (std::size_t digits = 1; digits <= width; ++digits) {
    for (const char first : {'0', '1', '9'})
      values.push_back(std::string(width - digits, ' ') + first + std::string(digits - 1, '7'));
  }
  return values;
}

// Each record of a run converted on its own, against the run converted at once: the same bytes,
// the same records refused with the same words, for values at the end of a record and of the
// run as well.
TEST(ValueConversion, ConvertsARunAsItConvertsEachRecord) {
  struct RunCase {
    std::uint16_t fromWidth;
    std::uint16_t toWidth;
    std::size_t after;  // bytes of the record after the field
    ValueConversion::NumberText numberText = kZeroFilled;
  };
  // Source widths lie below, at and above eight bytes, and targets are narrower, equal and wider,
  // so that both refusals for length and added zeros occur. With 0 bytes after the field, the last
  // value also ends the buffer; with 3, other bytes follow it.
  const RunCase cases[] = {
      {5, 5, 0},  {5, 5, 3}, {1, 5, 0},
      {3, 5, 3},  {7, 5, 0}, {7, 5, 3},
      {8, 5, 0},  {8, 8, 3}, {5, 1, 3},
      {5, 3, 0},  {5, 8, 0}, {9, 5, 3},
      {5, 10, 0}, {1, 1, 0}, {5, 5, 0, ValueConversion::NumberText::kShortest},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "N" << c.fromWidth << " to C" << c.toWidth << ", " << c.after
                 << " bytes after, " << (c.numberText == kZeroFilled ? "codes" : "shortest"));
    const DbfField to = Field('C', c.toWidth);
    const ValueConversion conversion(Field('N', c.fromWidth), to, c.numberText);
    const std::vector<std::string> values = StoredNumbers(c.fromWidth);
    // Value i starts at i * oldLength + 1. From N5 with 3 bytes after, records are 9 bytes long
    // and the value of record 2 starts at byte 19.
    const std::size_t oldLength = 1 + c.fromWidth + c.after;
    const std::size_t newLength = 1 + c.toWidth;
    // Filled with a digit, not a space: a conversion that read a byte before or after the field
    // would take in a '7' and give another number, where a space could pass unnoticed as padding.
    std::vector<std::byte> oldRecords(values.size() * oldLength, std::byte{'7'});
    for (std::size_t i = 0; i < values.size(); ++i)
      std::memcpy(oldRecords.data() + i * oldLength + 1, values[i].data(), c.fromWidth);
    std::vector<std::byte> newRecords(values.size() * newLength, std::byte{' '});
    // A plain array because the call takes a pointer to bool, which std::vector<bool> cannot give.
    // make_unique sets the flags to false.
    const auto refused = std::make_unique<bool[]>(values.size());
    std::vector<std::string> refusals(values.size());
    conversion.TryConvertEach(oldRecords, oldLength, newRecords, newLength, refused.get(),
                              [&](std::size_t index, const ValueConversionError& error) {
                                // Appends instead of assigning, so a record reported twice gets a
                                // doubled message and fails the comparison below.
                                refusals[index] += error.what();
                              });
    for (std::size_t i = 0; i < values.size(); ++i) {
      const auto made = newRecords.begin() + static_cast<std::ptrdiff_t>(i * newLength);
      // Folds the outcome into one string, so a single comparison covers whether the record was
      // refused, the words of the refusal and the bytes written.
      const std::string inRun =
          refused[i] ? "refused: " + refusals[i]
                     : StoredBytes(to, {made, made + static_cast<std::ptrdiff_t>(newLength)});
      // Alone, a record is converted byte by byte; here the value ends it.
      const std::span<const std::byte> oldRecord(oldRecords.data() + i * oldLength,
                                                 1 + c.fromWidth);
      std::vector<std::byte> newRecord(newLength, std::byte{' '});
      std::string alone;
      try {
        conversion.Convert(oldRecord, newRecord);
        alone = StoredBytes(to, newRecord);
      } catch (const ValueConversionError& error) {
        alone = std::string("refused: ") + error.what();
      }
      // Stops the test at the first difference, since a run can hold over 32000 values and one
      // fault could repeat through many of them.
      ASSERT_EQ(inRun, alone) << "stored '" << values[i] << "', record " << i;
    }
  }
}

// Converts lets a caller ask beforehand what the constructor would refuse, so the two must agree
// on each pair.
TEST(ValueConversion, RefusesPairsItCannotConvertWhenItIsMade) {
  // The target is at least as wide as the source in each pair, so the types are the reason for the
  // refusal, not a lack of room. Dates and numbers are tried in both directions, as are memo and
  // character fields.
  const std::pair<DbfField, DbfField> pairs[] = {
      {Field('M', 10), Field('C', 10)}, {Field('C', 10), Field('M', 10)},
      {Field('D', 8), Field('N', 8)},   {Field('N', 8), Field('D', 8)},
      {Field('L', 1), Field('N', 1)},   {Field('@', 8), Field('C', 20)},
  };
  for (const auto& [from, to] : pairs) {
    SCOPED_TRACE(std::string(1, from.letter) + " to " + std::string(1, to.letter));
    EXPECT_FALSE(ValueConversion::Converts(from.kind, to.kind));
    EXPECT_THROW(ValueConversion(from, to), EngineFailure);
  }
}

}  // namespace
