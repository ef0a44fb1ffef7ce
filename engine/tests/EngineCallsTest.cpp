/*
 * Exercises the engine's direct calls and the address loans their requests carry, against small
 * dBASE tables written to scratch folders. A call returns a result code; CheckEngineResult turns a
 * failing one into EDBEngineError, and FailureOf turns that back into a code, keeping its text in
 * message_. Calls about a table take the cursor of an open table, so tests fetch the handle again
 * after a reopening. A database handle outlives the closing of its table, which lets a test close
 * the table and then restructure it.
 */
#include "engine/EngineCalls.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "calls/EngineTesting.h"
#include "core/session/EngineResultCodes.h"
#include "engine/AddressLoan.h"
#include "engine/Table.h"
#include "support/RestructureRequests.h"
#include "support/TestTableWriter.h"

namespace {

using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

class EngineCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    TestTableWriter::Dbase4({{"ID", 'N', 7}, {"Zip", 'N', 5}, {"CITY", 'C', 28}, {"DUE", 'D', 8}})
        .Add({"1", "2134", "BOSTON", "20240131"})
        .Add({"2", "501", "HOLTSVILLE", ""})
        .WriteTo(folder_ / "ZIP.DBF");
    table_ = std::make_unique<TTable>(nullptr);
    table_->SetDatabaseName(folder_.Path().string());
    table_->SetTableName("Zip.dbf");
    table_->SetExclusive(true);
    table_->OpenTable();
  }

  // Gives back the code of the exception that CheckEngineResult raises, or 0 when it raises none.
  // A success leaves message_ as the failure before it set it, so the text belongs to this result
  // only when the code is nonzero.
  EngineResult FailureOf(EngineResult result) {
    try {
      CheckEngineResult(result);
    } catch (const EDBEngineError& error) {
      message_ = error.what();
      return error.Code();
    }
    return 0;
  }

  // Declared before table_, so it is destroyed after it: the table object is gone before the
  // folder that holds its file.
  TestFolder folder_;
  std::unique_ptr<TTable> table_;
  std::string message_;
};

TEST_F(EngineCalls, CursorPropertiesDescribeTheOpenTable) {
  CursorProperties properties;
  // A nonzero fill first, so that a member the call skips shows up as 0xAB bytes instead of
  // passing for zero by chance.
  std::memset(&properties, 0xAB, sizeof properties);
  CheckEngineResult(GetCursorProperties(table_->CursorHandle(), properties));
  EXPECT_STREQ(properties.tableName, "ZIP.DBF");
  EXPECT_STREQ(properties.tableType, "DBASE");
  EXPECT_EQ(+properties.tableLevel, 4);
  EXPECT_EQ(+properties.versionByte, 0x03);
  EXPECT_EQ(+properties.fieldCount, 4);
  // The deletion mark takes one byte ahead of the fields: 1 + 7 + 5 + 28 + 8 = 49.
  EXPECT_EQ(+properties.recordSize, 1 + 7 + 5 + 28 + 8);
  EXPECT_EQ(+properties.recordCount, 2u);
  EXPECT_EQ(+properties.readOnly, 0);
  EXPECT_EQ(+properties.exclusive, kEngineTrue);
  EXPECT_EQ(+properties.translationMode, 0u);
  EXPECT_EQ(+properties.reserved[0], 0);  // every member the engine does not set is zero

  // The switch is changed between a close and an open, and the cursor is asked for anew. The
  // structure still holds kEngineTrue from the first call, so reading 0 shows that the second call
  // wrote the member.
  table_->CloseTable();
  table_->SetExclusive(false);
  table_->OpenTable();
  CheckEngineResult(GetCursorProperties(table_->CursorHandle(), properties));
  EXPECT_EQ(+properties.exclusive, 0);
}

