// The dry run against the repair itself: for each table, what CheckZipTable says the repair would
// meet, and then what RepairZipTable does to the same table. The check's verdict must agree with
// the repair's outcome, or an operator would trust a check that the repair then contradicts.

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ZipCheck.h"
#include "app/ZipRepair.h"
#include "support/TestTableWriter.h"

namespace fs = std::filesystem;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

namespace {

using Records = std::vector<std::uint32_t>;

struct Case {
  const char* name;
  TestTableWriter table;
  std::uint32_t codesToChange;
  Records unreadable;  // the records of each fault, all of them (fewer than the examples kept)
  Records tooLong;
  Records repeated;
};

TEST(ZipCheck, AgreesWithWhatTheRepairThenDoes) {
  const auto street = [](std::vector<zipfixtest::TestField> fields) {
    return TestTableWriter::Dbase4(std::move(fields));
  };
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
      {"Zip first: equal codes from different numbers",
       street({{"Zip", 'N', 7, 1}, {"ID", 'N', 4}}).Add({"501", "1"}).Add({"501.0", "2"}),
       2,
       {},
       {},
       {2}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestFolder folder;
    c.table.WriteTo(folder / "zip.dbf");

    const ZipCheckReport report = CheckZipTable(folder.Path().string());
    EXPECT_FALSE(report.zipIsText);
    EXPECT_EQ(report.codesToChange, c.codesToChange);
    EXPECT_EQ(report.blankOrUnreadable.firstRecords, c.unreadable);
    EXPECT_EQ(report.tooLong.firstRecords, c.tooLong);
    EXPECT_EQ(report.repeatedKeys.firstRecords, c.repeated);

    std::string failure;
    try {
      EXPECT_EQ(RepairZipTable(folder.Path().string()).outcome, ZipRepairOutcome::Repaired);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    EXPECT_EQ(report.RepairWouldStop(), !failure.empty()) << failure;

    if (failure.empty()) {
      EXPECT_TRUE(CheckZipTable(folder.Path().string()).zipIsText);
    }
  }
}

TEST(ZipCheck, TablesTheRepairRefusesWouldStopIt) {
  const TestFolder foxPro;
  TestTableWriter::VisualFoxPro({{"ID", 'N', 4}, {"Zip", 'N', 5}})
      .Add({"1", "501"})
      .WriteTo(foxPro / "zip.dbf");
  const TestFolder readOnly;
  TestTableWriter::Dbase4({{"ID", 'N', 4}, {"Zip", 'N', 5}})
      .Add({"1", "501"})
      .WriteTo(readOnly / "zip.dbf");
  fs::permissions(readOnly / "zip.dbf", fs::perms::owner_read);

  for (const TestFolder* folder : {&foxPro, &readOnly}) {
    const ZipCheckReport report = CheckZipTable(folder->Path().string());
    EXPECT_EQ(report.blankOrUnreadable.count + report.tooLong.count + report.repeatedKeys.count,
              0u);
    EXPECT_TRUE(report.RepairWouldStop()) << folder->Path();
    EXPECT_THROW(RepairZipTable(folder->Path().string()), std::exception) << folder->Path();
  }
}

}  // namespace
