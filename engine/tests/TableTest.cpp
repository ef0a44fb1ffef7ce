/*
 * Drives the table engine through its public calls on DBF files built for each test, and checks
 * both what the calls report and which bytes end up on disk. Typically a TestTableWriter lays out
 * the records, OpenTestTable opens the file through the engine, and the test walks or edits it. An
 * edit runs BeginEdit, WriteValue, PostRecord, and StoredRecord then reads the result straight
 * from the file, so that an engine error cannot hide itself. Where a test reads the file while the
 * table is open it is skipped on Windows; elsewhere the table is closed first. The RecordWindow
 * test works one layer lower, without a cursor.
 */
#include "engine/Table.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>
#include <fstream>

#include "calls/CursorCalls.h"
#include "core/indexes/TagUpkeep.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "core/session/TableCursor.h"
#include "dbf/DbfHeader.h"
#include "dbf/RecordWindow.h"
#include "storage/FileSystem.h"
#include "support/TestTableAccess.h"
#include "support/TestTableWriter.h"
#include "util/IntegerText.h"

namespace {

using zipfixtest::EngineErrorOf;
using zipfixtest::OpenTestTable;
using zipfixtest::ReadFileBytes;
using zipfixtest::TestField;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

// A record of these fields is 41 bytes: the deletion flag at 0, ID at 1, Zip at 8 and CITY at 13.
// Tests further down cut stored records at these offsets, so a change of width here must be
// carried into them.
std::vector<TestField> StreetFields() {
  return {{"ID", 'N', 7}, {"Zip", 'N', 5}, {"CITY", 'C', 28}};
}

// Four records, the second one deleted.
TestTableWriter StreetTable() {
  // The values cover the cases the tests lean on: a Zip with its leading zero gone, a deleted
  // record (flag '*'), a city with leading spaces that must survive reading, and a record whose
  // Zip and CITY are blank.
  return TestTableWriter::Dbase4(StreetFields())
      .Add({"1", "2134", "BOSTON"})
      .Add({"2", "501", "HOLTSVILLE"}, true)
      .Add({"3", "94102", "  SAN FRANCISCO"})
      .Add({"4", "", ""});
}

// The stored bytes of a record (1-based), read from the file beside the engine.
std::string StoredRecord(const std::filesystem::path& file, std::size_t recordNumber) {
  // Reads the whole file anew at each call, so the result shows what is in the file at that moment
  // and not what the engine holds in memory.
  const auto bytes = ReadFileBytes(file);
  // Both lengths are 16-bit little-endian numbers in the header. The shift binds tighter than the
  // bitwise or, so the second byte is moved up before the two are joined: bytes 41 and 0 give 41.
  const std::size_t headerLength =
      std::to_integer<std::size_t>(bytes[8]) | std::to_integer<std::size_t>(bytes[9]) << 8;
  const std::size_t recordLength =
      std::to_integer<std::size_t>(bytes[10]) | std::to_integer<std::size_t>(bytes[11]) << 8;
  // With 41-byte records, record 2 starts 41 bytes after the header. Record numbers start at 1, so
  // passing 0 would wrap around.
  const std::size_t offset = headerLength + (recordNumber - 1) * recordLength;
  if (offset + recordLength > bytes.size())
    throw std::out_of_range("no record " + std::to_string(recordNumber));
  // The returned text begins with the deletion flag, so the first field starts at index 1.
  return {reinterpret_cast<const char*>(bytes.data()) + offset, recordLength};
}

TEST(Table, WalksEveryRecordInStoredOrderDeletedOnesIncluded) {
  TestFolder folder;
  StreetTable().WriteTo(folder / "zip.dbf");
  const auto table = OpenTestTable(folder);
  std::vector<std::string> seen;
  for (table->MoveFirst(); !table->AtEnd(); table->MoveNext()) {
    // The three lookups spell the names in different cases on purpose: the table declares "Zip"
    // and "CITY", and a lookup must ignore case.
    seen.push_back(table->FieldNamed("ID")->Text() + "|" + table->FieldNamed("ZIP")->Text() + "|" +
                   table->FieldNamed("city")->Text());
  }
  // Trailing spaces are gone from the text but the leading ones of SAN FRANCISCO stay, and blank
  // fields read as empty strings.
  EXPECT_EQ(seen, (std::vector<std::string>{"1|2134|BOSTON", "2|501|HOLTSVILLE",
                                            "3|94102|  SAN FRANCISCO", "4||"}));
  // Moving on from the end must neither throw nor leave the end.
  table->MoveNext();
  EXPECT_TRUE(table->AtEnd());
}

TEST(Table, PresentsItsFieldsInTableOrder) {
  TestFolder folder;
  StreetTable().WriteTo(folder / "zip.dbf");
  const auto table = OpenTestTable(folder);
  ASSERT_EQ(table->CountFields(), 3);
  const TField* zip = table->FieldNamed("zIP");
  // The same object must come back by name and by position. Positions count from 0, so Zip, the
  // second field, is at 1.
  EXPECT_EQ(zip, table->Fields(1));
  // The field reports its name as the table spells it, not as the caller did.
  EXPECT_EQ(zip->FieldName(), "Zip");
  EXPECT_EQ(zip->FieldPosition(), 1);
  EXPECT_NE(zip->DataType(), ftString);
  EXPECT_EQ(zip->Size(), 5);
  const TField* city = table->FieldNamed("CITY");
  EXPECT_EQ(city->DataType(), ftString);
  EXPECT_NE(dynamic_cast<const TStringField*>(city), nullptr);
  EXPECT_EQ(city->Size(), 28);
  // The message repeats the caller's spelling, so the test asks for a name in mixed case and
  // compares the whole text.
  try {
    table->FieldNamed("County");
    FAIL() << "found";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Field 'County' not found");
  }
}

TEST(Table, AnEmptyTableIsAtItsEndAtOnce) {
  TestFolder folder;
  TestTableWriter::Dbase3(StreetFields()).WriteTo(folder / "zip.dbf");
  const auto table = OpenTestTable(folder);
  // Checked before any move: opening alone must already settle that there is no record to stand
  // on.
  EXPECT_TRUE(table->AtEnd());
  table->MoveFirst();
  EXPECT_TRUE(table->AtEnd());
  table->MoveNext();
  EXPECT_TRUE(table->AtEnd());
  // With no record, both starting an edit and reading a field must fail with the same code, rather
  // than hand out an empty record.
  EXPECT_EQ(EngineErrorOf([&] { table->BeginEdit(); }).Code(), engine::kNoCurrentRecord);
  EXPECT_EQ(EngineErrorOf([&] { table->FieldNamed("Zip")->Text(); }).Code(),
            engine::kNoCurrentRecord);
}

TEST(Table, PastTheLastRecordAFailureNamesNoRecord) {
  TestFolder folder;
  StreetTable().WriteTo(folder / "zip.dbf");
  const auto table = OpenTestTable(folder);
  // The empty body is deliberate; the loop is there to leave the cursor past record 4.
  for (table->MoveFirst(); !table->AtEnd(); table->MoveNext()) {
  }
  // The text has no "Record:" line, unlike errors raised while the cursor stands on a record,
  // since there is no number to give.
  const std::string expected = "No current record.\nThe cursor is past the last record.\nTable: " +
                               (folder / "zip.dbf").string();
  EXPECT_EQ(std::string(EngineErrorOf([&] { table->BeginEdit(); }).what()), expected);
  EXPECT_EQ(std::string(EngineErrorOf([&] { table->FieldNamed("Zip")->Text(); }).what()), expected);
}

TEST(Table, ReadsFieldsAsIntegersByTheConversionRules) {
  TestFolder folder;
  // Zip is a character field so that it can hold text no number field would take, and N has
  // decimals so that its text can fail to be an integer.
  TestTableWriter::Dbase3({{"Zip", 'C', 6}, {"N", 'N', 7, 2}})
      .Add({"  501", "  1.50"})
      .Add({"", "*******"})
      .Add({"5 1", "-3"})
      .WriteTo(folder / "zip.dbf");
  const auto table = OpenTestTable(folder);
  TField* zip = table->FieldNamed("Zip");
  TField* number = table->FieldNamed("N");
  table->MoveFirst();
  // Leading spaces do not stop the conversion.
  EXPECT_EQ(zip->ReadAsInteger(), 501);
  EXPECT_EQ(number->Text(), "1.50");
  try {
    // A fraction is refused, not rounded or cut to 1.
    number->ReadAsInteger();
    FAIL() << "converted";
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'1.50' is not a valid integer value");
  }
  table->MoveNext();
  EXPECT_EQ(number->Text(), "");  // an overflowed number reads as blank
  try {
    // A blank field is an error for ReadAsInteger and does not count as 0, so callers must handle
    // EConvertError or look at Text first.
    zip->ReadAsInteger();
    FAIL() << "converted";
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'' is not a valid integer value");
  }
  table->MoveNext();
  EXPECT_EQ(number->ReadAsInteger(), -3);
  // A space between digits is refused; the value must not be read as 51 or stop at 5.
  EXPECT_THROW(zip->ReadAsInteger(), EConvertError);
}

// Stored forms of a field width characters wide: values placed left, right and in between among
// spaces, and fields of nothing but spaces, stars or NULs.
std::vector<std::string> StoredForms(std::size_t width) {
  // Besides plain digits there are near misses: 2147483648 is one more than a 32-bit signed
  // integer holds, and signs, hex prefixes, an inner space, a tab and a NUL must not pass for
  // digits. The last value is given its length, because a plain literal would end at its NUL.
  const std::string values[] = {"2134",
                                "0",
                                "00000",
                                "7",
                                "94102",
                                "12345678",
                                "123456789",
                                "1234567890",
                                "2147483648",
                                "1 2",
                                "0x1F",
                                "$ff",
                                "-42",
                                "+7",
                                "1.5",
                                "\t21",
                                std::string("21\0", 3)};
  // These three come first and exist for every width, so the result is never empty and can be used
  // as a divisor in the caller's modulo.
  std::vector<std::string> forms{std::string(width, ' '), std::string(width, '*'),
                                 std::string(width, '\0')};
  for (const std::string& value : values) {
    // Without this check the subtraction below would wrap around. At width 5, for example,
    // 12345678 is left out.
    if (value.size() > width)
      continue;
    const std::size_t room = width - value.size();
    // For "7" in width 5 the room is 4, which gives 0, 2 or 4 spaces in front. A value that fills
    // the field gives the same form three times, which does no harm.
    for (const std::size_t before : {std::size_t{0}, room / 2, room})
      forms.push_back(std::string(before, ' ') + value + std::string(room - before, ' '));
  }
  return forms;
}

TEST(Table, ReadsPlainDigitsAsTheGeneralRulesDo) {
  // Plain digits are read by a shorter way than the rest; every stored form must read as the
  // general rules read the field's text, in character and number fields, wide and narrow, at the
  // start and at the end of records shorter and longer than eight bytes.
  const std::vector<TestField> layouts[] = {
      {{"C", 'C', 5}},
      {{"C", 'C', 8}, {"N", 'N', 5}},
      {{"N", 'N', 5}, {"C", 'C', 12}},
      {{"C", 'C', 10}, {"N", 'N', 10}},
  };
  for (const std::vector<TestField>& layout : layouts) {
    std::vector<std::vector<std::string>> forms;
    std::size_t records = 0;
    for (const TestField& field : layout) {
      forms.push_back(StoredForms(static_cast<std::size_t>(field.length)));
      // The longest list decides how many records are needed, so that every form of every field
      // occurs at least once.
      records = std::max(records, forms.back().size());
    }
    TestFolder folder;
    TestTableWriter writer = TestTableWriter::Dbase3(layout);
    for (std::size_t r = 0; r < records; ++r) {
      std::string stored;
      // Shorter lists start over. With a C field of 8 there are 45 forms and with an N field of 5
      // there are 42, so the 43rd record uses the first number form again. The expectations below
      // must use the same modulo to name the right form.
      for (const auto& fieldForms : forms)
        stored += fieldForms[r % fieldForms.size()];
      // AddStored takes the field bytes as they are; Add would not do here, as the placing of the
      // spaces is what is being tested.
      writer.AddStored(stored);
    }
    writer.WriteTo(folder / "zip.dbf");
    const auto table = OpenTestTable(folder);
    std::size_t r = 0;
    for (table->MoveFirst(); !table->AtEnd(); table->MoveNext(), ++r) {
      for (std::size_t f = 0; f < layout.size(); ++f) {
        TField* field = table->Fields(static_cast<int>(f));
        const std::string text = field->Text();
        // The expected result comes from the general parser on the field's own text, so no table
        // of answers has to be kept beside the forms.
        const auto expected = engine::ParseInteger(text);
        // On a failure this names the field, its width and the raw form, which the trimmed text
        // alone would not show.
        SCOPED_TRACE(layout[f].name + std::to_string(layout[f].length) + " '" +
                     forms[f][r % forms[f].size()] + "'");
        try {
          const std::int32_t value = field->ReadAsInteger();
          // An empty optional never equals a value, so a read that succeeds where the general
          // parser refuses fails here; the catch below covers the opposite disagreement.
          EXPECT_EQ(expected, value);
        } catch (const EConvertError& error) {
          EXPECT_EQ(expected, std::nullopt);
          // Compared as C strings, as a message shows: a stored NUL ends it.
          EXPECT_STREQ(error.what(), ("'" + text + "' is not a valid integer value").c_str());
        }
      }
    }
    // Guards against a walk that ends early, which would otherwise pass with forms left unread.
    EXPECT_EQ(r, records);
  }
}

TEST(Table, PostWritesTheRecordAtOnceAndTheCursorStaysOnIt) {
#ifdef _WIN32
  GTEST_SKIP() << "Reads the table while this program holds it; on Windows that hold keeps every "
                  "other reader out (WindowsSharingTest)";
#endif
  TestFolder folder;
  // An old date is put in the header so that the later check can tell that the post replaced it.
  StreetTable().LastUpdate(99, 1, 1).WriteTo(folder / "zip.dbf");
  const std::filesystem::path file = folder / "zip.dbf";
  const auto table = OpenTestTable(folder);
  TField* city = table->FieldNamed("CITY");
  table->MoveFirst();
  table->MoveNext();
  // The edit is on record 2, the deleted one, so the test also shows that a post leaves the '*'
  // flag as it was.
  table->BeginEdit();
  city->WriteValue("A NAME LONGER THAN TWENTY-EIGHT CHARACTERS");
  // Until the post, a written value lives in the engine alone: the file still has the old city, 10
  // letters and 18 spaces to fill the 28.
  EXPECT_EQ(StoredRecord(file, 2).substr(13), std::string("HOLTSVILLE") + std::string(18, ' '));
  table->PostRecord();
  // Another reader of the file sees the record while the table is still open.
  EXPECT_EQ(StoredRecord(file, 2), "*      2  501A NAME LONGER THAN TWENTY-EI");
  // The text was cut to the field's 28 characters without an error. Number fields differ: they
  // refuse what does not fit.
  EXPECT_EQ(city->Text(), "A NAME LONGER THAN TWENTY-EI");
  EXPECT_EQ(table->FieldNamed("ID")->Text(), "2");
  // The date of last update is today's, set by the first change.
  const auto today = engine::TodayAsHeaderDate();
  const auto bytes = ReadFileBytes(file);
  // Header bytes 1 to 3 hold year, month and day, in the order in which TodayAsHeaderDate gives
  // them.
  EXPECT_EQ(std::to_integer<int>(bytes[1]), today[0]);
  EXPECT_EQ(std::to_integer<int>(bytes[2]), today[1]);
  EXPECT_EQ(std::to_integer<int>(bytes[3]), today[2]);
  table->CloseTable();
  // Closing must not write the record again or undo the post.
  EXPECT_EQ(StoredRecord(file, 2), "*      2  501A NAME LONGER THAN TWENTY-EI");
}

TEST(Table, CloseDropsAnEditNotPostedAndMovingPostsIt) {
#ifdef _WIN32
  GTEST_SKIP() << "Reads the table while this program holds it; on Windows that hold keeps every "
                  "other reader out (WindowsSharingTest)";
#endif
  TestFolder folder;
  StreetTable().WriteTo(folder / "zip.dbf");
  const std::filesystem::path file = folder / "zip.dbf";
  const auto original = ReadFileBytes(file);
  auto table = OpenTestTable(folder);
  table->MoveFirst();
  table->BeginEdit();
  table->FieldNamed("CITY")->WriteValue("DROPPED");
  table->CloseTable();
  EXPECT_FALSE(table->Active());
  // The whole file is compared, so an edit that was begun and dropped must not even touch the date
  // in the header.
  EXPECT_EQ(ReadFileBytes(file), original);
  table->CloseTable();  // nothing on a closed table

  table->OpenTable();
  table->MoveFirst();
  table->BeginEdit();
  table->FieldNamed("CITY")->WriteValue("KEPT");
  // No PostRecord here: leaving the record is what posts the pending edit, in contrast to
  // CloseTable above, which throws it away.
  table->MoveNext();
  EXPECT_EQ(StoredRecord(file, 1).substr(13, 4), "KEPT");
  // The cursor has moved as well, so the field now shows record 2 and not the value just written.
  EXPECT_EQ(table->FieldNamed("CITY")->Text(), "HOLTSVILLE");
}

TEST(Table, WritingNeedsAnEdit) {
  TestFolder folder;
  StreetTable().WriteTo(folder / "zip.dbf");
  const auto table = OpenTestTable(folder);
  table->MoveFirst();
  // The refusal comes from the missing BeginEdit; the value itself would fit.
  EXPECT_THROW(table->FieldNamed("CITY")->WriteValue("X"), EDatabaseError);
  table->PostRecord();  // nothing pending: nothing written
  EXPECT_EQ(table->FieldNamed("CITY")->Text(), "BOSTON");
}

TEST(Table, SettingsCannotChangeWhileOpen) {
  TestFolder folder;
  StreetTable().WriteTo(folder / "zip.dbf");
  const auto table = OpenTestTable(folder);
  EXPECT_THROW(table->SetDatabaseName("/elsewhere"), EDatabaseError);
  EXPECT_THROW(table->SetTableName("other.dbf"), EDatabaseError);
  // The table was opened exclusively, so false would be a real change.
  EXPECT_THROW(table->SetExclusive(false), EDatabaseError);
  // The file was written as zip.dbf: opening finds it whatever the case, while the property keeps
  // the name that was set.
  EXPECT_EQ(table->TableName(), "Zip.dbf");
  EXPECT_TRUE(table->Exclusive());
  table->CloseTable();
  table->SetExclusive(false);
  EXPECT_FALSE(table->Exclusive());
  // On a closed table moving is an error, yet AtEnd answers true without throwing, so a loop that
  // tests AtEnd first does not run its body.
  EXPECT_THROW(table->MoveFirst(), EDatabaseError);
  EXPECT_TRUE(table->AtEnd());
  EXPECT_EQ(table->CursorHandle(), EngineCursor::None);
}

struct NumberWriteCase {
  const char* text;
  // Otherwise the full field with its padding, so its length is the width of the field.
  const char* stored;  // nullptr: refused
};

TEST(Table, WritesNumbersRightAlignedOrRefusesThem) {
#ifdef _WIN32
  GTEST_SKIP() << "Reads the table while this program holds it; on Windows that hold keeps every "
                  "other reader out (WindowsSharingTest)";
#endif
  TestFolder folder;
  TestTableWriter::Dbase3({{"Zip", 'N', 5}, {"AMOUNT", 'N', 8, 2}})
      .Add({"2134", "1.00"})
      .WriteTo(folder / "zip.dbf");
  const auto table = OpenTestTable(folder);
  // Values are put into their shortest form before the width is judged: 02134 becomes 2134, -0
  // becomes 0, and 7.000 fits a field without decimals since its fraction is zero. 1.5 would lose
  // something and is refused, and -10000 needs six places because the sign takes one.
  const NumberWriteCase zipCases[] = {
      {"02134", " 2134"}, {"00000", "    0"},  {"94102", "94102"}, {"-0004", "   -4"},
      {" 42 ", "   42"},  {"", "     "},       {"+7", "    7"},    {"-0", "    0"},
      {"7.000", "    7"}, {"123456", nullptr}, {"-9999", "-9999"}, {"-10000", nullptr},
      {"12a", nullptr},   {"1.5", nullptr},    {".", nullptr},     {"--1", nullptr},
  };
  // The field has 8 places, 2 of them decimals. 100000 is refused because it would be stored as
  // 100000.00, which takes 9, and 12345.678 because it has a third decimal.
  const NumberWriteCase amountCases[] = {
      {"1.5", "    1.50"},      {"-0.25", "   -0.25"}, {".5", "    0.50"}, {"12345.678", nullptr},
      {"99999.99", "99999.99"}, {"100000", nullptr},   {"1,5", nullptr},
  };
  table->MoveFirst();
  table->BeginEdit();
  // Spans give the two lists, which differ in length, one type, so that a single loop can run over
  // both.
  for (const auto& [field, cases] :
       {std::pair{"Zip", std::span<const NumberWriteCase>(zipCases)},
        std::pair{"AMOUNT", std::span<const NumberWriteCase>(amountCases)}}) {
    TField* target = table->FieldNamed(field);
    for (const NumberWriteCase& c : cases) {
      // Blanking the field first keeps one case from passing on what the case before it left
      // behind.
      target->WriteValue("");
      const std::string before = target->Text();
      if (c.stored == nullptr) {
        EXPECT_THROW(target->WriteValue(c.text), EConvertError) << field << " '" << c.text << "'";
        EXPECT_EQ(target->Text(), before) << "the record keeps its value";
        // The refusal leaves the edit open, so the next case can write at once.
        continue;
      }
      target->WriteValue(c.text);
      table->PostRecord();
      const std::string record = StoredRecord(folder / "zip.dbf", 1);
      // Zip starts right after the flag at 1, and AMOUNT after Zip's five places at 6.
      EXPECT_EQ(record.substr(std::string(field) == "Zip" ? 1 : 6, std::strlen(c.stored)), c.stored)
          << field << " '" << c.text << "'";
      // The post ended the edit, and the next case needs one to write in.
      table->BeginEdit();
    }
  }
}

TEST(Table, ReadsAndWritesLevel7BinaryFields) {
  TestFolder folder;
  // The fractions used, 2.5 and -0.125, are exact in binary, so their texts can be compared
  // without rounding.
  TestTableWriter::Dbase7({{"ID", 'I', 4}, {"RATE", 'O', 8}, {"SEQ", '+', 4}, {"NAME", 'C', 4}})
      .Add({"-5", "2.5", "7", "AB"})
      .Add({"", "", "8", ""})
      .Add({"2147483647", "-0.125", "9", "CD"})
      .WriteTo(folder / "zip.dbf");
  const auto table = OpenTestTable(folder);
  TField* id = table->FieldNamed("ID");
  TField* rate = table->FieldNamed("RATE");
  EXPECT_EQ(id->DataType(), ftInteger);
  EXPECT_EQ(rate->DataType(), ftFloat);
  EXPECT_EQ(table->FieldNamed("SEQ")->DataType(), ftAutoInc);
  std::vector<std::string> seen;
  for (table->MoveFirst(); !table->AtEnd(); table->MoveNext())
    seen.push_back(id->Text() + "|" + rate->Text() + "|" + table->FieldNamed("SEQ")->Text());
  // Blank binary fields read as empty text and not as 0, and the largest 32-bit value comes back
  // whole.
  EXPECT_EQ(seen, (std::vector<std::string>{"-5|2.5|7", "||8", "2147483647|-0.125|9"}));

  table->MoveFirst();
  table->BeginEdit();
  // The $ marks hexadecimal, so $10 is stored as 16.
  id->WriteValue("$10");
  rate->WriteValue("-1e3");
  // An autoincrement field refuses to be written even within an edit. The refusal does not spoil
  // the edit, as the two values written before it are still posted below.
  EXPECT_THROW(table->FieldNamed("SEQ")->WriteValue("3"), EDatabaseError);
  table->PostRecord();
  // Reopening makes the checks read what the file holds, not the buffer in which the values were
  // written.
  table->CloseTable();
  table->OpenTable();
  table->MoveFirst();
  EXPECT_EQ(table->FieldNamed("ID")->ReadAsInteger(), 16);
  EXPECT_EQ(table->FieldNamed("RATE")->Text(), "-1000");
}

TEST(Table, FailedOpensAreEngineErrorsWithTheEnginesTexts) {
  TestFolder folder;
  auto damaged = StreetTable().Bytes();
  // This overwrites the low byte of the record length. The fields need 1 + 7 + 5 + 28 = 41 bytes,
  // so 99 contradicts them.
  damaged[10] = std::byte{99};
  zipfixtest::WriteFileBytes(folder / "damaged.dbf", damaged);
  StreetTable().WriteTo(folder / "TWIN.DBF");
  StreetTable().WriteTo(folder / "twin.dbf");

  // At this point the folder holds damaged.dbf and the twins, but nothing that matches Zip.dbf in
  // any case.
  const auto missing = EngineErrorOf([&] { OpenTestTable(folder, "Zip.dbf"); });
  EXPECT_EQ(missing.Code(), engine::kTableNotFound);
  EXPECT_EQ(std::string(missing.what()),
            "Table does not exist.\nThere is no file named 'Zip.dbf' in "
            "the folder.\nFolder: " +
                folder.Path().string());

  const auto corrupt = EngineErrorOf([&] { OpenTestTable(folder, "damaged.dbf"); });
  EXPECT_EQ(corrupt.Code(), engine::kCorruptHeader);
  EXPECT_EQ(std::string(corrupt.what()),
            "The table header is corrupt.\nThe record length in bytes 10-11 (99) does not match "
            "the fields, which need 41 bytes.\nTable: " +
                (folder / "damaged.dbf").string());

  // Two names that differ in case alone cannot both be in one folder on Windows.
#ifndef _WIN32
  const auto ambiguous = EngineErrorOf([&] { OpenTestTable(folder, "Twin.dbf"); });
  EXPECT_EQ(ambiguous.Code(), engine::kAmbiguousName);
  EXPECT_NE(std::string(ambiguous.what()).find("'TWIN.DBF' and 'twin.dbf'"), std::string::npos)
      << ambiguous.what();
#endif
}

TEST(Table, OpensAReadOnlyFileForReadingAndRefusesEveryChange) {
  TestFolder folder;
  const std::filesystem::path file = folder / "zip.dbf";
  StreetTable().WriteTo(file);
  // Must come after the writing and before the opening, since the engine finds out at opening
  // whether it can write.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  const auto original = ReadFileBytes(file);
  const auto table = OpenTestTable(folder);
  ASSERT_TRUE(table->Active());
  table->MoveFirst();
  EXPECT_EQ(table->FieldNamed("Zip")->ReadAsInteger(), 2134);
  // The refusal comes at BeginEdit, before the caller has typed anything that would be lost.
  const auto refused = EngineErrorOf([&] { table->BeginEdit(); });
  EXPECT_EQ(refused.Code(), engine::kTableReadOnly);
  EXPECT_EQ(std::string(refused.what()),
            "The table is read-only.\nThe table file cannot be written, so it is open for reading "
            "only.\nTable: " +
                file.string() + "\nRecord: 1");
  // Since no edit could begin, a direct write fails too, with the general database error.
  EXPECT_THROW(table->FieldNamed("Zip")->WriteValue("1"), EDatabaseError);
  table->CloseTable();
  EXPECT_EQ(ReadFileBytes(file), original);
}

TEST(Table, FoxProTablesOpenForReadingOnly) {
  struct FoxProCase {
    const char* what;
    TestTableWriter table;
    // Name of a file to put beside the table, or nullptr for none. ZIP.CDX is in capitals to show
    // that the companion is found in another case than zip.dbf.
    const char* companion;
  };
  const std::vector<TestField> fields = {{"Zip", 'N', 5}, {"CITY", 'C', 10}};
  const FoxProCase cases[] = {
      {"Visual FoxPro version byte", TestTableWriter::VisualFoxPro(fields), nullptr},
      {"a .cdx beside", TestTableWriter::Dbase3(fields), "ZIP.CDX"},
      {"a .fpt beside", TestTableWriter::Dbase3(fields), "zip.fpt"},
  };
  for (const FoxProCase& c : cases) {
    TestFolder folder;
    // The cases are const, so a copy of the writer takes the record.
    TestTableWriter(c.table).Add({"501", "HOLTSVILLE"}).WriteTo(folder / "zip.dbf");
    if (c.companion != nullptr)
      std::ofstream(folder / c.companion) << "companion";
    const auto original = ReadFileBytes(folder / "zip.dbf");
    const auto table = OpenTestTable(folder);
    CursorProperties properties;
    CheckEngineResult(GetCursorProperties(table->CursorHandle(), properties));
    // The last two tables have a dBASE III header; the companion file alone makes them count as
    // FoxPro.
    EXPECT_STREQ(properties.tableType, "FOXPRO") << c.what;
    table->MoveFirst();
    EXPECT_EQ(table->FieldNamed("ZIP")->ReadAsInteger(), 501) << c.what;
    EXPECT_EQ(table->FieldNamed("CITY")->Text(), "HOLTSVILLE") << c.what;
    // The code is kNotSupported and not kTableReadOnly, which stands for a file that cannot be
    // written.
    EXPECT_EQ(EngineErrorOf([&] { table->BeginEdit(); }).Code(), engine::kNotSupported) << c.what;
    table->CloseTable();
    EXPECT_EQ(ReadFileBytes(folder / "zip.dbf"), original) << c.what;
  }
}

TEST(Table, RefusesChangesToATableWithAProductionIndexItCannotKeep) {
  const std::vector<TestField> fields = {{"Zip", 'N', 5}};
  {
    TestFolder folder;
    // The header flag announces a production index, and the file put beside it is too short to be
    // one. Reading must still work, as it does not need the index.
    TestTableWriter::Dbase4(fields).ProductionIndexFlag(1).Add({"501"}).WriteTo(folder / "zip.dbf");
    std::ofstream(folder / "ZIP.MDX") << "index";
    const auto table = OpenTestTable(folder);
    table->MoveFirst();
    EXPECT_EQ(table->FieldNamed("Zip")->ReadAsInteger(), 501);
    const auto refused = EngineErrorOf([&] { table->BeginEdit(); });
    // The edit is refused outright: changing the record without its index would leave the two in
    // disagreement.
    EXPECT_EQ(refused.Code(), engine::kCorruptIndex);
    EXPECT_NE(std::string(refused.what()).find("ZIP.MDX is damaged"), std::string::npos)
        << refused.what();
  }
  {
    TestFolder folder;
    // The same flag with no index file at all; this gets a different code from a damaged one.
    TestTableWriter::Dbase4(fields).ProductionIndexFlag(1).Add({"501"}).WriteTo(folder / "zip.dbf");
    const auto table = OpenTestTable(folder);
    table->MoveFirst();
    const auto refused = EngineErrorOf([&] { table->BeginEdit(); });
    EXPECT_EQ(refused.Code(), engine::kNotSupported);
    EXPECT_NE(std::string(refused.what()).find("no .mdx file"), std::string::npos);
  }
}

// Records what each post asks of it, and refuses a Zip of 99999 as a key violation.
class RecordingMaintainer final : public engine::TagUpkeep {
 public:
  // The list belongs to the test, because the maintainer itself is handed over to the cursor and
  // the test reads the list after the table is closed.
  explicit RecordingMaintainer(std::vector<std::string>& seen) : seen_(seen) {}

