// Index adds through the engine call, as the primary index routine sends them: the tag in the
// table's production index, the table header patched in place, and every refusal before a file is
// touched.

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "core/session/EngineResultCodes.h"
#include "engine/Table.h"
#include "mdx/MdxFile.h"
#include "storage/FileSystem.h"
#include "support/MdxTestSupport.h"
#include "support/RestructureRequests.h"
#include "support/TestTableWriter.h"

namespace {

using zipfixtest::AddIndex;
using zipfixtest::EngineMessage;
using zipfixtest::FolderNames;
using zipfixtest::IndexFault;
using zipfixtest::ReadFileBytes;
using zipfixtest::RestructureRequest;
using zipfixtest::TestField;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

// The tests below name these fields by their number, counted from 1: key field 1 is ID, 2 is Zip
// and 3 is CITY. Moving a field would change which tag a request makes and which refusal it meets.
std::vector<TestField> RepairedFields() {
  return {{"ID", 'N', 7}, {"Zip", 'C', 5}, {"CITY", 'C', 20}};
}

// The four IDs differ, so a primary index over field 1 can be built, while Zip holds 02134 in
// records 1 and 4. Record 3 is marked deleted and the IDs are out of order, so an index that
// merely follows the records, or drops deleted ones, would not match the table.
TestTableWriter RepairedTable(TestTableWriter writer) {
  return writer.Add({"3", "02134", "BOSTON"})
      .Add({"1", "00501", "HOLTSVILLE"})
      .Add({"2", "94102", "SAN FRANCISCO"}, true)
      .Add({"4", "02134", "CAMBRIDGE"});
}

// An index request over the given key fields, changed as a case needs.
RestructureRequest IndexRequest(const std::function<void(IndexDescriptor&)>& change) {
  // Starts from the request for a primary index over the first field, which the engine accepts on
  // a fresh table, so what a case's change alters is the one departure from a valid request.
  RestructureRequest request = AddIndex(1);
  change(request.indexDescriptors[0]);
  return request;
}

// Clears unique along with primary, so the new tag accepts repeated keys. The number of key fields
// stays as the request had it, and only the first is replaced. The tag name must fit the
// descriptor's fixed array with its terminating zero, since strcpy does not check.
void NotPrimary(IndexDescriptor& index, const char* tagName, std::uint16_t keyField) {
  index.primary = 0;
  index.unique = 0;
  std::strcpy(index.tagName, tagName);
  index.keyFields[0] = keyField;
}

// Gives one line per tag in the order the index file lists them, such as "ID ID unique primary",
// where the first word is the tag name and the second its key expression. The version is added
// last, so a single comparison of the whole vector covers tag count, order, flags and file
// version.
std::vector<std::string> TagSummaries(const std::filesystem::path& mdx) {
  // Declared before the index that is built on it, so the file is closed only after the index
  // object is gone.
  const auto file = engine::FileSystem::System().Open(mdx, engine::OpenMode::kReadOnly);
  const engine::MdxFile index(*file);
  std::vector<std::string> tags;
  for (const engine::MdxTag& tag : index.Tags())
    tags.push_back(tag.name + " " + tag.expression + (tag.unique ? " unique" : "") +
                   (tag.distinct ? " distinct" : "") + (tag.primary ? " primary" : ""));
  tags.push_back("version " + std::to_string(static_cast<int>(index.Version())));
  return tags;
}

// Which file the path names: the same number means the file was changed in place, not copied.
#ifdef _WIN32
std::uint64_t InodeOf(const std::filesystem::path& path) {
  // Asks only for the attributes and shares reading, writing and deleting, so the query does not
  // shut out other users of the file.
  const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION information{};
  ::GetFileInformationByHandle(file, &information);
  ::CloseHandle(file);
  // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
  // undefined. A high part of 1 and a low part of 5 give 0x100000005.
  return (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
}
#else
ino_t InodeOf(const std::filesystem::path& path) {
  // The word struct is needed here, since the function stat hides the type of the same name.
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_ino;
}
#endif

// Runs the same request against three table levels. The levels differ in where the header keeps
// the field's flag, in the index version, and in the tag being "distinct" rather than "unique" at
// level 7.
TEST(IndexCreation, AddsAPrimaryIndexOverTheFirstFieldWithoutCopyingTheTable) {
  struct LevelCase {
    const char* what;
    TestTableWriter writer;
    std::size_t indexFlagAt;  // the ID field's index flag in the header
    std::vector<std::string> tags;
  };
  // The flag offsets are the start of the first field descriptor plus the flag's place inside it:
  // 32 + 31 = 63 for the two older layouts, 68 + 37 = 105 for level 7. ID must stay the first
  // field for them to hold.
  const LevelCase levels[] = {
      {"dBASE III+",
       TestTableWriter::Dbase3(RepairedFields()),
       32 + 31,
       {"ID ID unique primary", "version 2"}},
      {"dBASE IV/5",
       TestTableWriter::Dbase4(RepairedFields()),
       32 + 31,
       {"ID ID unique primary", "version 2"}},
      {"level 7",
       TestTableWriter::Dbase7(RepairedFields()),
       68 + 37,
       {"ID ID distinct primary", "version 3"}},
  };
  for (const LevelCase& level : levels) {
    SCOPED_TRACE(level.what);
    TestFolder folder;
    RepairedTable(level.writer).WriteTo(folder / "zip.dbf");
    const std::vector<std::byte> before = ReadFileBytes(folder / "zip.dbf");
    // Taken before the request runs, because a replaced file would have the same name and could
    // have the same bytes, but not the same number.
    const auto inode = InodeOf(folder / "zip.dbf");

    const EngineResult result = AddIndex(1).Run(folder.Path());
    ASSERT_EQ(result, 0) << EngineMessage(result);
    const std::vector<std::byte> after = ReadFileBytes(folder / "zip.dbf");
    EXPECT_EQ(InodeOf(folder / "zip.dbf"), inode);
    EXPECT_EQ(after[0], before[0]);  // the table keeps its level
    // Byte 28 of the header is the flag that says the table has a production index.
    EXPECT_EQ(after[28], std::byte{1});
    EXPECT_EQ(after[level.indexFlagAt], std::byte{1});
    // The header length is stored low byte first in bytes 8 and 9, so 0x81 0x00 is 129. It comes
    // from the bytes read before the change, so the check does not depend on what the engine
    // wrote.
    const std::size_t headerLength =
        std::to_integer<std::size_t>(before[8]) | std::to_integer<std::size_t>(before[9]) << 8;
    // With both end positions given, std::equal also compares lengths, so a record area that grew
    // or shrank fails too. The header is left out because its flags are meant to change.
    EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(headerLength), before.end(),
                           after.begin() + static_cast<long>(headerLength), after.end()));
    EXPECT_EQ(TagSummaries(folder / "zip.mdx"), level.tags);
    EXPECT_EQ(IndexFault(folder / "zip.dbf"), "");

    // Opens the result through the table class as well, which shows that the engine itself
    // recognises the index it added. The name is given as Zip.dbf while the file is zip.dbf.
    TTable table(nullptr);
    table.SetDatabaseName(folder.Path().string());
    table.SetTableName("Zip.dbf");
    table.SetExclusive(true);
    table.OpenTable();
    CursorProperties properties;
    CheckEngineResult(GetCursorProperties(table.CursorHandle(), properties));
    // The unary plus promotes a small integer type to int, so a failure prints a number and not a
    // character.
    EXPECT_EQ(+properties.indexCount, 1);
    EXPECT_EQ(+properties.hasPrimaryIndex, kEngineTrue);
  }
}

