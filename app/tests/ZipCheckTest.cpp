// The dry run against the repair itself: for each table, what CheckZipTable says the repair would
// meet, and then what RepairZipTable does to the same table. The check's verdict must agree with
// the repair's outcome, or an operator would trust a check that the repair then contradicts.

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/CommandLineReports.h"
#include "app/ZipCheck.h"
#include "app/ZipRepair.h"
#include "common/ErrorMessages.h"
#include "core/session/EngineSession.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/TestTableWriter.h"

namespace fs = std::filesystem;
using zipfixtest::FaultInjectingFileSystem;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

namespace {

using Records = std::vector<std::uint32_t>;

// One table and the findings expected from the check. Whether the repair then succeeds is not
// stated here: the test learns that from the repair itself, so a new case needs only its findings.
struct Case {
  const char* name;
  TestTableWriter table;
  // Counts codes whose stored text would differ after the repair: 501 becomes 00501 and counts,
  // 94102 stays and does not. A code listed as unreadable or too long is left out of this number,
  // while one in a deleted record is included.
  std::uint32_t codesToChange;
  Records unreadable;  // the records of each fault, all of them (fewer than the examples kept)
  // Codes that take more than five characters once padded to five digits: 123456 has six, and -42
  // becomes -00042, where the sign makes the sixth.
  Records tooLong;
  // Names the later record of a pair, not the first: keys 1, 2, 3, 1 give {4}. Numbers compare by
  // value, so 007 in record 2 makes 7 in record 3 a repeat, and a blank number equals 0. Text
  // compares with case, so ab does not repeat AB.
  Records repeated;
};

TEST(ZipCheck, AgreesWithWhatTheRepairThenDoes) {
  const auto street = [](std::vector<zipfixtest::TestField> fields) {
    return TestTableWriter::Dbase4(std::move(fields));
  };
  // Record numbers start at 1 and count deleted records too. AddStored takes the record's fields
  // as one run of characters at their full widths: "   3*******" is a four-wide ID holding 3, then
  // a seven-wide Zip full of asterisks.
  Case cases[] = {
      {"clean codes, one already five digits",
       street({{"ID", 'N', 4}, {"Zip", 'N', 5}}).Add({"1", "501"}).Add({"2", "94102"}),
       1,
       {},
       {},
       {}},
      {"a blank code in a deleted record",
       street({{"ID", 'N', 4}, {"Zip", 'N', 5}}).Add({"1", "501"}).Add({"2", ""}, true),
       1,
       {2},
       {},
       {}},
      {"decimals and an overflowed number",
       street({{"ID", 'N', 4}, {"Zip", 'N', 7, 1}})
           .Add({"1", "501.0"})
           .Add({"2", "12.5"})
           .AddStored("   3*******"),
       1,
       {2, 3},
       {},
       {}},
      {"a code that is not whole, after a blank one",
       street({{"ID", 'N', 4}, {"Zip", 'N', 7, 2}}).Add({"1", ""}).Add({"2", "12.50"}),
       0,
       {1, 2},
       {},
       {}},
      {"a first field that cannot be a key, in a deleted record",
       street({{"ID", 'N', 4}, {"Zip", 'N', 5}}).Add({"1", "501"}).AddStored("  x   502", true),
       2,
       {},
       {},
       {}},
      {"a negative code and one of six digits",
       street({{"ID", 'N', 4}, {"Zip", 'N', 6}}).Add({"1", "-42"}).Add({"2", "123456"}),
       0,
       {},
       {1, 2},
       {}},
      {"a blank number key repeats a zero",
       street({{"ID", 'N', 4}, {"Zip", 'N', 5}}).Add({"0", "1"}).Add({"", "2"}).Add({"3", "3"}),
       3,
       {},
       {},
       {2}},
      {"text keys equal but for their padding",
       street({{"NAME", 'C', 4}, {"Zip", 'N', 5}})
           .Add({"AB", "1"})
           .Add({"ab", "2"})
           .AddStored("AB      3"),
       3,
       {},
       {},
       {3}},
      {"numbers in order but for the last, which repeats the first",
       street({{"ID", 'N', 4}, {"Zip", 'N', 5}})
           .Add({"1", "1"})
           .Add({"2", "2"})
           .Add({"3", "3"})
           .Add({"1", "4"}),
       4,
       {},
       {},
       {4}},
      {"numbers out of order without a repeat",
       street({{"ID", 'N', 4}, {"Zip", 'N', 5}}).Add({"1", "1"}).Add({"3", "2"}).Add({"2", "3"}),
       3,
       {},
       {},
       {}},
      {"a number with leading zeros, then the same number without them",
       street({{"ID", 'N', 4}, {"Zip", 'N', 5}})
           .Add({"5", "1"})
           .AddStored(" 007    2")
           .Add({"7", "3"})
           .Add({"8", "4"}),
       4,
       {},
       {},
       {3}},
      {"a number that gains a digit, one left in its field, then the same right aligned",
       street({{"ID", 'N', 4}, {"Zip", 'N', 5}})
           .Add({"9", "1"})
           .Add({"10", "2"})
           .AddStored("11      3")
           .Add({"11", "4"})
           .Add({"12", "5"}),
       5,
       {},
       {},
       {4}},
      {"a number, then the same with a leading zero",
       street({{"ID", 'N', 4}, {"Zip", 'N', 5}}).Add({"9", "1"}).AddStored("  09    2"),
       2,
       {},
       {},
       {2}},
      {"Zip first: equal codes from different numbers",
       street({{"Zip", 'N', 7, 1}, {"ID", 'N', 4}}).Add({"501", "1"}).Add({"501.0", "2"}),
       2,
       {},
       {},
       {2}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so that no repaired table is left for the next one to meet.
    const TestFolder folder;
    c.table.WriteTo(folder / "zip.dbf");

    // The check has to come before the repair, which turns Zip into text and so removes what the
    // check is to report on.
    const ZipCheckReport report = CheckZipTable(folder.Path().string());
    EXPECT_FALSE(report.zipIsText);
    EXPECT_EQ(report.codesToChange, c.codesToChange);
    EXPECT_EQ(report.blankOrUnreadable.firstRecords, c.unreadable);
    EXPECT_EQ(report.tooLong.firstRecords, c.tooLong);
    EXPECT_EQ(report.repeatedKeys.firstRecords, c.repeated);

    // Stays empty unless the repair throws; the comparisons below read an empty text as a repair
    // that went through.
    std::string failure;
    try {
      EXPECT_EQ(RepairZipTable(folder.Path().string()).outcome, ZipRepairOutcome::Repaired);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    EXPECT_EQ(report.RepairWouldStop(), !failure.empty()) << failure;
    // The refusal named is the one the repair gave, in its words.
    EXPECT_EQ(report.refusal, failure.empty() ? "" : ErrorBoxText(failure));

    // Only a repair that went through is checked again, and must now be seen as done. After a
    // refusal the state of the table is not examined here.
    if (failure.empty()) {
      EXPECT_TRUE(CheckZipTable(folder.Path().string()).zipIsText);
    }
  }
}

// Both tables hold sound codes and keys, so the refusal can come only from the table's format or
// its permissions.
TEST(ZipCheck, TablesTheRepairRefusesWouldStopIt) {
  const TestFolder foxPro;
  TestTableWriter::VisualFoxPro({{"ID", 'N', 4}, {"Zip", 'N', 5}})
      .Add({"1", "501"})
      .WriteTo(foxPro / "zip.dbf");
  const TestFolder readOnly;
  TestTableWriter::Dbase4({{"ID", 'N', 4}, {"Zip", 'N', 5}})
      .Add({"1", "501"})
      .WriteTo(readOnly / "zip.dbf");
  // Comes after WriteTo, which needs to write the file; the call replaces the whole set of
  // permissions, leaving read for the owner alone.
  fs::permissions(readOnly / "zip.dbf", fs::perms::owner_read);

  for (const TestFolder* folder : {&foxPro, &readOnly}) {
    const ZipCheckReport report = CheckZipTable(folder->Path().string());
    // A sum of zero shows that the verdict below does not rest on a fault in some record.
    EXPECT_EQ(report.blankOrUnreadable.count + report.tooLong.count + report.repeatedKeys.count,
              0u);
    EXPECT_TRUE(report.RepairWouldStop()) << folder->Path();
    EXPECT_THROW(RepairZipTable(folder->Path().string()), std::exception) << folder->Path();
  }
}

// What the check cannot promise, it says: a folder this user cannot make files in, and a volume
// with less free space than a copy of the table and its index. Both come through the file system
// seam, since permission bits do not stop root, who runs the tests in CI.
TEST(ZipCheck, AFolderItCannotWriteAndTooLittleFreeSpaceMakeItNotReady) {
  // One table serves both limits and the final check, since this test runs only the check and
  // never the repair.
  const TestFolder folder;
  TestTableWriter::Dbase4({{"ID", 'N', 4}, {"Zip", 'N', 5}})
      .Add({"1", "501"})
      .WriteTo(folder / "zip.dbf");
  // The size of the table as written, from which the free space limit below is set.
  const auto tableBytes = fs::file_size(folder / "zip.dbf");

  struct Room {
    const char* name;
    std::function<void(FaultInjectingFileSystem&)> limit;
    // Text to be found somewhere in the printed report; for free space it stops before the
    // figures, which vary.
    const char* line;
  };
  const Room rooms[] = {
      {"an unwritable folder",
       [&](FaultInjectingFileSystem& files) { files.RefuseWriting(folder.Path()); },
       "the table's folder cannot be written: the repair makes its new files there"},
      {"too little free space",
       [&](FaultInjectingFileSystem& files) { files.LimitFreeSpace(tableBytes - 1); },
       "free space on the volume: "},
  };
  for (const Room& room : rooms) {
    SCOPED_TRACE(room.name);
    // Made anew on each pass, so the limit set for one room does not carry over to the next.
    FaultInjectingFileSystem files(engine::FileSystem::System());
    // Declared after files and therefore destroyed before it, so the scope never outlives the
    // object it was given.
    const engine::ScopedFileSystem scope(files);
    room.limit(files);
    const ZipCheckReport report = CheckZipTable(folder.Path().string());
    EXPECT_TRUE(report.RepairWouldStop());
    EXPECT_NE(CheckText(report).find(room.line), std::string::npos) << CheckText(report);
  }
  // The scope ended with the loop, so this check runs without either limit and shows that they
  // alone made the same table not ready.
  const ZipCheckReport roomy = CheckZipTable(folder.Path().string());
  EXPECT_TRUE(roomy.folderWritable);
  EXPECT_GE(roomy.freeBytes, roomy.neededBytes);
  // The need equals the table's size exactly, which makes the limit of tableBytes - 1 above short
  // by a single byte.
  EXPECT_EQ(roomy.neededBytes, tableBytes);
  EXPECT_FALSE(roomy.RepairWouldStop());
}

}  // namespace