TEST_F(EngineCalls, FieldDescriptorsComeOnePerFieldInFieldOrder) {
  // The caller sizes the array: one descriptor per field. An array of 3 for the 4 fields is
  // refused further down.
  std::vector<FieldDescriptor> descriptors(4);
  CheckEngineResult(GetFieldDescriptors(table_->CursorHandle(), descriptors));
  struct Expected {
    const char* name;
    std::uint16_t type, units1, units2, offset;
    char letter;
  };
  // Offsets count from the start of the record, whose byte 0 is the deletion mark: ID at 1, Zip at
  // 1 + 7 = 8, CITY at 8 + 5 = 13, DUE at 13 + 28 = 41.
  const Expected expected[] = {{"ID", kFieldTypeNumber, 7, 0, 1, 'N'},
                               {"Zip", kFieldTypeNumber, 5, 0, 8, 'N'},
                               {"CITY", kFieldTypeText, 28, 0, 13, 'C'},
                               {"DUE", kFieldTypeDate, 8, 0, 41, 'D'}};
  for (std::size_t i = 0; i < 4; ++i) {
    // Field numbers start at 1 while Fields() and FieldPosition() start at 0, so descriptor i has
    // number i + 1 and position i.
    EXPECT_EQ(+descriptors[i].fieldNumber, static_cast<int>(i + 1));
    EXPECT_STREQ(descriptors[i].name, expected[i].name);
    EXPECT_EQ(+descriptors[i].fieldType, expected[i].type) << i;
    EXPECT_EQ(+descriptors[i].units1, expected[i].units1) << i;
    EXPECT_EQ(+descriptors[i].units2, expected[i].units2) << i;
    EXPECT_EQ(+descriptors[i].offset, expected[i].offset) << i;
    EXPECT_EQ(+descriptors[i].typeLetter, expected[i].letter) << i;
    EXPECT_EQ(static_cast<int>(table_->Fields(static_cast<int>(i))->FieldPosition()),
              static_cast<int>(i));
  }
  std::vector<FieldDescriptor> tooFew(3);
  EXPECT_EQ(FailureOf(GetFieldDescriptors(table_->CursorHandle(), tooFew)),
            engine::kInvalidParameter);
  EXPECT_NE(message_.find("the table has 4 fields"), std::string::npos) << message_;
}

// Mode 0 is accepted and mode 1 is refused as unsupported, while a different property number is a
// bad parameter, so the code tells the two refusals apart.
TEST_F(EngineCalls, TheTranslationModeIsTheOnlyCursorProperty) {
  CheckEngineResult(SetCursorProperty(table_->CursorHandle(), kCursorTranslationMode, 0));
  EXPECT_EQ(FailureOf(SetCursorProperty(table_->CursorHandle(), kCursorTranslationMode, 1)),
            engine::kNotSupported);
  EXPECT_EQ(FailureOf(SetCursorProperty(table_->CursorHandle(), 0x00050006, 0)),
            engine::kInvalidParameter);
}

TEST_F(EngineCalls, TheDatabaseStaysValidAfterTheTableCloses) {
  EngineDatabase database = EngineDatabase::None;
  CheckEngineResult(GetCursorDatabase(table_->CursorHandle(), kObjectKindDatabase, database));
  EXPECT_NE(database, EngineDatabase::None);
  EngineDatabase other = EngineDatabase::None;
  EXPECT_EQ(FailureOf(GetCursorDatabase(table_->CursorHandle(), 3, other)),
            engine::kInvalidParameter);

  table_->CloseTable();
  // Zeroed, so the field count is 0 and no arrays are needed; the table's name and type make a
  // complete request.
  TableRestructureDescriptor descriptor{};
  std::strcpy(descriptor.tableName, "Zip.dbf");
  std::strcpy(descriptor.tableType, "DBASE");
  // The handle still names the database: a request that changes nothing is carried out.
  EXPECT_EQ(FailureOf(RestructureTable(database, 1, &descriptor, 0, 0, 0, 0)), 0);

  table_->OpenTable();
  CheckEngineResult(GetCursorDatabase(table_->CursorHandle(), kObjectKindDatabase, other));
  EXPECT_EQ(other, database);
}