// SMITH occurs twice and JOHN occurs twice, but no pair of names repeats. The primary index can
// therefore be built only if both fields go into the key. The tag takes its name from the first
// key field.
TEST(IndexCreation, KeysOverSeveralTextFieldsJoinThem) {
  TestFolder folder;
  TestTableWriter::Dbase4({{"LAST", 'C', 10}, {"FIRST", 'C', 8}, {"AGE", 'N', 3}})
      .Add({"SMITH", "JOHN", "40"})
      .Add({"SMITH", "ANNA", "41"})
      .Add({"JONES", "JOHN", "42"})
      .WriteTo(folder / "ZIP.DBF");
  const EngineResult result = AddIndex(2).Run(folder.Path());
  ASSERT_EQ(result, 0) << EngineMessage(result);
  // A table whose extension is upper case gets an index to match.
  EXPECT_EQ(TagSummaries(folder / "ZIP.MDX"),
            (std::vector<std::string>{"LAST LAST+FIRST unique primary", "version 2"}));
  EXPECT_EQ(IndexFault(folder / "ZIP.DBF"), "");
}

// The second record has a blank date. It must be accepted as a key, and as only one record is
// blank the primary index still finds no repeat.
TEST(IndexCreation, ADateFieldGivesADateKey) {
  TestFolder folder;
  TestTableWriter::Dbase4({{"DUE", 'D', 8}, {"CITY", 'C', 20}})
      .Add({"20240131", "BOSTON"})
      .Add({"", "NOWHERE"})
      .Add({"19991231", "HOLTSVILLE"})
      .WriteTo(folder / "zip.dbf");
  const EngineResult result = AddIndex(1).Run(folder.Path());
  ASSERT_EQ(result, 0) << EngineMessage(result);
  const auto file =
      engine::FileSystem::System().Open(folder / "zip.mdx", engine::OpenMode::kReadOnly);
  const engine::MdxFile index(*file);
  ASSERT_EQ(index.Tags().size(), 1u);
  // The letter is checked on its own because the tag summaries do not show the key type.
  EXPECT_EQ(index.Tags()[0].keyTypeLetter, 'D');
  EXPECT_EQ(IndexFault(folder / "zip.dbf"), "");
}

