// Posts to a table with a production index: every tag kept consistent with the records, a
// duplicate key refused before anything is written, indexes the table arrived with kept too,
// and what the engine cannot keep refused. An index that a crash left behind is rebuilt at the
// next open.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/session/EngineResultCodes.h"
#include "engine/Table.h"
#include "mdx/MdxWriter.h"
#include "storage/FileSystem.h"
#include "support/RestructureRequests.h"
#include "support/TestTableAccess.h"
#include "support/TestTableWriter.h"

namespace {

using zipfixtest::AddIndex;
using zipfixtest::EngineErrorOf;
using zipfixtest::EngineMessage;
using zipfixtest::IndexFault;
using zipfixtest::OpenTestTable;
using zipfixtest::ReadFileBytes;
using zipfixtest::RestructureRequest;
using zipfixtest::TableRows;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

// Posts leave this marker file next to the table while its index may be behind the records. The
// name is fixed to zip.dbf, so the helper answers for that table alone.
bool MarkerExists(const TestFolder& folder) {
  return std::filesystem::exists(folder / "zip.dbf.~rebuild-index");
}

// A table of count records, indexed on ID (primary) and on CITY.
void WriteIndexedTable(const TestFolder& folder, int count) {
  // Builds the table first and then adds the two indexes through restructure requests, so the
  // index under test comes from the engine itself. It returns void because the ASSERT macros need
  // that of the function they stand in.
  TestTableWriter writer =
      TestTableWriter::Dbase4({{"ID", 'N', 7}, {"Zip", 'C', 5}, {"CITY", 'C', 20}});
  // IDs are the even numbers from 2 upwards, which leaves the odd ones free for tests to post:
  // record 1 holds 2 and record 2 holds 4. CITY repeats after 37 records, and every eleventh
  // record is deleted, so tags are also tested against deleted records.
  for (int i = 1; i <= count; ++i)
    writer.Add({std::to_string(i * 2), "00501", "CITY" + std::to_string(i % 37)}, i % 11 == 0);
  writer.WriteTo(folder / "zip.dbf");
  ASSERT_EQ(AddIndex(1).Run(folder.Path()), 0);
  RestructureRequest city = AddIndex(1);
  // The CITY tag has to accept repeated values, since records 1 and 38 both hold CITY1; a unique
  // tag could not take them. Key fields are numbered from 1, so 3 is CITY.
  city.indexDescriptors[0].primary = 0;
  city.indexDescriptors[0].unique = 0;
  city.indexDescriptors[0].keyFields[0] = 3;
  const EngineResult result = city.Run(folder.Path());
  ASSERT_EQ(result, 0) << EngineMessage(result);
}

// Rewrites keys in both tags during a full pass over the table, then closes it and compares the
// index with the records. The inner block matters: the table closes at its end, and the marker is
// expected to go only then.
TEST(IndexMaintenance, PostsKeepEveryTagConsistentWithTheRecords) {
  TestFolder folder;
  // Enough records for trees of several levels, so that posts split and empty nodes.
  WriteIndexedTable(folder, 6000);
  {
    const auto table = OpenTestTable(folder);
    TField* id = table->FieldNamed("ID");
    TField* city = table->FieldNamed("CITY");
    int n = 0;
    // The walk goes by record order, not by a tag, so changing keys under way cannot make it skip
    // or repeat a record. The count n is the record number less one.
    for (table->MoveFirst(); !table->AtEnd(); table->MoveNext(), ++n) {
      table->BeginEdit();
      if (n % 3 == 0)
        id->WriteValue(std::to_string(100000 - n));  // odd numbers are free
      // Steps of 3 and 5 give posts that change neither key, one of them or both, as n = 0 does.
      // The seven MOVED values pile many records onto the same key.
      if (n % 5 == 0)
        city->WriteValue("MOVED" + std::to_string(n % 7));
      table->PostRecord();
    }
    EXPECT_TRUE(MarkerExists(folder));  // the index may be behind while the table is open
  }
  EXPECT_FALSE(MarkerExists(folder));
  EXPECT_EQ(IndexFault(folder / "zip.dbf"), "");
  // Row 3 is record 4, visited with n = 3: its ID became 100000 - 3 = 99997, while CITY4 stayed
  // because 3 is not a multiple of 5.
  EXPECT_EQ(TableRows(folder / "zip.dbf")[3], "99997|00501|CITY4");
}

// Compares both files byte for byte around a refused post, then corrects the key and posts the
// same edit again. This shows that the refusal comes before the first write and leaves the edit
// open.
TEST(IndexMaintenance, ADuplicateKeyIsRefusedAndLeavesRecordAndIndexAsTheyWere) {
#ifdef _WIN32
  GTEST_SKIP() << "Reads the table while this program holds it; on Windows that hold keeps every "
                  "other reader out (WindowsSharingTest)";
#endif
  TestFolder folder;
  WriteIndexedTable(folder, 20);
  const auto table = OpenTestTable(folder);
  // Both copies are taken after the open and before the edit, so a difference found later can come
  // from the refused post alone.
  const std::vector<std::byte> index = ReadFileBytes(folder / "zip.mdx");
  const std::vector<std::byte> records = ReadFileBytes(folder / "zip.dbf");
  table->MoveFirst();
  table->MoveNext();
  table->BeginEdit();
  table->FieldNamed("ID")->WriteValue("2");  // the key of record 1
  table->FieldNamed("CITY")->WriteValue("ELSEWHERE");
  const EDBEngineError refused = EngineErrorOf([&] { table->PostRecord(); });
  EXPECT_EQ(refused.Code(), engine::kKeyViolation);
  EXPECT_NE(std::string(refused.what())
                .find("The key '2' is held by record 1 already, and the index tag ID allows "
                      "each key once."),
            std::string::npos)
      << refused.what();
  EXPECT_NE(std::string(refused.what()).find("Record: 2"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(folder / "zip.dbf"), records);
  EXPECT_EQ(ReadFileBytes(folder / "zip.mdx"), index);
  // The marker belongs to a post that has started to write. Its absence shows that the key was
  // checked before that point.
  EXPECT_FALSE(MarkerExists(folder));

  // The table goes on taking posts that keep to its keys.
  table->FieldNamed("ID")->WriteValue("3");
  // No second BeginEdit is needed: the refused post left the record in edit with its CITY value,
  // as ELSEWHERE in the row below shows. The key 3 is odd and therefore free.
  table->PostRecord();
  table->CloseTable();
  EXPECT_EQ(TableRows(folder / "zip.dbf")[1], "3|00501|ELSEWHERE");
  EXPECT_EQ(IndexFault(folder / "zip.dbf"), "");
}

// Covers an index that the engine did not build: one post changes a key, and the index must still
// match the records after the close. The table is opened under a lower-case name and checked under
// its upper-case one.
TEST(IndexMaintenance, TheIndexOfTheDbase5TableIsKeptThroughPosts) {
  TestFolder folder;
  zipfixtest::CopyDbase5Fixture(folder.Path());
  {
    const auto table = OpenTestTable(folder, "testgen.dbf");
    table->MoveFirst();
    table->BeginEdit();
    table->FieldNamed("NAME")->WriteValue("ZULU");
    table->PostRecord();
  }
  EXPECT_EQ(IndexFault(folder / "TESTGEN.DBF"), "");
}

// Writes an index by hand whose key is an expression rather than a plain field. Reading must still
// work, while an edit and both kinds of restructure are refused with the records left untouched.
TEST(IndexMaintenance, ATagTheEngineCannotEvaluateRefusesEveryChangeButNotReading) {
  TestFolder folder;
  TestTableWriter::Dbase4({{"ID", 'N', 7}, {"CITY", 'C', 20}})
      .ProductionIndexFlag(1)
      .Add({"1", "BOSTON"})
      .WriteTo(folder / "zip.dbf");
  // The key is as long as the CITY field, 20 bytes. The table's production index flag was set
  // above, so the open looks for this file.
  engine::MdxTagDefinition tag;
  tag.name = "UCITY";
  tag.expression = "UPPER(CITY)";
  tag.keyLength = 20;
  {
    engine::MdxWriteOptions options;
    options.tableName = "ZIP";
    engine::MdxWriter writer(engine::FileSystem::System(), folder / "zip.mdx", options, {tag});
    // Character keys are padded with spaces to the full key length. BOSTON is already in capitals,
    // so the stored key equals what UPPER(CITY) gives, and the refusal is about the expression,
    // not about a stale entry.
    std::vector<std::byte> key(20, std::byte{' '});
    std::memcpy(key.data(), "BOSTON", 6);
    writer.Add(0, key, 1);
    writer.Finish();
  }
  const std::vector<std::byte> before = ReadFileBytes(folder / "zip.dbf");
  {
    const auto table = OpenTestTable(folder);
    table->MoveFirst();
    EXPECT_EQ(table->FieldNamed("CITY")->Text(), "BOSTON");
    // The refusal is expected as soon as the edit begins, before the user has typed changes that
    // could not be posted.
    const EDBEngineError refused = EngineErrorOf([&] { table->BeginEdit(); });
    EXPECT_EQ(refused.Code(), engine::kNotSupported);
    EXPECT_NE(std::string(refused.what()).find("The index tag UCITY has the key UPPER(CITY)"),
              std::string::npos)
        << refused.what();
  }
  const RestructureRequest zipToText = zipfixtest::ZipToText(folder.Path(), "ID");
  EXPECT_EQ(zipToText.Run(folder.Path()), engine::kNotSupported);
  RestructureRequest index = AddIndex(1);
  EXPECT_EQ(index.Run(folder.Path()), engine::kNotSupported);
  EXPECT_EQ(ReadFileBytes(folder / "zip.dbf"), before);
}

TEST(IndexMaintenance, ChangesAreRefusedWhereTheIndexCannotBeKept) {
  // One way of opening the table and the refusal it must bring; message is a part of the error
  // text, not the whole of it.
  struct Case {
    const char* what;
    bool exclusive;
    std::filesystem::perms indexMode;
    EngineResult code;
    std::string message;
  };
  const auto readWrite = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  const Case cases[] = {
      {"a shared open", false, readWrite, engine::kNotSupported, "open it exclusively"},
      {"a read-only index", true, std::filesystem::perms::owner_read, engine::kTableReadOnly,
       "The index file cannot be written (it is read-only)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    WriteIndexedTable(folder, 3);
    // The mode changes after the indexes are built, which needs a writable file, and before the
    // open, which has to find it as it is.
    std::filesystem::permissions(folder / "zip.mdx", c.indexMode);
    const auto table = OpenTestTable(folder, "zip.dbf", c.exclusive);
    table->MoveFirst();
    EXPECT_EQ(table->FieldNamed("CITY")->Text(), "CITY1");
    const EDBEngineError refused = EngineErrorOf([&] { table->BeginEdit(); });
    EXPECT_EQ(refused.Code(), c.code);
    EXPECT_NE(std::string(refused.what()).find(c.message), std::string::npos) << refused.what();
  }
}

// Imitates the crash by hand: a new key goes straight into the first record, and the marker is
// written beside the table. Opening and closing once must then bring the index back in line.
TEST(IndexMaintenance, AnIndexLeftBehindItsRecordsIsRebuiltAtTheNextOpen) {
  TestFolder folder;
  WriteIndexedTable(folder, 50);
  // A crash after a post wrote its record but before the index took it: the record holds a key
  // the index does not, and the mark says so.
  std::vector<std::byte> table = ReadFileBytes(folder / "zip.dbf");
  // Bytes 8 and 9 of a dBASE header hold its length, low byte first; the first record starts right
  // after the header.
  const std::size_t headerLength =
      std::to_integer<std::size_t>(table[8]) | std::to_integer<std::size_t>(table[9]) << 8;
  // The 1 steps over the record's deletion flag to ID, its first field. Numbers are right-aligned,
  // so 77777 takes two leading spaces to fill the 7 bytes.
  std::memcpy(table.data() + headerLength + 1, "  77777", 7);
  zipfixtest::WriteFileBytes(folder / "zip.dbf", table);
  // Makes sure the patch really put index and record at odds; otherwise the final check would pass
  // without a rebuild.
  ASSERT_NE(IndexFault(folder / "zip.dbf"), "");
  std::ofstream(folder / "zip.dbf.~rebuild-index") << "behind";

  OpenTestTable(folder).reset();
  EXPECT_FALSE(MarkerExists(folder));
  EXPECT_EQ(IndexFault(folder / "zip.dbf"), "");
  // The record keeps 77777: the rebuild takes the records as the truth and adapts the index to
  // them.
  EXPECT_EQ(TableRows(folder / "zip.dbf")[0], "77777|00501|CITY1");
}

}  // namespace