TEST_F(EngineCalls, RecordsTellTheirDeletionMarkAndTheIndexItsTagNames) {
  table_->CloseTable();
  TestTableWriter::Dbase4({{"ID", 'N', 7}, {"Zip", 'N', 5}})
      .Add({"1", "2134"})
      .Add({"2", "501"}, true)
      .Add({"3", "7"})
      .WriteTo(folder_ / "ZIP.DBF");
  // Starts with a stale entry to show that the call replaces the list, even when the table has no
  // tags to put in it.
  std::vector<std::string> tags{"left over"};
  // Opens the table, collects one deletion flag per record, asks for the tags and closes again,
  // which leaves the file free for AddIndex between the two readings. Flags are returned; tags go
  // out through the captured vector.
  const auto readTable = [&] {
    table_->OpenTable();
    std::vector<std::uint16_t> flags;
    for (table_->MoveFirst(); !table_->AtEnd(); table_->MoveNext()) {
      std::uint16_t deleted = 0x1234;
      CheckEngineResult(GetRecordDeleted(table_->CursorHandle(), deleted));
      flags.push_back(deleted);
    }
    // After the loop no record is current, so there is no mark to tell; the failure is required
    // but its code is left open.
    std::uint16_t deleted = 0;
    EXPECT_NE(FailureOf(GetRecordDeleted(table_->CursorHandle(), deleted)), 0) << "past the end";
    CheckEngineResult(GetIndexTagNames(table_->CursorHandle(), tags));
    table_->CloseTable();
    return flags;
  };

  EXPECT_EQ(readTable(), (std::vector<std::uint16_t>{0, kEngineTrue, 0}));
  EXPECT_TRUE(tags.empty());

  ASSERT_EQ(zipfixtest::AddIndex(1).Run(folder_.Path()), 0);
  table_->SetExclusive(false);  // the tags are read from the file, not from a held index
  EXPECT_EQ(readTable(), (std::vector<std::uint16_t>{0, kEngineTrue, 0}));
  EXPECT_EQ(tags, std::vector<std::string>{"ID"});
}

TEST_F(EngineCalls, HandlesThatNameNothingAreRefused) {
  // Kept past the close so that the loop can try a handle that was valid a moment ago, beside None
  // and an arbitrary number.
  const EngineCursor open = table_->CursorHandle();
  table_->CloseTable();
  for (EngineCursor cursor : {open, EngineCursor::None, static_cast<EngineCursor>(0x7FFFFFFF)}) {
    CursorProperties properties;
    std::vector<FieldDescriptor> descriptors(4);
    EngineDatabase database;
    EXPECT_EQ(FailureOf(GetCursorProperties(cursor, properties)), engine::kInvalidHandle);
    EXPECT_EQ(FailureOf(GetFieldDescriptors(cursor, descriptors)), engine::kInvalidHandle);
    EXPECT_EQ(FailureOf(GetCursorDatabase(cursor, kObjectKindDatabase, database)),
              engine::kInvalidHandle);
    EXPECT_EQ(FailureOf(SetCursorProperty(cursor, kCursorTranslationMode, 0)),
              engine::kInvalidHandle);
    std::uint16_t deleted = 0;
    std::vector<std::string> tags;
    EXPECT_EQ(FailureOf(GetRecordDeleted(cursor, deleted)), engine::kInvalidHandle);
    EXPECT_EQ(FailureOf(GetIndexTagNames(cursor, tags)), engine::kInvalidHandle);
  }
  TableRestructureDescriptor descriptor{};
  // A cursor's handle is not a database's.
  EXPECT_EQ(
      FailureOf(RestructureTable(static_cast<EngineDatabase>(open), 1, &descriptor, 0, 0, 0, 0)),
      engine::kInvalidHandle);
}