// The first request creates the production index without a primary tag, so the second has to add
// to an existing file. TOWN is named apart from its field CITY, and it must still come first with
// its flags unchanged after ID joins it.
TEST(IndexCreation, ANewTagJoinsTheTagsTheTableHas) {
  TestFolder folder;
  RepairedTable(TestTableWriter::Dbase4(RepairedFields())).WriteTo(folder / "zip.dbf");
  const EngineResult city =
      IndexRequest([](IndexDescriptor& index) { NotPrimary(index, "TOWN", 3); }).Run(folder.Path());
  ASSERT_EQ(city, 0) << EngineMessage(city);
  const EngineResult primary = AddIndex(1).Run(folder.Path());
  ASSERT_EQ(primary, 0) << EngineMessage(primary);
  EXPECT_EQ(TagSummaries(folder / "zip.mdx"),
            (std::vector<std::string>{"TOWN CITY", "ID ID unique primary", "version 2"}));
  EXPECT_EQ(IndexFault(folder / "zip.dbf"), "");
}

// One request that must be refused. The change is applied to an otherwise valid primary index
// request over field 1, and both the code and a fragment of the message are compared, since many
// cases share a code.
struct IndexRefusal {
  const char* what;
  std::function<void(IndexDescriptor&)> change;
  EngineResult code;
  std::string message;  // a part of the engine's message
};

