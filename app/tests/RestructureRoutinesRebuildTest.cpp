// The restructure routines against the engine's real rebuild: what the table holds after a
// normal return.

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "RestructureRoutinesFixture.h"
#include "support/TestCommands.h"

namespace {

using zipfixtest::PythonHas;
using zipfixtest::PythonOutput;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

using RestructureRebuild = RestructureRoutinesFixture;

// Converts a numeric Zip to text and checks the result twice: through the engine, and through
// dbfread where it is installed. The fourth record is marked deleted and has to survive the
// rebuild too.
TEST_F(RestructureRebuild, ZipBecomesFiveCharacterTextWithEveryRecordKept) {
  TestTableWriter::Dbase4({{"ID", 'N', 7}, {"Zip", 'N', 5}, {"CITY", 'C', 12}})
      .Add({"1", "2134", "BOSTON"})
      .Add({"2", "501", "HOLTSVILLE"})
      .Add({"3", "0", "NOWHERE"})
      .Add({"4", "99999", "KETCHIKAN"}, true)
      .WriteTo(folder_ / "ZIP.DBF");
  auto table = OpenExclusive();

  RestructureField(*table, *table->FieldNamed("Zip"), TextFieldRequest(5));

  // RestructureField leaves the table closed, so it is opened again before its fields are looked
  // up.
  EXPECT_FALSE(table->Active());
  table->OpenTable();
  ASSERT_EQ(table->CountFields(), 3);
  const TField* zip = table->FieldNamed("Zip");
  // Positions count from zero, so Zip is still the second field.
  EXPECT_EQ(zip->FieldPosition(), 1);
  EXPECT_EQ(zip->DataType(), ftString);
  EXPECT_EQ(zip->Size(), 5);
  std::vector<std::string> rows;
  // The cursor visits the deleted record as well, hence four rows. Zip is compared as a number, so
  // 501 matches with or without leading zeros.
  for (table->MoveFirst(); !table->AtEnd(); table->MoveNext())
    rows.push_back(table->Fields(0)->Text() + "|" + std::to_string(zip->ReadAsInteger()) + "|" +
                   table->Fields(2)->Text());
  EXPECT_EQ(rows, (std::vector<std::string>{"1|2134|BOSTON", "2|501|HOLTSVILLE", "3|0|NOWHERE",
                                            "4|99999|KETCHIKAN"}));
  // Closed before another process reads the file.
  table->CloseTable();

  if (!PythonHas("dbfread"))
    GTEST_SKIP() << "python3-dbfread is not installed";
  const std::string script = R"(
import dbfread
table = dbfread.DBF(')" + (folder_ / "ZIP.DBF").string() +
                             R"(', load=True)
print(' '.join(f'{f.name}:{f.type}{f.length}' for f in table.fields))
print(len(table.records), len(table.deleted))
)";
  // dbfread lists deleted records separately: three live and one deleted.
  EXPECT_EQ(PythonOutput(folder_.Path(), script), "ID:N7 Zip:C5 CITY:C12\n3 1\n");
}

TEST_F(RestructureRebuild, APrimaryIndexIsAddedAndTheTableIsOpenAgain) {
  TestTableWriter::Dbase7({{"ID", 'N', 7}, {"Zip", 'C', 5}})
      .Add({"3", "02134"})
      .Add({"1", "00501"})
      .Add({"2", "99999"})
      .WriteTo(folder_ / "ZIP.DBF");
  auto table = OpenExclusive();
  // The index count is taken beforehand, so the check below is for exactly one more.
  CursorProperties before{};
  CheckEngineResult(GetCursorProperties(table->CursorHandle(), before));

  AddPrimaryIndex(*table, 1);

  // Unlike RestructureField, AddPrimaryIndex opens the table again, so the cursor handle is asked
  // for afresh after the call.
  ASSERT_TRUE(table->Active());
  CursorProperties after{};
  CheckEngineResult(GetCursorProperties(table->CursorHandle(), after));
  EXPECT_EQ(+after.indexCount, before.indexCount + 1);  // + copies the packed member
  EXPECT_EQ(+after.hasPrimaryIndex, kEngineTrue);
  EXPECT_EQ(+after.recordCount, 3u);
}

}  // namespace