TEST_F(EngineCalls, RestructureResolvesItsReferencesForTheObserver) {
  EngineDatabase database;
  CheckEngineResult(GetCursorDatabase(table_->CursorHandle(), kObjectKindDatabase, database));
  std::vector<FieldDescriptor> fields(4);
  CheckEngineResult(GetFieldDescriptors(table_->CursorHandle(), fields));
  // One operation per field, in field order: Zip, the second, is to become text and the other
  // three are kept.
  std::vector<std::uint32_t> operations(4, kOperationKeep);
  operations[1] = kOperationModify;
  fields[1].fieldType = kFieldTypeText;
  table_->CloseTable();

  // The descriptor carries references in place of pointers, and they resolve only while their
  // loans live. The loans therefore stay in scope across the calls below, and the vectors must not
  // be resized meanwhile, since that could move the lent memory.
  const AddressLoan operationLoan(operations.data(), operations.size() * sizeof operations[0]);
  const AddressLoan fieldLoan(fields.data(), fields.size() * sizeof fields[0]);
  TableRestructureDescriptor descriptor{};
  std::strcpy(descriptor.tableName, "Zip.dbf");
  std::strcpy(descriptor.tableType, "DBASE");
  descriptor.fieldCount = 4;
  descriptor.fieldOperations = operationLoan.Reference();
  descriptor.fieldDescriptors = fieldLoan.Reference();

  std::vector<std::string> seen;
  // Notes what the references resolved to. The type is read only when there are descriptors, since
  // the last observed request has none.
  engine::SetRestructureObserver([&](const engine::RestructureRequestView& request) {
    seen.push_back(std::string(request.descriptor.tableName) + " ops " +
                   std::to_string(request.fieldOperations.size()) + " fields " +
                   std::to_string(request.fieldDescriptors.size()) + " type " +
                   std::to_string(request.fieldDescriptors.empty()
                                      ? 0
                                      : request.fieldDescriptors[1].fieldType) +
                   " indexes " + std::to_string(request.indexDescriptors.size()));
  });
  EXPECT_EQ(FailureOf(RestructureTable(database, 1, &descriptor, 0, 0, 0, 0)), 0) << message_;
  EXPECT_EQ(FailureOf(RestructureTable(database, 2, &descriptor, 0, 0, 0, 0)),
            engine::kInvalidParameter);
  // An analysis answers without changing anything.
  EXPECT_EQ(FailureOf(RestructureTable(database, 1, &descriptor, 0, 0, 0, 1)), 0) << message_;
  descriptor.fieldDescriptors = 0;  // a count with no array
  // fieldCount is still 4, so the missing array is an error and not an empty request, and the
  // message names the array.
  EXPECT_EQ(FailureOf(RestructureTable(database, 1, &descriptor, 0, 0, 0, 0)),
            engine::kInvalidParameter);
  EXPECT_NE(message_.find("field descriptor array"), std::string::npos) << message_;
  // The observer refers to the local seen, so it is taken out before that vector goes out of
  // scope. The call with a null descriptor comes afterwards and adds no entry.
  engine::SetRestructureObserver({});
  EXPECT_EQ(FailureOf(RestructureTable(database, 1, nullptr, 0, 0, 0, 0)),
            engine::kInvalidParameter);

  // Four observed calls, two of them refused: a refused request reaches the observer too. In the
  // last one the operations resolve but the fields do not, which gives size 0 and type 0.
  EXPECT_EQ(seen, (std::vector<std::string>{"Zip.dbf ops 4 fields 4 type 1 indexes 0",
                                            "Zip.dbf ops 4 fields 4 type 1 indexes 0",
                                            "Zip.dbf ops 4 fields 4 type 1 indexes 0",
                                            "Zip.dbf ops 4 fields 0 type 0 indexes 0"}));
}

