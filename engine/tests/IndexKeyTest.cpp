/*
 * Checks how field text becomes an index key, how keys are ordered and turned back into text, and
 * how a key definition picks its fields out of a record. The first tests hold numeric, date and
 * character keys to literal bytes or known values. The definition tests then use the same key
 * helpers for their expected results, so a failure in the early tests can also show up in the
 * later ones. The tests share no state and can run in any order.
 */
#include "mdx/IndexKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mdx/IndexKeyDefinition.h"
#include "mdx/MdxErrors.h"
#include "support/MdxTestSupport.h"

namespace {

using engine::CompareIndexKeys;
using engine::IndexKeyText;
using engine::IndexKeyType;
using zipfixtest::Bytes;
using zipfixtest::CharacterKey;
using zipfixtest::DateKey;
using zipfixtest::Key;
using zipfixtest::NumericKey;

struct NumericCase {
  const char* text;
  Key key;
  const char* asText;  // how IndexKeyText gives it back
};

// Each case goes both ways, from text to the exact twelve bytes and back to text. The way a number
// was written is not kept: 20.50 comes back as 20.5 and 1.5E+03 as 1500, with the same first byte
// as 2134 because both have four digits before the point.
TEST(IndexKey, NumericEncodings) {
  const NumericCase cases[] = {
      {"0", Bytes({0x34, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "0"},
      {"   2134", Bytes({0x38, 0x11, 0x21, 0x34, 0, 0, 0, 0, 0, 0, 0, 0}), "2134"},
      {"94102", Bytes({0x39, 0x15, 0x94, 0x10, 0x20, 0, 0, 0, 0, 0, 0, 0}), "94102"},
      {"2100", Bytes({0x38, 0x09, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "2100"},
      {" -1.5", Bytes({0x35, 0x89, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "-1.5"},
      {"0.05", Bytes({0x33, 0x05, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "0.05"},
      // 20.50 as dBASE IV stores it in BCD: 36 0D 20 50.
      {"20.50", Bytes({0x36, 0x0D, 0x20, 0x50, 0, 0, 0, 0, 0, 0, 0, 0}), "20.5"},
      {"12345678901234567890",
       Bytes({0x48, 0x4D, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90}),
       "12345678901234567890"},
      {"1.5E+03", Bytes({0x38, 0x09, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "1500"},
      // Leading zeros are no digits of the number, trailing ones of a whole number beyond the
      // twentieth digit are kept in the exponent.
      {"0000000000000000000001000000", Bytes({0x3B, 0x05, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "1000000"},
      // Sixteen digits are the most a word of the key holds; seventeen reach into the last two
      // bytes.
      {"1234567890123456",
       Bytes({0x44, 0x41, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0, 0}),
       "1234567890123456"},
      {"12345678901234567",
       Bytes({0x45, 0x45, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x70, 0}),
       "12345678901234567"},
      {"12345678", Bytes({0x3C, 0x21, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0, 0}), "12345678"},
      {"  0007  ", Bytes({0x35, 0x05, 0x70, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "7"},
      {"0000", Bytes({0x34, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "0"},
      {"123456789012345678900",
       Bytes({0x49, 0x4D, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90}),
       "123456789012345678900"},
      // A blank number, one that overflowed its width, and minus zero are all zero.
      {"     ", Bytes({0x34, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "0"},
      {"*****", Bytes({0x34, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "0"},
      {" -0.00", Bytes({0x34, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "0"},
  };
  for (const NumericCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Key key = NumericKey(c.text);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(IndexKeyText(IndexKeyType::kNumeric, key), c.asText);
  }
}

// The last text has twenty-one digits that all count, one too many. The equally long
// 123456789012345678900 is accepted above because its trailing zeros need no room among the
// digits.
TEST(IndexKey, NumericTextThatIsNoNumberIsRefused) {
  for (const char* text : {"abc", "1.2.3", "-", ".", "12a", "1 2", "1E", "123456789012345678901"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(NumericKey(text), engine::IndexKeyError);
  }
}

TEST(IndexKey, NumericKeysOrderByValue) {
  const char* ascending[] = {"-100", "-21", "-2.5", "-2",  "-0.05", "0",    "0.05", "1",
                             "2",    "2.5", "21",   "100", "2134",  "9999", "94102"};
  const std::size_t count = std::size(ascending);
  for (std::size_t i = 0; i < count; ++i) {
    // Compares every pair in both directions and each number with itself, so a comparison that is
    // not symmetric fails too. The result must be exactly -1, 0 or 1, not merely of the right
    // sign.
    for (std::size_t j = 0; j < count; ++j) {
      const int order = CompareIndexKeys(IndexKeyType::kNumeric, NumericKey(ascending[i]),
                                         NumericKey(ascending[j]));
      EXPECT_EQ(order, i < j ? -1 : (i > j ? 1 : 0)) << ascending[i] << " vs " << ascending[j];
    }
  }
  // One value written in other ways, or with another digit count in byte 1 as other writers
  // store it, is the same key.
  Key dbaseStyle = NumericKey("2134");
  // NumericKey puts 0x11 here for 2134. With 0x29 the two keys differ as plain bytes, so they
  // compare equal only if the comparison goes by the value.
  dbaseStyle[1] = std::byte{0x29};
  for (const Key& same : {NumericKey("02134"), NumericKey("2134.000"), dbaseStyle})
    EXPECT_EQ(CompareIndexKeys(IndexKeyType::kNumeric, NumericKey("2134"), same), 0);
}

TEST(IndexKey, DateKeysAreJulianDaysAndBlankComesFirst) {
  double day = 0;
  const Key key = DateKey("20000101");
  // The key's eight bytes are copied into a double, which avoids reading them through a pointer of
  // another type. 1 January 2000 is Julian day 2451545.
  std::memcpy(&day, key.data(), sizeof day);
  EXPECT_EQ(day, 2451545.0);
  EXPECT_EQ(IndexKeyText(IndexKeyType::kDate, key), "20000101");
  EXPECT_EQ(DateKey("        "), DateKey("00000000"));
  EXPECT_EQ(IndexKeyText(IndexKeyType::kDate, DateKey("")), "");

  // Neighbours are enough here, as the dates are listed in ascending order; the loop starts at 1
  // because each date is compared with the one before it. Blank has to sort before the year 1.
  const char* ascending[] = {"        ", "00010101", "19991231",
                             "20000101", "20240229", "99991231"};
  for (std::size_t i = 1; i < std::size(ascending); ++i)
    EXPECT_LT(
        CompareIndexKeys(IndexKeyType::kDate, DateKey(ascending[i - 1]), DateKey(ascending[i])), 0)
        << ascending[i];
  // In turn: a day the month lacks, month 13, letters, a blank among zeros, and seven characters.
  // Only a wholly blank or wholly zero date counts as empty.
  for (const char* text : {"20230230", "20231301", "2023ab01", "0000 101", "1999123"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(DateKey(text), engine::IndexKeyError);
  }
}

// Text shorter than the key is filled with spaces and longer text is cut, and the padding is
// dropped again when the key is shown as text.
TEST(IndexKey, CharacterKeysArePaddedAndOrderAsUnsignedBytes) {
  EXPECT_EQ(CharacterKey("AB", 5), Bytes({'A', 'B', ' ', ' ', ' '}));
  EXPECT_EQ(CharacterKey("ABCDEFG", 3), Bytes({'A', 'B', 'C'}));
  EXPECT_EQ(IndexKeyText(IndexKeyType::kCharacter, CharacterKey("AB", 5)), "AB");
  EXPECT_LT(CompareIndexKeys(IndexKeyType::kCharacter, CharacterKey("02134", 5),
                             CharacterKey("94102", 5)),
            0);
  // The shorter text is padded with a space, 0x20, which is just below '!', 0x21.
  EXPECT_LT(
      CompareIndexKeys(IndexKeyType::kCharacter, CharacterKey("AB", 3), CharacterKey("AB!", 3)), 0);
  // 0xC4 is 196 as an unsigned byte and sorts after 'Z', which is 90. As a signed char it would be
  // -60 and come first.
  EXPECT_GT(
      CompareIndexKeys(IndexKeyType::kCharacter, CharacterKey("\xC4", 2), CharacterKey("Z", 2)), 0);
}

// The third number is the field's offset in the record and the fourth its length. Offset 0 is the
// deletion flag, so ID starts at 1, Last at 1 + 7 = 8 and FIRST at 8 + 10 = 18, up to a record of
// 33 bytes. The record texts in the tests below must keep to these columns.
std::vector<engine::IndexKeyField> TableFields() {
  // A record: deletion flag, ID N(7,0), LAST C(10), FIRST C(6), BORN D, LIVE L.
  return {{"ID", 'N', 1, 7},
          {"Last", 'C', 8, 10},
          {"FIRST", 'C', 18, 6},
          {"BORN", 'D', 24, 8},
          {"LIVE", 'L', 32, 1}};
}

// The record is exactly as long as the text, with no terminating zero, so a short text makes a
// record that is too short.
std::vector<std::byte> Record(std::string_view text) {
  std::vector<std::byte> record(text.size());
  std::memcpy(record.data(), text.data(), text.size());
  return record;
}

TEST(IndexKeyDefinition, EvaluatesFieldsAndJoinedCharacterFields) {
  const auto fields = TableFields();
  const auto record = Record("    2134Smith     Anna  19991231T");

  // Blanks and letter case in the expression do not matter, and the definition gives back the
  // tidied form LAST+FIRST. The key length is the sum of the field lengths, 10 + 6 = 16.
  const auto last = engine::IndexKeyDefinition::FromExpression(" last + First", fields);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Type(), IndexKeyType::kCharacter);
  EXPECT_EQ(last->KeyLength(), 16u);
  EXPECT_EQ(last->Expression(), "LAST+FIRST");
  Key key(16);
  last->Encode(record, key);
  // Smith keeps the five spaces that fill its field, so Anna starts at byte 10 of the key.
  // Trimming the first field before joining would change the order of the keys.
  EXPECT_EQ(key, CharacterKey("Smith     Anna", 16));

  const auto id = engine::IndexKeyDefinition::FromExpression("ID", fields);
  ASSERT_TRUE(id);
  EXPECT_TRUE(id->IsSingleField());
  Key numeric(12);
  id->Encode(record, numeric);
  EXPECT_EQ(numeric, NumericKey("2134"));

  const auto born = engine::IndexKeyDefinition::FromExpression("BORN", fields);
  ASSERT_TRUE(born);
  Key date(8);
  born->Encode(record, date);
  EXPECT_EQ(date, DateKey("19991231"));
}

// An index build that writes keys as they come makes both forms of a key at once: they must be
// the ones Encode and EncodeSortKey make, and a bad value must be refused the same way.
TEST(IndexKeyDefinition, BothFormsAreTheKeyAndItsSortForm) {
  const auto fields = TableFields();
  // The records cover a plain number, a negative one with a zero date, a blank number with a blank
  // date, zero with a leap day, a bad number and a bad date. A bad value affects only the
  // expression that reads its field, so the other expressions still take the successful path.
  for (const char* text :
       {"    2134Smith     Anna  19991231T", "    -0.5Jones     Bo    00000000F",
        "        Brown     Cy            T", " 0000000Lee       Di    20240229T",
        "    21x4Smith     Anna  19991231T", "    2134Smith     Anna  19990231T"}) {
    SCOPED_TRACE(text);
    const auto record = Record(text);
    for (const char* expression : {"ID", "LAST+FIRST", "BORN"}) {
      SCOPED_TRACE(expression);
      const auto definition = engine::IndexKeyDefinition::FromExpression(expression, fields);
      ASSERT_TRUE(definition);
      const std::size_t length = definition->KeyLength();
      // The two ways of encoding write to separate buffers, so no result can be left over from the
      // other.
      Key key(length), sortKey(length), bothKey(length), bothSortKey(length);
      try {
        definition->Encode(record, key);
        definition->EncodeSortKey(record, sortKey);
      } catch (const engine::IndexKeyError& error) {
        try {
          definition->EncodeBothForms(record, bothKey, bothSortKey);
          FAIL() << "no error where Encode gives " << error.what();
        } catch (const engine::IndexKeyError& both) {
          EXPECT_STREQ(both.what(), error.what());
        }
        // After a refusal the buffers hold no finished key, so there is nothing to compare.
        continue;
      }
      definition->EncodeBothForms(record, bothKey, bothSortKey);
      EXPECT_EQ(bothKey, key);
      EXPECT_EQ(bothSortKey, sortKey);
    }
  }
}

// An expression that cannot be evaluated gives an empty result and no exception, so a caller must
// test the result before using it. LIVE fails for its logical type, and ID+LAST because a number
// cannot be joined.
TEST(IndexKeyDefinition, ExpressionsItCannotEvaluateGiveNothing) {
  const auto fields = TableFields();
  for (const char* expression :
       {"UPPER(LAST)", "ID+LAST", "NOSUCH", "LIVE", "LAST+", "", "DTOS(BORN)", "LAST-FIRST"}) {
    SCOPED_TRACE(expression);
    EXPECT_FALSE(engine::IndexKeyDefinition::FromExpression(expression, fields));
  }
  // The two fields make 60 + 41 = 101 bytes, one more than the 100 a dBASE character key may have.
  // Unlike a bad expression, this throws.
  EXPECT_THROW(engine::IndexKeyDefinition({{"A", 'C', 1, 60}, {"B", 'C', 61, 41}}),
               engine::MdxUnsupportedError);
}

TEST(IndexKeyDefinition, ABadValueNamesItself) {
  const auto id = engine::IndexKeyDefinition::FromExpression("ID", TableFields());
  Key key(12);
  try {
    id->Encode(Record("    21x4Smith     Anna  19991231T"), key);
    FAIL() << "no error";
  } catch (const engine::IndexKeyError& error) {
    // The message quotes the value without the blanks that pad the field.
    EXPECT_NE(std::string(error.what()).find("'21x4'"), std::string::npos) << error.what();
  }
  // The record has 3 bytes but ID reaches to byte 7. A record that is too short is reported as out
  // of range, not as a bad key value.
  EXPECT_THROW(id->Encode(Record(" 21"), key), std::out_of_range);
}

}  // namespace