  // Runs before anything is written, so throwing here stops the post with the file unchanged. Both
  // spans are whole records with the flag in front.
  void CheckPost(std::uint32_t recordNumber, std::span<const std::byte> stored,
                 std::span<const std::byte> replacement) override {
    seen_.push_back("check " + Describe(recordNumber, stored, replacement));
    // Skips the flag at 0 and compares the five characters of Zip.
    if (Text(replacement).substr(1, 5) == "99999")
      throw engine::EngineFailure(engine::kKeyViolation, "The key 99999 is taken.");
  }
  // Runs once the check has passed. The change was accepted by then, so this step has nothing to
  // refuse.
  void ApplyPost(std::uint32_t recordNumber, std::span<const std::byte> stored,
                 std::span<const std::byte> replacement) override {
    seen_.push_back("apply " + Describe(recordNumber, stored, replacement));
  }

 private:
  static std::string Text(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
  static std::string Describe(std::uint32_t recordNumber, std::span<const std::byte> stored,
                              std::span<const std::byte> replacement) {
    return std::to_string(recordNumber) + " '" + Text(stored) + "' -> '" + Text(replacement) + "'";
  }
  std::vector<std::string>& seen_;
};

TEST(Table, IndexMaintainersSeeEveryPostAndCanRefuseIt) {
  TestFolder folder;
  TestTableWriter::Dbase3({{"Zip", 'C', 5}})
      .Add({"2134"})
      .Add({"501"}, true)
      .WriteTo(folder / "zip.dbf");
  const auto table = OpenTestTable(folder);
  std::vector<std::string> seen;
  engine::CursorObject(table->CursorHandle())
      ->AddTagUpkeep(std::make_unique<RecordingMaintainer>(seen));
  TField* zip = table->FieldNamed("Zip");
  table->MoveFirst();
  table->BeginEdit();
  zip->WriteValue("02134");
  table->PostRecord();
  table->MoveNext();
  table->BeginEdit();
  zip->WriteValue("99999");
  // The engine adds its own first line and the record's place to the maintainer's sentence, as the
  // expected text below shows.
  const auto refused = EngineErrorOf([&] { table->PostRecord(); });
  EXPECT_EQ(refused.Code(), engine::kKeyViolation);
  // The record is a deleted one, which the error says.
  EXPECT_EQ(std::string(refused.what()),
            "Key violation.\nThe key 99999 is taken.\nRecord: 2 (deleted)");
  // The refused edit is still pending, and closing drops it. It also lets the file be read below
  // on Windows.
  table->CloseTable();
  // There is no "apply" for record 2, which shows that a refused check ends the post.
  EXPECT_EQ(seen, (std::vector<std::string>{"check 1 ' 2134 ' -> ' 02134'",
                                            "apply 1 ' 2134 ' -> ' 02134'",
                                            "check 2 '*501  ' -> '*99999'"}));
  EXPECT_EQ(StoredRecord(folder / "zip.dbf", 1), " 02134");
  // The file keeps the old record, flag included.
  EXPECT_EQ(StoredRecord(folder / "zip.dbf", 2), "*501  ");
}

TEST(Table, OpensTheTableThatDbase5Wrote) {
  if (!zipfixtest::Dbase5FixtureAvailable())
    FAIL() << "the dBASE 5 fixture is missing from engine/tests/fixtures";
  TestFolder folder;
  // The engine works on a copy, so the fixture stays as it is for later runs.
  zipfixtest::CopyDbase5Fixture(folder.Path());
  const auto table = OpenTestTable(folder, "testgen.dbf");
  CursorProperties properties;
  CheckEngineResult(GetCursorProperties(table->CursorHandle(), properties));
  EXPECT_STREQ(properties.tableType, "DBASE");
  // The unary plus turns a small integer type into int, so that a failure prints a number and not
  // a character.
  EXPECT_EQ(+properties.tableLevel, 4);
  EXPECT_EQ(+properties.languageDriver, 0x1B);
  ASSERT_EQ(table->CountFields(), 3);
  EXPECT_EQ(table->Fields(2)->DataType(), ftMemo);
  std::vector<std::string> seen;
  for (table->MoveFirst(); !table->AtEnd(); table->MoveNext())
    seen.push_back(table->FieldNamed("id")->Text() + " " + table->FieldNamed("name")->Text());
  EXPECT_EQ(seen, (std::vector<std::string>{"1 ALPHA", "2 BRAVO"}));
  // The one index is no primary index, as the next check shows.
  EXPECT_EQ(+properties.indexCount, 1);  // NAMETAG
  EXPECT_EQ(+properties.hasPrimaryIndex, 0);
}

TEST(Table, WalksAndRewritesATableLargerThanItsWindow) {
  TestFolder folder;
  // About 6 MB of 213-byte records: the walk and the rewrite cross several of the engine's record
  // windows, the last one partly filled.
  const int records = 30000;
  TestTableWriter writer =
      TestTableWriter::Dbase3({{"ID", 'N', 7}, {"Zip", 'N', 5}, {"CITY", 'C', 200}});
  for (int i = 0; i < records; ++i)
    writer.Add({std::to_string(i + 1), std::to_string(i), "CITY"}, i % 7 == 0);
  // A record is 1 + 7 + 5 + 200 = 213 bytes, so the data come to 6,390,000 bytes.
  writer.WriteTo(folder / "zip.dbf");
  const auto table = OpenTestTable(folder);
  TField* zip = table->FieldNamed("Zip");
  TField* id = table->FieldNamed("ID");
  int expected = 0;
  for (table->MoveFirst(); !table->AtEnd(); table->MoveNext(), ++expected) {
    // ASSERT stops at the first wrong record; once the walk is out of step, every later record
    // would fail as well.
    ASSERT_EQ(id->ReadAsInteger(), expected + 1);
    table->BeginEdit();
    // Record index i starts with Zip i and ends with i + 1, so a record changed twice or missed
    // shows up. The last becomes 30000, which still fits five places.
    zip->WriteValue(std::to_string(zip->ReadAsInteger() + 1));
    table->PostRecord();
  }
  EXPECT_EQ(expected, records);
  table->CloseTable();
  // Integer division gives about the number of records in one window. The loop checks the first
  // record, those on both sides of that border, and the last.
  const std::size_t perWindow = engine::RecordWindow::kDefaultWindowBytes / 213;
  for (std::size_t i :
       {std::size_t{0}, perWindow - 1, perWindow, static_cast<std::size_t>(records - 1)}) {
    const std::string record = StoredRecord(folder / "zip.dbf", i + 1);
    // The rewrite must keep the flag of the deleted records, every seventh from index 0.
    EXPECT_EQ(record[0], i % 7 == 0 ? '*' : ' ') << i;
    // Zip starts at 8, after the flag and the seven places of ID.
    EXPECT_EQ(std::stoul(record.substr(8, 5)), i + 1) << i;
  }
}

TEST(RecordWindow, SplitsTheFileAtAlignedSpansAndWritesThrough) {
  // Small spans, so that the windows start at every offset within a record: a record belongs to
  // the window its first byte falls in, and none is missed or read twice.
  TestFolder folder;
  TestTableWriter writer = TestTableWriter::Dbase3({{"CODE", 'C', 12}});
  const int records = 40;
  for (int i = 0; i < records; ++i)
    writer.Add({"R" + std::to_string(i)});
  writer.WriteTo(folder / "zip.dbf");
  // Builds the whole 13-byte record: flag, code and filling spaces. The longest text, " W4096-39",
  // has 9 characters, so the subtraction cannot wrap.
  const auto record = [](int i, const std::string& prefix) {
    std::string text = " " + prefix + std::to_string(i);
    return text + std::string(13 - text.size(), ' ');
  };
  const auto text = [](std::span<const std::byte> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  std::string prefix = "R";  // as the writer stored them
  // Spans of 1 and 7 bytes are smaller than a record, and 4096 holds all 40 records at once.
  for (const std::size_t windowBytes :
       {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{100}, std::size_t{4096}}) {
    SCOPED_TRACE(windowBytes);
    // Each round first expects what the previous one wrote, so data written with one span must
    // read back with another. For span 7 the old prefix is "W1-" and the new one "W7-".
    const std::string before = prefix;
    prefix = "W" + std::to_string(windowBytes) + "-";
    {
      // The file is declared before the window that works on it, so the window is destroyed first.
      // The block ends both before StoredRecord reads the file.
      const auto file =
          engine::FileSystem::System().Open(folder / "zip.dbf", engine::OpenMode::kReadWrite);
      engine::RecordWindow window(*file, writer.HeaderLength(), 13, records, windowBytes);
      // Going backwards makes each step to another window one towards the start, which a forward
      // walk never asks for.
      for (int i = records - 1; i >= 0; --i)
        ASSERT_EQ(text(window.Record(static_cast<std::uint32_t>(i))), record(i, before)) << i;
      // Every other record, forwards then back, so that windows are mapped after being read.
      for (int i = 0; i < records; i += 2) {
        const std::string changed = record(i, prefix);
        window.Write(static_cast<std::uint32_t>(i), zipfixtest::Bytes(changed));
        // A record read back through the same window must already show the change.
        EXPECT_EQ(text(window.Record(static_cast<std::uint32_t>(i))), changed) << i;
      }
      // Forwards took the even indexes, 0 to 38; backwards takes the odd ones, 39 down to 1, so
      // each record is written once in a round.
      for (int i = records - 1; i >= 0; i -= 2)
        window.Write(static_cast<std::uint32_t>(i), zipfixtest::Bytes(record(i, prefix)));
      for (int i = 0; i < records; ++i)
        EXPECT_EQ(text(window.Record(static_cast<std::uint32_t>(i))), record(i, prefix)) << i;
    }
    for (int i = 0; i < records; ++i)
      EXPECT_EQ(StoredRecord(folder / "zip.dbf", static_cast<std::size_t>(i) + 1),
                record(i, prefix))
          << i;
  }
}

// Not on Windows: it forks a child that kills itself. The crash harness kills a Windows process
// in the midst of a table change instead (KillAtRandomMoments).
#ifndef _WIN32
TEST(Table, AKilledProcessLosesNothingItPosted) {
  // Posts go into the file through a shared mapping, without a flush: a process killed before it
  // closes the table must still have put every post in the file. Several windows are crossed.
  TestFolder folder;
  const int records = 30000;
  TestTableWriter writer = TestTableWriter::Dbase3({{"Zip", 'C', 5}, {"CITY", 'C', 200}});
  for (int i = 0; i < records; ++i)
    writer.Add({std::to_string(i), "CITY"}, i % 7 == 0);
  writer.WriteTo(folder / "zip.dbf");
  // The child stops before the end, so it dies with the table open and the cursor on a record. The
  // last five keep the form in which the writer stored them.
  const int posted = records - 5;
  // The fork comes before the table is opened, so the child alone holds the table and its mapping.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Nothing may escape from the child: an exception would carry it back into the test runner, as
    // a second copy of it. Errors therefore end in _exit, which also skips the destructors of the
    // objects copied from the parent.
    try {
      const auto table = OpenTestTable(folder);
      TField* zip = table->FieldNamed("Zip");
      table->MoveFirst();
      for (int i = 0; i < posted; ++i, table->MoveNext()) {
        table->BeginEdit();
        // Five digits and the closing NUL. The values end at 29994 here, so nothing is cut.
        char code[6];
        // Pads with zeros, so that 501 is rewritten from "501  " to "00501" and a posted record
        // can be told from its old form.
        std::snprintf(code, sizeof code, "%.5d", zip->ReadAsInteger());
        zip->WriteValue(code);
        table->PostRecord();
      }
      ::kill(::getpid(), SIGKILL);
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  // Waiting first makes sure the child is gone, and with it any write, before the file is read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that met an error exits with 1 instead of dying from the signal, so its failure shows
  // here and not as puzzling file contents.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child failed";
  const auto bytes = ReadFileBytes(folder / "zip.dbf");
  // The view points into bytes, which must stay alive through the loop. The file is read once, as
  // StoredRecord would read all 6 MB again for each record.
  const std::string_view stored(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (int i = 0; i < records; ++i) {
    char code[6];
    // Posted records must have leading zeros, the others the left-aligned form of the writer.
    std::snprintf(code, sizeof code, i < posted ? "%.5d" : "%-5d", i);
    const std::size_t at =
        writer.HeaderLength() + static_cast<std::size_t>(i) * writer.RecordLength();
    ASSERT_EQ(stored.substr(at, 6), std::string(i % 7 == 0 ? "*" : " ") + code) << i;
  }
}

#endif

}  // namespace