// The analysis that hands out every record: each made as the field change makes it, the ones whose
// value does not fit handed out unmade, and the first refusal raised after the last record, in the
// words the plain analysis uses when it stops there.
TEST_F(EngineCalls, AnAnalysisHandsOutEveryRecordAndRefusesTheFirstValueAfterTheLast) {
  table_->CloseTable();
  const TestFolder folder;
  TestTableWriter::Dbase4({{"ID", 'N', 4}, {"Zip", 'N', 6}})
      .Add({"1", "501"})
      .Add({"2", "123456"})
      .Add({"3", "7"}, true)
      .Add({"4", "654321"})
      .WriteTo(folder / "zip.dbf");
  TTable table(nullptr);
  table.SetDatabaseName(folder.Path().string());
  table.SetTableName("zip.dbf");
  table.OpenTable();
  EngineDatabase database;
  CheckEngineResult(GetCursorDatabase(table.CursorHandle(), kObjectKindDatabase, database));
  std::vector<FieldDescriptor> fields(2);
  CheckEngineResult(GetFieldDescriptors(table.CursorHandle(), fields));
  std::vector<std::uint32_t> operations{kOperationKeep, kOperationModify};
  // Zip shrinks from six places to five characters of text, filled with zeros: 501 turns into
  // 00501 and 7 into 00007, while 123456 has six digits and cannot be made.
  fields[1].fieldType = kFieldTypeText;
  fields[1].units1 = 5;
  fields[1].units2 = 0;
  fields[1].conversion = kConversionZeroFilledText;
  const AddressLoan operationLoan(operations.data(), operations.size() * sizeof operations[0]);
  const AddressLoan fieldLoan(fields.data(), fields.size() * sizeof fields[0]);
  TableRestructureDescriptor descriptor{};
  std::strcpy(descriptor.tableName, "zip.dbf");
  std::strcpy(descriptor.tableType, "DBASE");
  descriptor.fieldCount = 2;
  descriptor.fieldOperations = operationLoan.Reference();
  descriptor.fieldDescriptors = fieldLoan.Reference();

  std::vector<std::string> seen;
  const EngineResult visited =
      AnalyzeRestructureRecords(database, &descriptor, [&](const RestructuredRecords& records) {
        const auto text = [](std::span<const std::byte> bytes) {
          return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        };
        for (std::uint32_t i = 0; i < records.count; ++i) {
          const RestructuredRecord record = records[i];
          // In the made record the deletion mark takes byte 0 and ID bytes 1 to 4, so Zip starts
          // at 5. The blank mark of record 1 stands between two separating spaces, hence the three
          // spaces in "1   00501".
          seen.push_back(std::to_string(record.number) + " " + text(record.stored.first(1)) + " " +
                         (record.made.empty() ? "unmade" : text(record.made.subspan(5, 5))));
        }
      });
  const EngineResult code = FailureOf(visited);
  // Copied because the next FailureOf that fails replaces message_, and the two texts are compared
  // below.
  const std::string refusal = message_;
  EXPECT_EQ(seen, (std::vector<std::string>{"1   00501", "2   unmade", "3 * 00007", "4   unmade"}));
  EXPECT_NE(code, 0);
  // Records 2 and 4 both fail to fit; the refusal names the value of record 2, the earlier one.
  EXPECT_NE(refusal.find("'123456'"), std::string::npos) << refusal;
  EXPECT_EQ(FailureOf(RestructureTable(database, 1, &descriptor, 0, 0, 0, 1)), code);
  EXPECT_EQ(message_, refusal);
  // Nothing was written.
  EXPECT_EQ(table.FieldNamed("Zip")->DataType(), ftFloat);
}

TEST(AddressLoan, LendsABlockForTheLifeOfTheLoan) {
  std::array<std::uint32_t, 4> block{1, 2, 3, 4};
  // Lives outside the inner scope, to show that the number stops resolving once its loan is gone.
  std::uint32_t reference = 0;
  {
    const AddressLoan loan(block.data(), sizeof block);
    // A second loan of the same memory has its own reference and its own length: asking for 8
    // bytes through this 4-byte loan yields nothing, although the block has 16.
    const AddressLoan other(block.data(), 4);
    reference = loan.Reference();
    EXPECT_NE(reference, 0u);
    EXPECT_NE(other.Reference(), reference);
    const std::span<std::byte> resolved = ResolveAddress(reference, sizeof block);
    EXPECT_EQ(resolved.data(), reinterpret_cast<std::byte*>(block.data()));
    EXPECT_EQ(resolved.size(), sizeof block);
    EXPECT_TRUE(ResolveAddress(reference, sizeof block + 1).empty());  // too short a loan
    EXPECT_TRUE(ResolveAddress(other.Reference(), 8).empty());
  }
  EXPECT_TRUE(ResolveAddress(reference, 4).empty());  // the loan has ended
  EXPECT_TRUE(ResolveAddress(0, 0).empty());
}

}  // namespace