TEST(IndexCreation, RefusesWhatItCannotDoAndLeavesTheTableAsItWas) {
  // Most cases leave the request primary and aimed at the ID field, which the table has indexed by
  // then. They still expect their own message, so faults in the request itself must be reported
  // before a clash with the existing index. Malformed values give kInvalidParameter; well-formed
  // requests for something the engine does not do give kNotSupported.
  const IndexRefusal refusals[] = {
      {"a primary index already",
       [](IndexDescriptor& i) {
         // Another tag name and another field leave the second primary index as the only ground
         // for refusal.
         std::strcpy(i.tagName, "TOWN");
         i.keyFields[0] = 3;
       },
       engine::kInvalidParameter, "has a primary index already: the index tag ID"},
      {"a tag name taken",
       [](IndexDescriptor& i) {
         // Primary is cleared so that the existing primary index cannot be the reason. The
         // lower-case name shows that tag names are compared without regard to case.
         i.primary = 0;
         std::strcpy(i.tagName, "id");
       },
       engine::kInvalidParameter, "a tag named ID already"},
      {"descending", [](IndexDescriptor& i) { i.descending = kEngineTrue; }, engine::kNotSupported,
       "descending"},
      {"an expression", [](IndexDescriptor& i) { i.expression = kEngineTrue; },
       engine::kNotSupported, "key expression"},
      {"a filter", [](IndexDescriptor& i) { std::strcpy(i.filterExpression, "ID>1"); },
       engine::kNotSupported, "FOR condition"},
      {"not maintained", [](IndexDescriptor& i) { i.maintained = 0; }, engine::kNotSupported,
       "not maintained"},
      {"case-insensitive", [](IndexDescriptor& i) { i.caseInsensitive = kEngineTrue; },
       engine::kNotSupported, "case-insensitive"},
      {"another index file", [](IndexDescriptor& i) { std::strcpy(i.indexName, "other.ndx"); },
       engine::kNotSupported, "production index"},
      {"no key fields", [](IndexDescriptor& i) { i.keyFieldCount = 0; }, engine::kInvalidParameter,
       "1 to 16 key fields"},
      {"more key fields than fields", [](IndexDescriptor& i) { i.keyFieldCount = 4; },
       engine::kInvalidParameter, "but the table has 3"},
      {"a key field out of range", [](IndexDescriptor& i) { i.keyFields[0] = 9; },
       engine::kInvalidParameter, "fields 1 to 3"},
      {"an entry past the key fields", [](IndexDescriptor& i) { i.keyFields[5] = 1; },
       engine::kInvalidParameter, "must be 0"},
      {"a flag that is not a boolean", [](IndexDescriptor& i) { i.unique = 1; },
       engine::kInvalidParameter, "a flag is 0 (false) or 65535 (true)"},
      {"a compound key over a number",
       [](IndexDescriptor& i) {
         // The key becomes ID and Zip, and ID is numeric. A number is accepted as a single key
         // field but not in a joined key.
         i.keyFieldCount = 2;
         i.keyFields[1] = 2;
       },
       engine::kNotSupported, "character fields only"},
  };
  for (const IndexRefusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    TestFolder folder;
    RepairedTable(TestTableWriter::Dbase4(RepairedFields())).WriteTo(folder / "zip.dbf");
    // Gives each case a fresh table that already has its primary index ID, which the first two
    // cases need in order to be refused.
    ASSERT_EQ(AddIndex(1).Run(folder.Path()), 0);
    std::map<std::string, std::vector<std::byte>> before;
    for (const char* name : {"zip.dbf", "zip.mdx"})
      before[name] = ReadFileBytes(folder / name);

    const EngineResult result = IndexRequest(refusal.change).Run(folder.Path());
    EXPECT_EQ(result, refusal.code) << EngineMessage(result);
    EXPECT_NE(EngineMessage(result).find(refusal.message), std::string::npos)
        << EngineMessage(result);
    for (const auto& [name, bytes] : before)
      EXPECT_EQ(ReadFileBytes(folder / name), bytes) << name;
    // Exactly the table and its index remain, so a refusal may leave no temporary or extra file
    // behind.
    EXPECT_EQ(FolderNames(folder.Path()).size(), 2u);
  }
}

// The only tag of a dBASE IV/5 table that refuses repeated keys is its primary index, so the
// refusal is that of a primary index over Zip; a deleted record among the two is named so.
TEST(IndexCreation, APrimaryIndexOverARepeatedKeyIsRefusedAndLeavesTheTableAsItWas) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "the second record deleted" : "neither record deleted");
    TestFolder folder;
    TestTableWriter::Dbase4(RepairedFields())
        .Add({"3", "02134", "BOSTON"})
        .Add({"1", "00501", "HOLTSVILLE"})
        .Add({"2", "94102", "SAN FRANCISCO"}, true)
        .Add({"4", "02134", "CAMBRIDGE"}, deleted)
        .WriteTo(folder / "zip.dbf");
    const std::vector<std::byte> before = ReadFileBytes(folder / "zip.dbf");
    // Only the key field is changed, to Zip, yet the message expected below names the tag ZIP: the
    // name follows the field, in upper case.
    const EngineResult result =
        IndexRequest([](IndexDescriptor& i) { i.keyFields[0] = 2; }).Run(folder.Path());
    EXPECT_EQ(result, engine::kKeyViolation);
    EXPECT_NE(EngineMessage(result).find(
                  std::string("Records 1 and 4") + (deleted ? " (deleted)" : "") +
                  " have the same key '02134', which the index tag ZIP allows only once"),
              std::string::npos)
        << EngineMessage(result);
    EXPECT_EQ(ReadFileBytes(folder / "zip.dbf"), before);
    // Only the table is left, so an index file begun before the repeat was found must be gone.
    EXPECT_EQ(FolderNames(folder.Path()).size(), 1u);
  }
}

