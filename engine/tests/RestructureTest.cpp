// Restructures through the engine call, as the field restructure routine sends them: the records
// carried over and converted, every refusal before the file is touched, and the promises about the
// file itself (permissions, links, read-only tables, tables in use).

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

#include "core/session/EngineResultCodes.h"
#include "engine/Table.h"
#include "storage/FileSystem.h"
#include "support/RestructureRequests.h"
#include "support/TestTableWriter.h"

namespace {

using zipfixtest::EngineMessage;
using zipfixtest::FieldDescriptorsOf;
using zipfixtest::FolderContents;
using zipfixtest::FolderNames;
using zipfixtest::ModifyField;
using zipfixtest::ReadFileBytes;
using zipfixtest::RestructureRequest;
using zipfixtest::TableRows;
using zipfixtest::TestField;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;
using zipfixtest::ZipToText;

// The tests below address these fields by position: 0 is ID, 1 is Zip, 2 is CITY.
std::vector<TestField> StreetFields() {
  return {{"ID", 'N', 7}, {"Zip", 'N', 7, 1}, {"CITY", 'C', 20}};
}

// Five records, the third deleted; Zip values as real tables hold them.
TestTableWriter StreetTable(TestTableWriter writer) {
  // Zip comes without decimals, with a zero decimal, in a deleted record, blank and negative. The
  // writer is taken by value, so a caller can pass a const one and keep it unfilled.
  return writer.Add({"1", "2134", "BOSTON"})
      .Add({"2", "501.0", "HOLTSVILLE"})
      .Add({"3", "94102", "SAN FRANCISCO"}, true)
      .Add({"4", "", "NOWHERE"})
      .Add({"5", "-42", "MINUS"});
}

// Rows as TableRows gives them, a leading '*' for a deleted record. The default conversion drops
// the zero decimal (501.0 becomes 501), adds no leading zeros and leaves a blank empty.
const std::vector<std::string> kStreetRowsAfterZipToText = {
    "1|2134|BOSTON", "2|501|HOLTSVILLE", "*3|94102|SAN FRANCISCO", "4||NOWHERE", "5|-42|MINUS"};

// Runs the same conversion on three file formats, whose headers and field descriptors differ, and
// expects the same rows from each.
TEST(Restructure, TurnsANumericZipIntoFiveCharacterTextAtEveryLevel) {
  const std::pair<const char*, TestTableWriter> levels[] = {
      {"dBASE III+", TestTableWriter::Dbase3(StreetFields())},
      {"dBASE IV/5", TestTableWriter::Dbase4(StreetFields())},
      {"level 7", TestTableWriter::Dbase7(StreetFields())}};
  for (const auto& [level, writer] : levels) {
    SCOPED_TRACE(level);
    TestFolder folder;
    StreetTable(writer).WriteTo(folder / "zip.dbf");
    // The first byte of the file tells its dBASE level. It is kept to show that the rebuild
    // doesn't move the table to another level.
    const std::byte version = ReadFileBytes(folder / "zip.dbf")[0];

    const EngineResult result = ZipToText(folder.Path()).Run(folder.Path());
    ASSERT_EQ(result, 0) << EngineMessage(result);
    EXPECT_EQ(TableRows(folder / "zip.dbf"), kStreetRowsAfterZipToText);
    EXPECT_EQ(ReadFileBytes(folder / "zip.dbf")[0], version);
    EXPECT_EQ(FolderContents(folder.Path()).size(), 1u);  // no leftovers beside the table

    // The table opens with its new structure at once; the repair reads the codes back.
    const std::vector<FieldDescriptor> fields = FieldDescriptorsOf(folder.Path());
    // The unary + passes a copy of the value, so the macro binds no reference to the descriptor's
    // own member.
    EXPECT_EQ(+fields[1].fieldType, kFieldTypeText);
    EXPECT_EQ(+fields[1].units1, 5);
    EXPECT_EQ(+fields[1].units2, 0);  // text has no decimals, whatever the request carried
    TTable table(nullptr);
    table.SetDatabaseName(folder.Path().string());
    // Spelled unlike the file on disk, zip.dbf, so the open also depends on the name being matched
    // without regard to case.
    table.SetTableName("Zip.dbf");
    table.OpenTable();
    table.MoveFirst();
    EXPECT_EQ(table.FieldNamed("Zip")->DataType(), ftString);
    // Zip is text now, yet still reads as a number: "2134" gives 2134.
    EXPECT_EQ(table.FieldNamed("Zip")->ReadAsInteger(), 2134);
  }
}

// The repair's own conversion: sound codes come out padded, anything else as by default, and the
// engine tells how many values were not codes, so that the repair knows whether to look further.
TEST(Restructure, WritesZeroFilledCodesWhenAskedAndCountsTheValuesThatAreNot) {
  TestFolder folder;
  StreetTable(TestTableWriter::Dbase4(StreetFields())).WriteTo(folder / "zip.dbf");
  // Kept in a variable because the second table below is converted with the same request.
  const auto toCodes = [](FieldDescriptor& d) {
    d.fieldType = kFieldTypeText;
    d.units1 = 5;
    d.conversion = kConversionZeroFilledText;
  };
  std::uint32_t otherwise = 0;
  const EngineResult result =
      ModifyField(folder.Path(), "Zip", toCodes).Run(folder.Path(), &otherwise);
  ASSERT_EQ(result, 0) << EngineMessage(result);
  // 2134 is filled up to 02134 and 501.0 to 00501, while 94102 has its five digits already. The
  // blank and -42 come out as the default conversion writes them.
  EXPECT_EQ(TableRows(folder / "zip.dbf"),
            (std::vector<std::string>{"1|02134|BOSTON", "2|00501|HOLTSVILLE",
                                      "*3|94102|SAN FRANCISCO", "4||NOWHERE", "5|-42|MINUS"}));
  EXPECT_EQ(otherwise, 2u);  // the blank and -42; the deleted record's code is one
  EXPECT_EQ(+FieldDescriptorsOf(folder.Path())[1].conversion, 0);  // reported as the default

  // Only codes: none. A restructure that converts nothing says none as well.
  TestFolder codes;
  // Zero counts as a code too, also in a deleted record.
  TestTableWriter::Dbase4(StreetFields())
      .Add({"1", "2134", "BOSTON"})
      .Add({"2", "0", "ZERO"}, true)
      .WriteTo(codes / "zip.dbf");
  // otherwise still holds 2 from the first run, so reading 0 afterwards shows that the engine sets
  // it even when there is nothing to count.
  ASSERT_EQ(ModifyField(codes.Path(), "Zip", toCodes).Run(codes.Path(), &otherwise), 0);
  EXPECT_EQ(otherwise, 0u);
  ASSERT_EQ(ModifyField(codes.Path(), "CITY", [](FieldDescriptor& d) { d.units1 = 30; })
                .Run(codes.Path(), &otherwise),
            0);
  EXPECT_EQ(otherwise, 0u);
}

TEST(Restructure, ARequestThatChangesNothingRebuildsTheTableAsItWas) {
  TestFolder folder;
  StreetTable(TestTableWriter::Dbase4(StreetFields())).WriteTo(folder / "zip.dbf");
  std::vector<std::byte> before = ReadFileBytes(folder / "zip.dbf");
  // Zip is named in the request, but its descriptor goes back exactly as it was read.
  const EngineResult result =
      ModifyField(folder.Path(), "Zip", [](FieldDescriptor&) {}).Run(folder.Path());
  ASSERT_EQ(result, 0) << EngineMessage(result);
  std::vector<std::byte> after = ReadFileBytes(folder / "zip.dbf");
  // All but the date of last update.
  std::fill_n(before.begin() + 1, 3, std::byte{0});
  std::fill_n(after.begin() + 1, 3, std::byte{0});
  // Compares the whole file, so the header, the deletion mark and the stored spelling of the
  // values count as well: 501.0 must not turn into 501 when the type stays the same.
  EXPECT_EQ(after, before);
}

TEST(Restructure, RenamesConvertsAndAddsFieldsInOneRequest) {
  TestFolder folder;
  TestTableWriter::Dbase4({{"ID", 'N', 7}, {"Zip", 'C', 5}, {"CITY", 'C', 20}, {"DUE", 'D', 8}})
      .Add({"1", "02134", "BOSTON", "20240131"})
      .Add({"2", "", "NOWHERE", ""}, true)
      .WriteTo(folder / "zip.dbf");
  // ModifyField prepares the entry for CITY, position 2. The other changes are put into the same
  // request by hand.
  RestructureRequest request = ModifyField(folder.Path(), "CITY", [](FieldDescriptor& city) {
    std::strcpy(city.name, "TOWN");
    city.units1 = 30;
  });
  request.fieldOperations[1] = kOperationModify;  // Zip, text to number
  request.fieldDescriptors[1].fieldType = kFieldTypeNumber;
  // Eight characters with two decimals leave room for five digits before the point; 2134.00 takes
  // seven.
  request.fieldDescriptors[1].units1 = 8;
  request.fieldDescriptors[1].units2 = 2;
  // The braces zero the members that are not set below.
  FieldDescriptor added{};
  std::strcpy(added.name, "ok");
  added.fieldType = kFieldTypeLogical;
  // Operations and descriptors are parallel lists, so both grow together. An added field has to
  // come after the entries for the table's own fields.
  request.fieldOperations.push_back(kOperationAdd);
  request.fieldDescriptors.push_back(added);

  const EngineResult result = request.Run(folder.Path());
  ASSERT_EQ(result, 0) << EngineMessage(result);
  // As a number 02134 loses its leading zero and gains decimals. The blank Zip stays blank, and
  // the new field is empty in both records, hence the '|' at the end of each row.
  EXPECT_EQ(TableRows(folder / "zip.dbf"),
            (std::vector<std::string>{"1|2134.00|BOSTON|20240131|", "*2||NOWHERE||"}));
  const std::vector<FieldDescriptor> fields = FieldDescriptorsOf(folder.Path());
  // An ASSERT, because the checks below index up to fields[4].
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_STREQ(fields[2].name, "TOWN");
  EXPECT_EQ(+fields[2].units1, 30);
  EXPECT_EQ(fields[1].typeLetter, 'N');
  EXPECT_STREQ(fields[4].name, "ok");
  EXPECT_EQ(fields[4].typeLetter, 'L');
}

// One way to spoil a request that would otherwise succeed, with the code and the message it must
// lead to.
struct Refusal {
  const char* what;
  std::function<void(RestructureRequest&)> change;
  EngineResult code;
  std::string message;  // a part of the engine's message
};

TEST(Restructure, RefusesWhatItCannotDoAndLeavesTheTableAsItWas) {
  // Marks the field at a position, counted from 0, as modified and applies the change to its
  // descriptor. The returned function outlives this call, so it captures both arguments by value.
  const auto field = [](std::size_t position, auto change) {
    return [position, change](RestructureRequest& request) {
      request.fieldOperations[position] = kOperationModify;
      change(request.fieldDescriptors[position]);
    };
  };
  // Appends an added field ten units long. The name is captured as a pointer, which holds because
  // the callers pass string literals.
  const auto addField = [](const char* name, std::uint16_t type, std::uint16_t subType) {
    return [=](RestructureRequest& request) {
      FieldDescriptor added{};
      std::strcpy(added.name, name);
      added.fieldType = type;
      added.subType = subType;
      added.units1 = 10;
      request.fieldOperations.push_back(kOperationAdd);
      request.fieldDescriptors.push_back(added);
    };
  };
  // Several cases sit just past a limit: text of 255, a name of 11 characters, a number 21 wide.
  // "zip" clashes with Zip because field names are compared without regard to case.
  const Refusal refusals[] = {
      {"a field dropped",
       [](RestructureRequest& r) {
         // Both lists get shorter together, so they still match each other and what is wrong is
         // the missing entry for CITY.
         r.fieldOperations.pop_back();
         r.fieldDescriptors.pop_back();
       },
       engine::kInvalidParameter, "every field of the table needs one"},
      {"an unknown code", [](RestructureRequest& r) { r.fieldOperations[0] = 2; },
       engine::kInvalidParameter, "operation code 2"},
      {"an add over a field", [](RestructureRequest& r) { r.fieldOperations[0] = kOperationAdd; },
       engine::kInvalidParameter, "added (1) only after"},
      {"a keep past the fields",
       [](RestructureRequest& r) {
         // The table has three fields, so a fourth entry that keeps a field has nothing to refer
         // to.
         r.fieldOperations.push_back(kOperationKeep);
         r.fieldDescriptors.push_back(r.fieldDescriptors[0]);
       },
       engine::kInvalidParameter, "entries add fields (1)"},
      {"text of 255",
       field(1,
             [](FieldDescriptor& d) {
               d.fieldType = kFieldTypeText;
               d.units1 = 255;
             }),
       engine::kInvalidParameter, "a text field holds 1 to 254"},
      {"a name too long", field(2, [](FieldDescriptor& d) { std::strcpy(d.name, "CITYCOUNTYX"); }),
       engine::kInvalidParameter, "longer than the 10 characters"},
      {"a name with a space", field(2, [](FieldDescriptor& d) { std::strcpy(d.name, "MY CITY"); }),
       engine::kInvalidParameter, "letters, digits and underscores"},
      {"a name taken", field(2, [](FieldDescriptor& d) { std::strcpy(d.name, "zip"); }),
       engine::kInvalidParameter, "would both be named"},
      {"a number too wide", field(1, [](FieldDescriptor& d) { d.units1 = 21; }),
       engine::kInvalidParameter, "holds 1 to 20"},
      {"a long integer below level 7",
       field(1, [](FieldDescriptor& d) { d.fieldType = kFieldTypeLong; }),
       engine::kInvalidParameter, "has none"},
      {"a conversion the engine does not make",
       field(1, [](FieldDescriptor& d) { d.fieldType = kFieldTypeDate; }), engine::kNotSupported,
       "does not convert"},
      {"a memo added", addField("NOTES", kFieldTypeBlob, kSubTypeMemo), engine::kNotSupported,
       "memo"},
      {"an unknown type", addField("WHAT", 42, 0), engine::kInvalidParameter, "field type 42"},
      {"a value too long for its new field",
       field(0,
             [](FieldDescriptor& d) {
               // Record 1 holds "1" and fits; record 2 holds "22" and doesn't. The refusal thus
               // comes from the data, after a record that could be converted.
               d.fieldType = kFieldTypeText;
               d.units1 = 1;
             }),
       engine::kInvalidFieldValue,
       "Record 2, field ID: '22' is longer than the 1 characters of the new field. The "
       "restructure was stopped; the table is unchanged."},
      {"an overflowed number", field(1, [](FieldDescriptor& d) { d.fieldType = kFieldTypeText; }),
       engine::kInvalidFieldValue, "Record 3, field Zip: '*******' is not a number"},
      {"zero-filled into a number",
       field(1, [](FieldDescriptor& d) { d.conversion = kConversionZeroFilledText; }),
       engine::kInvalidParameter, "for text fields only"},
      {"an unknown conversion",
       field(1,
             [](FieldDescriptor& d) {
               // The field is made text first, so the refusal is about the conversion number and
               // not about asking for a conversion on a number field, as in the case before.
               d.fieldType = kFieldTypeText;
               d.conversion = 2;
             }),
       engine::kInvalidParameter, "asks for the conversion 2"},
      {"another table type", [](RestructureRequest& r) { r.tableType = "dBASE"; },
       engine::kInvalidParameter, "table type 'dBASE'"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    TestFolder folder;
    // The last two records serve the refusals that depend on values. The third is given as stored,
    // 7 + 7 + 20 characters, because its Zip is full of asterisks, the mark dBASE leaves for a
    // number that didn't fit.
    TestTableWriter::Dbase4(StreetFields())
        .Add({"1", "2134", "BOSTON"})
        .Add({"22", "501", "HOLTSVILLE"})
        .AddStored("      3*******SAN FRANCISCO       ")
        .WriteTo(folder / "zip.dbf");
    const auto before = FolderContents(folder.Path());
    // No field is called "none", so this is a request that changes nothing until the refusal
    // spoils it.
    RestructureRequest request = ModifyField(folder.Path(), "none", [](FieldDescriptor&) {});
    refusal.change(request);
    const EngineResult result = request.Run(folder.Path());
    EXPECT_EQ(result, refusal.code) << EngineMessage(result);
    // Looks for a part of the message, so the wording around it can change without breaking the
    // test.
    EXPECT_NE(EngineMessage(result).find(refusal.message), std::string::npos)
        << EngineMessage(result);
    // Taken over the whole folder, so a temporary file left behind would show as well as a changed
    // table.
    EXPECT_EQ(FolderContents(folder.Path()), before);
  }
}

// Here the request is sound and the state of the files is what stands in its way.
TEST(Restructure, RefusesTablesItMayNotChangeAndTouchesNothing) {
  struct TableRefusal {
    const char* what;
    std::function<void(const TestFolder&)> prepare;
    EngineResult code;
  };
  // Declared outside the loop because the prepare functions fill them and the table has to stay
  // held until the request has run.
  std::unique_ptr<TTable> open;
  std::unique_ptr<engine::File> otherHolder;
  const TableRefusal refusals[] = {
      {"a read-only table",
       [](const TestFolder& folder) {
         std::filesystem::permissions(folder / "zip.dbf", std::filesystem::perms{0444});
       },
       engine::kTableReadOnly},
      {"a table this program has open",
       [&](const TestFolder& folder) {
         open = std::make_unique<TTable>(nullptr);
         open->SetDatabaseName(folder.Path().string());
         open->SetTableName("zip.dbf");
         open->OpenTable();
       },
       engine::kTableLocked},
      {"a table another program holds",
       [&](const TestFolder& folder) {
         // Opens the file directly and not through a TTable, so the lock on it is the one sign
         // that it is in use.
         otherHolder =
             engine::FileSystem::System().Open(folder / "zip.dbf", engine::OpenMode::kReadWrite);
         // A shared lock is enough to cause the refusal, as a restructure needs the table to
         // itself.
         ASSERT_TRUE(otherHolder->TryLock(engine::LockMode::kShared));
       },
       engine::kTableLocked},
      {"a read-only index",
       [](const TestFolder& folder) {
         // The index has to be built while its file can still be created and written; the
         // permissions change after that. The expected code differs from the one for a read-only
         // table.
         ASSERT_EQ(zipfixtest::AddIndex(1).Run(folder.Path()), 0);
         std::filesystem::permissions(folder / "zip.mdx", std::filesystem::perms{0444});
       },
       engine::kAccessDenied},
      {"a FoxPro table", [](const TestFolder& folder) { std::ofstream(folder / "ZIP.CDX") << "x"; },
       engine::kNotSupported},
      {"an index flag without an index",
       [](const TestFolder& folder) {
         // Opening for both reading and writing keeps the contents; writing alone would empty the
         // file.
         std::fstream file(folder / "zip.dbf", std::ios::in | std::ios::out | std::ios::binary);
         // Byte 28 of a dBASE header says that the table has a production index. Set to 1 here, it
         // promises a zip.mdx that the folder doesn't hold.
         file.seekp(28);
         file.put(1);
       },
       engine::kNotSupported},
  };
  for (const TableRefusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    TestFolder folder;
    StreetTable(TestTableWriter::Dbase4(StreetFields())).WriteTo(folder / "zip.dbf");
    // Made before prepare runs, while the table is still plain and free, so Run is the call that
    // meets the obstacle.
    const RestructureRequest request = ZipToText(folder.Path());
    refusal.prepare(folder);
    // Taken after prepare, which itself changes the folder in some cases, for example by adding
    // ZIP.CDX or an index.
    const auto before = FolderContents(folder.Path());
    const EngineResult result = request.Run(folder.Path());
    // Both holds end once the result is known, before the folder is read again and before it goes
    // away with this pass of the loop.
    open.reset();
    otherHolder.reset();
    EXPECT_EQ(result, refusal.code) << EngineMessage(result);
    EXPECT_EQ(FolderContents(folder.Path()), before);
  }
}

// Not on Windows: permission bits beyond read-only, and a symbolic link, which needs a privilege
// there.
#ifndef _WIN32
TEST(Restructure, KeepsThePermissionsAndRewritesALinkedTableAtItsTarget) {
  TestFolder folder;
  std::filesystem::create_directory(folder / "elsewhere");
  StreetTable(TestTableWriter::Dbase4(StreetFields())).WriteTo(folder / "elsewhere" / "real.dbf");
  ::chmod((folder / "elsewhere" / "real.dbf").c_str(), 0640);
  // A relative target is resolved from the folder of the link, so it leads to elsewhere/real.dbf
  // inside the test folder.
  std::filesystem::create_symlink("elsewhere/real.dbf", folder / "zip.dbf");

  const EngineResult result = ZipToText(folder.Path()).Run(folder.Path());
  ASSERT_EQ(result, 0) << EngineMessage(result);
  // Replacing the file at the name that was asked for would have put a regular file in place of
  // the link.
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "zip.dbf"));
  EXPECT_EQ(TableRows(folder / "elsewhere" / "real.dbf"), kStreetRowsAfterZipToText);
  struct stat status {};
  ASSERT_EQ(::stat((folder / "elsewhere" / "real.dbf").c_str(), &status), 0);
  // The mask removes the file type from st_mode. 0640 is not what a new file usually gets, so a
  // rebuilt file that didn't take over the permissions would be noticed.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  // A work file left beside the target would make it two.
  EXPECT_EQ(FolderNames(folder / "elsewhere").size(), 1u);
}
#endif

}  // namespace
