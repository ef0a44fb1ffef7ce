// The main window's restructure routines: the requests they hand the engine, byte by byte; their
// refusals and the table's state after each; and how they leave the table when the engine fails.

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "RestructureRoutinesFixture.h"
#include "core/session/EngineResultCodes.h"

namespace {

using zipfixtest::TestTableWriter;

// The engine records' sizes and offsets are written out as numbers here, so that the tests check
// the layout that the engine reads rather than the structures that the routines fill.
constexpr std::size_t kFieldDescriptorSize = 62;
constexpr std::size_t kRestructureDescriptorSize = 682;
constexpr std::size_t kIndexDescriptorSize = 893;

// The restructure descriptor as it must be, given the two references the engine saw.
std::vector<std::byte> ExpectedDescriptor(const std::vector<std::byte>& seen,
                                          std::uint16_t fieldCount, std::uint16_t indexCount) {
  std::vector<std::byte> expected(kRestructureDescriptorSize);
  PutText(expected, 0, "Zip.dbf");  // the table object's TableName, not the file's spelling
  PutText(expected, 261, "DBASE");
  Put16(expected, 622, fieldCount);
  Put16(expected, 632, indexCount);
  for (std::size_t reference : {624, 628, 634, 638})
    Put32(expected, reference, Get32(seen, reference));
  return expected;
}

class RestructureFieldRequest : public RestructureRoutinesFixture {};

TEST_F(RestructureFieldRequest, ReachesTheEngineByteByByte) {
  const FieldChangeRequest repair = TextFieldRequest(5);  // what the repair command sends
  FieldChangeRequest everything = ZeroRequest();
  const std::string longName(31, 'N');
  std::memcpy(everything.Name, longName.c_str(), 32);
  everything.FieldType = kFieldTypeDouble;
  everything.SubType = kSubTypeNone;  // zero: the float sub-type stays
  everything.Length = 12;
  everything.Precision = 255;
  FieldChangeRequest renamed = ZeroRequest();
  std::memcpy(renamed.Name, "ZIPCODE", 8);
  renamed.SubType = kSubTypeMemo;

  // The numbered fields are F(9,2) at even positions: number type, float sub-type, 9 and 2.
  struct Case {
    const char* what;
    int fields;
    bool level7;
    int target;
    FieldChangeRequest request;
    std::string name;
    std::uint16_t type, subType, units1, units2;
  };
  const Case cases[] = {
      {"the repair's request on the only field", 1, false, 0, repair, "F0", kFieldTypeText,
       kSubTypeFloat, 5, 2},
      {"a zero request on the last of 255 fields", 255, false, 254, ZeroRequest(), "F254",
       kFieldTypeNumber, kSubTypeFloat, 9, 2},
      {"a 31-character name and precision 255 on the first of 256", 256, true, 0, everything,
       longName, kFieldTypeDouble, kSubTypeFloat, 12, 255},
      {"a name and a sub-type on one of 300", 300, true, 150, renamed, "ZIPCODE", kFieldTypeNumber,
       kSubTypeMemo, 9, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen_.clear();
    WriteNumberedTable(c.fields, c.level7);
    auto table = OpenExclusive();
    std::vector<FieldDescriptor> reported(static_cast<std::size_t>(c.fields));
    CheckEngineResult(GetFieldDescriptors(table->CursorHandle(), reported));
    std::vector<std::byte> expectedFields(reported.size() * kFieldDescriptorSize);
    std::memcpy(expectedFields.data(), reported.data(), expectedFields.size());
    std::vector<std::byte> expectedOperations(reported.size() * 4);
    for (std::size_t i = 0; i < reported.size(); ++i)
      Put16(expectedFields, i * kFieldDescriptorSize, static_cast<std::uint16_t>(i + 1));
    const std::size_t target = static_cast<std::size_t>(c.target) * kFieldDescriptorSize;
    std::fill_n(expectedFields.begin() + static_cast<std::ptrdiff_t>(target) + 2, 32, std::byte{0});
    PutText(expectedFields, target + 2, c.name);
    Put16(expectedFields, target + 34, c.type);
    Put16(expectedFields, target + 36, c.subType);
    Put16(expectedFields, target + 38, c.units1);
    Put16(expectedFields, target + 40, c.units2);
    Put32(expectedOperations, static_cast<std::size_t>(c.target) * 4, kOperationModify);

    try {
      RestructureField(*table, *table->Fields(c.target), c.request);
    } catch (const EDBEngineError&) {
      // Whether the engine carries the request out is not this test's concern.
    }

    EXPECT_FALSE(table->Active());
    ASSERT_EQ(seen_.size(), 1u);
    const SeenRequest& seen = seen_[0];
    EXPECT_TRUE(
        SameBytes(seen.descriptor,
                  ExpectedDescriptor(seen.descriptor, static_cast<std::uint16_t>(c.fields), 0)));
    EXPECT_TRUE(SameBytes(seen.fieldOperations, expectedOperations));
    EXPECT_TRUE(SameBytes(seen.fieldDescriptors, expectedFields));
    EXPECT_TRUE(seen.indexOperations.empty());
    EXPECT_FALSE(StillLent(Get32(seen.descriptor, 624)));  // the arrays were lent for the call
    EXPECT_FALSE(StillLent(Get32(seen.descriptor, 628)));
  }
}

class AddPrimaryIndexRequest : public RestructureRoutinesFixture {};

TEST_F(AddPrimaryIndexRequest, ReachesTheEngineByteByByte) {
  struct Case {
    int fields;
    std::uint16_t keyFields;
  };
  for (const Case c : {Case{3, 1}, Case{16, 16}}) {
    SCOPED_TRACE(testing::Message() << c.keyFields << " of " << c.fields << " fields");
    seen_.clear();
    WriteNumberedTable(c.fields, false);
    auto table = OpenExclusive();

    try {
      AddPrimaryIndex(*table, c.keyFields);
    } catch (const EDBEngineError&) {
      // Whether the engine carries the request out is not this test's concern.
    }

    EXPECT_TRUE(table->Active());
    ASSERT_EQ(seen_.size(), 1u);
    const SeenRequest& seen = seen_[0];
    EXPECT_TRUE(SameBytes(seen.descriptor, ExpectedDescriptor(seen.descriptor, 0, 1)));
    std::vector<std::byte> add(4);
    Put32(add, 0, kOperationAdd);
    EXPECT_TRUE(SameBytes(seen.indexOperations, add));
    std::vector<std::byte> index(kIndexDescriptorSize);
    for (std::size_t flag : {327, 329, 333})  // primary, unique, maintained
      Put16(index, flag, 0xFFFF);
    Put16(index, 341, c.keyFields);
    for (std::uint16_t i = 0; i < c.keyFields; ++i)
      Put16(index, 349 + 2 * std::size_t{i}, static_cast<std::uint16_t>(i + 1));
    EXPECT_TRUE(SameBytes(seen.indexDescriptors, index));
    EXPECT_TRUE(seen.fieldOperations.empty());
    EXPECT_FALSE(StillLent(Get32(seen.descriptor, 634)));
    EXPECT_FALSE(StillLent(Get32(seen.descriptor, 638)));
  }
}

// How the table is before a refusal.
enum class TableState { Closed, ClosedShared, OpenShared, OpenExclusive };

class RestructureRefusals : public RestructureRoutinesFixture {
 protected:
  // Sets a table up as given and runs routine on it, which must refuse with exactly message, as
  // a refusal of its own rather than an engine failure: no engine call, the table as open as it
  // was, and its file unchanged.
  template <typename Routine>
  void Check(TableState state, bool foxPro, int fields, const std::string& message,
             Routine routine) {
    if (foxPro) {
      TestTableWriter::VisualFoxPro({{"ID", 'N', 5}, {"Zip", 'N', 5}, {"CITY", 'C', 10}})
          .Add({"1", "2134", "BOSTON"})
          .WriteTo(folder_ / "ZIP.DBF");
    } else {
      WriteNumberedTable(fields, false);
    }
    const bool open = state == TableState::OpenShared || state == TableState::OpenExclusive;
    const bool exclusive = state == TableState::Closed || state == TableState::OpenExclusive;
    auto table = Table("Zip.dbf", exclusive, open);
    const std::vector<std::byte> before = FileBytes();
    std::string thrown = "(nothing thrown)";
    bool engineError = false;
    try {
      routine(*table);
    } catch (const EDBEngineError& error) {
      thrown = error.what();
      engineError = true;
    } catch (const EDatabaseError& error) {
      thrown = error.what();
    }
    EXPECT_FALSE(engineError) << thrown;
    EXPECT_EQ(thrown, message);
    EXPECT_EQ(table->Active(), open);
    EXPECT_TRUE(seen_.empty()) << "the engine was asked to restructure";
    table.reset();
    EXPECT_TRUE(FileBytes() == before) << "the table file changed";
  }
};

TEST_F(RestructureRefusals, RestructureFieldRefusesBeforeItChangesAnything) {
  WriteNumberedTable(12, false, "OTHER.DBF");
  auto other = OpenExclusive("Other.dbf");
  const FieldChangeRequest repair = TextFieldRequest(5);
  FieldChangeRequest nameWithoutEnd = repair;
  std::memset(nameWithoutEnd.Name, 'N', sizeof nameWithoutEnd.Name);

  enum class FieldFrom { Table, OtherTableSamePosition, OtherTablePastTheEnd };
  struct Case {
    TableState state;
    bool foxPro;
    FieldFrom field;
    FieldChangeRequest request;
    const char* message;
  };
  const Case cases[] = {
      {TableState::Closed, false, FieldFrom::OtherTableSamePosition, repair,
       "Table must be opened to restructure"},
      {TableState::ClosedShared, false, FieldFrom::OtherTableSamePosition, repair,
       "Table must be opened to restructure"},
      {TableState::OpenShared, false, FieldFrom::Table, repair,
       "Table must be opened exclusively to restructure"},
      {TableState::OpenExclusive, true, FieldFrom::Table, repair,
       "Field altering can only occur on Paradox or dBASE tables"},
      {TableState::OpenExclusive, false, FieldFrom::OtherTableSamePosition, repair,
       "Field does not belong to the table being restructured"},
      {TableState::OpenExclusive, false, FieldFrom::OtherTablePastTheEnd, repair,
       "Field does not belong to the table being restructured"},
      {TableState::OpenExclusive, false, FieldFrom::Table, nameWithoutEnd,
       "Field name must be at most 31 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Check(c.state, c.foxPro, 3, c.message, [&](TTable& table) {
      TField* field = c.field == FieldFrom::Table                    ? table.Fields(1)
                      : c.field == FieldFrom::OtherTableSamePosition ? other->Fields(1)
                                                                     : other->Fields(11);
      RestructureField(table, *field, c.request);
    });
  }
}

TEST_F(RestructureRefusals, AddPrimaryIndexRefusesBeforeItChangesAnything) {
  struct Case {
    TableState state;
    bool foxPro;
    int fields;
    std::uint16_t keyFields;
    const char* message;
  };
  const Case cases[] = {
      // The count comes first, before any look at the table.
      {TableState::OpenExclusive, false, 3, 0, "Field count must be greater than 0"},
      {TableState::Closed, false, 3, 0, "Field count must be greater than 0"},
      {TableState::OpenShared, false, 3, 0, "Field count must be greater than 0"},
      {TableState::Closed, false, 3, 1, "Table must be opened to change the index"},
      {TableState::ClosedShared, false, 3, 1, "Table must be opened to change the index"},
      {TableState::OpenShared, false, 3, 1, "Table must be opened exclusively to change the index"},
      {TableState::OpenExclusive, false, 3, 4,
       "Cannot specify more fields in an index than existing fields"},
      // The count against the fields comes before the type.
      {TableState::OpenExclusive, true, 3, 4,
       "Cannot specify more fields in an index than existing fields"},
      {TableState::OpenExclusive, true, 3, 1, "Table must be of type Paradox or dBASE 7"},
      {TableState::OpenExclusive, false, 20, 17, "Cannot create an index on more than 16 fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.message << ", " << c.keyFields << " of " << c.fields);
    Check(c.state, c.foxPro, c.fields, c.message,
          [&](TTable& table) { AddPrimaryIndex(table, c.keyFields); });
  }
}

class RestructureEngineFailures : public RestructureRoutinesFixture {};

TEST_F(RestructureEngineFailures, AFailedFieldRebuildLeavesTheTableClosedAndTheFileAsItWas) {
  // 123456 has no five-character form: the rebuild cannot keep it, so it must not happen.
  TestTableWriter::Dbase4({{"ID", 'N', 7}, {"Zip", 'N', 6}})
      .Add({"1", "2134"})
      .Add({"2", "123456"})
      .WriteTo(folder_ / "ZIP.DBF");
  const std::vector<std::byte> before = FileBytes();
  auto table = OpenExclusive();

  EXPECT_THROW(RestructureField(*table, *table->FieldNamed("Zip"), TextFieldRequest(5)),
               EDBEngineError);

  EXPECT_FALSE(table->Active());
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_FALSE(StillLent(Get32(seen_[0].descriptor, 624)));
  EXPECT_FALSE(StillLent(Get32(seen_[0].descriptor, 628)));
  EXPECT_TRUE(FileBytes() == before) << "the table file changed";
}

TEST_F(RestructureEngineFailures, AFailedIndexRebuildLeavesTheTableOpenAgain) {
  // A read-only table opens, read-only, but is never rewritten.
  WriteNumberedTable(3, false);
  std::filesystem::permissions(folder_ / "ZIP.DBF", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
  auto table = OpenExclusive();

  EXPECT_THROW(AddPrimaryIndex(*table, 1), EDBEngineError);

  EXPECT_EQ(seen_.size(), 1u);
  EXPECT_TRUE(table->Active());
}

TEST_F(RestructureEngineFailures, AFailedReopenIsTheFailureThatLeaves) {
  // A read-only table: the rebuild fails. While the table is closed for it, the table object is
  // pointed at a folder that does not exist: the reopen fails too, and in its own way.
  WriteNumberedTable(3, false);
  std::filesystem::permissions(folder_ / "ZIP.DBF", std::filesystem::perms::owner_read);
  auto table = OpenExclusive();
  whileEngineWorks_ = [&] { table->SetDatabaseName((folder_ / "gone").string()); };

  try {
    AddPrimaryIndex(*table, 1);
    ADD_FAILURE() << "nothing thrown";
  } catch (const EDBEngineError& error) {
    EXPECT_EQ(error.Code(), engine::kFolderNotFound) << error.what();
  }

  EXPECT_EQ(seen_.size(), 1u);
  EXPECT_FALSE(table->Active());
}

}  // namespace