// Keys are made a block of records at a time, tag by tag; the value refused is still the one a
// record at a time meets first: the lowest record, and of its tags the first (the table's own
// tags come before the new one). Records 3 and 4 hold an AMT and an ID that cannot be keys.
TEST(IndexCreation, AValueThatCannotBeAKeyIsToldForTheFirstRecordAndTagThatHoldIt) {
  struct Case {
    const char* what;
    const char* badAmountRecord;  // the record whose AMT is no number, "" for none
    const char* expected;
  };
  // In the first case the AMT tag fails at record 4 and the ID tag at record 3, so the engine must
  // go on to ID after AMT has failed and report '1x'. In the second case record 3 holds both bad
  // values, and AMT wins because its tag was there first.
  const Case cases[] = {
      {"the new tag's field first", "4", "Record 3: '1x' cannot be an index key"},
      {"the table's tag's field first", "3", "Record 3: '2y' cannot be an index key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    TestTableWriter table =
        TestTableWriter::Dbase4({{"ID", 'N', 7}, {"AMT", 'N', 5}, {"CITY", 'C', 10}});
    // The header has to announce the production index that is written by hand below.
    table.ProductionIndexFlag(1);
    std::vector<zipfixtest::Entry> amounts;
    for (std::uint32_t record = 1; record <= 5; ++record) {
      const std::string number = std::to_string(record);
      const bool badAmount = number == c.badAmountRecord;
      table.Add({record == 3 ? "1x" : number.c_str(), badAmount ? "2y" : "10", "BOSTON"});
      // Every entry holds the key 10, even for the record whose AMT is bad, so '2y' can be found
      // only by reading the table's records again.
      amounts.emplace_back(zipfixtest::NumericKey("10"), record);
    }
    table.WriteTo(folder / "zip.dbf");
    zipfixtest::WriteIndex(folder / "zip.mdx",
                           {zipfixtest::TagOf("AMT", "AMT", engine::IndexKeyType::kNumeric, 12)},
                           {amounts}, zipfixtest::OptionsFor("ZIP"));
    const auto before = ReadFileBytes(folder / "zip.dbf");

    const EngineResult result = AddIndex(1).Run(folder.Path());
    EXPECT_EQ(result, engine::kInvalidFieldValue) << EngineMessage(result);
    EXPECT_NE(EngineMessage(result).find(c.expected), std::string::npos) << EngineMessage(result);
    EXPECT_EQ(ReadFileBytes(folder / "zip.dbf"), before);
  }
}

TEST(IndexCreation, RefusesRequestsForMoreThanOneIndexOrOtherOperations) {
  TestFolder folder;
  RepairedTable(TestTableWriter::Dbase4(RepairedFields())).WriteTo(folder / "zip.dbf");
  const std::vector<std::byte> before = ReadFileBytes(folder / "zip.dbf");
  RestructureRequest two = AddIndex(1);
  // Operations and descriptors are parallel lists, so both grow together; otherwise the request
  // could be refused for a mismatch and not for asking for two indexes.
  two.indexOperations.push_back(kOperationAdd);
  two.indexDescriptors.push_back(two.indexDescriptors[0]);
  EXPECT_EQ(two.Run(folder.Path()), engine::kNotSupported);
  RestructureRequest modify = AddIndex(1);
  modify.indexOperations[0] = kOperationModify;
  EXPECT_EQ(modify.Run(folder.Path()), engine::kNotSupported);
  EXPECT_EQ(ReadFileBytes(folder / "zip.dbf"), before);
  EXPECT_FALSE(std::filesystem::exists(folder / "zip.mdx"));
}

}  // namespace
