// "Fix Zips" end to end: the real main window on Qt's offscreen platform, with the program placed
// beside a zip.dbf written from code, so that the first focus moves the folder list to it. The
// button is clicked as a user clicks it; each box is read the moment it shows and closed with
// Enter. Then the table file is checked: byte for byte where the command must leave it alone,
// otherwise through the engine, through Debian's python3-dbfread and, for the index, through
// Perl's XBase index_dump.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FixZipsWindow.h"
#include "app/frmMain.h"
#include "core/session/EngineSession.h"
#include "engine/EngineCalls.h"
#include "engine/Table.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/TestCommands.h"
#include "support/TestTableWriter.h"
#include "support/WindowTesting.h"

namespace fs = std::filesystem;
using zipfixtest::CommandLines;
using zipfixtest::CommandSucceeds;
using zipfixtest::CurrentFolder;
using zipfixtest::FakeVolumes;
using zipfixtest::FolderContents;
using zipfixtest::kPython;
using zipfixtest::ModalBox;
using zipfixtest::ModalBoxes;
using zipfixtest::PythonHas;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

namespace {

// A second program that holds a file open with both kinds of lock that programs use (flock and
// fcntl record locks) until it is destroyed.
class OtherProgramHolding {
 public:
  // ready is a file it makes once it holds the locks.
  OtherProgramHolding(const fs::path& file, const fs::path& ready) : ready_(ready.string()) {
    const std::string script =
        "import fcntl, os, sys, time\n"
        "f = open(sys.argv[1], 'r+b')\n"
        "fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
        "fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
        "open(sys.argv[2], 'w').close()\n"
        "sys.stdin.read()\n";
    int input[2];
    if (::pipe(input) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input[0], 0);
      ::close(input[1]);
      ::execl(kPython, kPython, "-c", script.c_str(), file.c_str(), ready_.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(input[0]);
    release_ = input[1];
    for (int i = 0; i < 500 && !fs::exists(ready_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~OtherProgramHolding() {
    if (release_ >= 0)
      ::close(release_);  // its read of the standard input ends, and so does it
    if (pid_ > 0)
      ::waitpid(pid_, nullptr, 0);
    std::error_code ignored;
    fs::remove(ready_, ignored);
  }
  OtherProgramHolding(const OtherProgramHolding&) = delete;
  OtherProgramHolding& operator=(const OtherProgramHolding&) = delete;

  bool Holding() const { return fs::exists(ready_); }

 private:
  std::string ready_;
  pid_t pid_ = -1;
  int release_ = -1;
};

using FixZips = FixZipsWindow;

TEST_F(FixZips, RepairsANumericZipAndIndexesTheFirstField) {
  // Numbers are stored right-aligned, so each of these has leading spaces but 02134-like five
  // digit codes; deleted records are repaired like the others.
  StreetTable()
      .Add({"3", "0", "NOWHERE"})
      .Add({"1", "501", "HOLTSVILLE"})
      .Add({"4", "2134", "BOSTON"}, true)
      .Add({"2", "94102", "SAN DIEGO"})
      .Add({"5", "7", "SMALLTOWN"})
      .WriteTo(Table());

  const Outcome outcome = ClickFixZips();

  ExpectMessage(outcome, kDone);
  ExpectHourGlassWhileChanging(outcome);
  const TableContents contents = ReadTable(folder_);
  EXPECT_EQ(contents.fields, "ID:N4 Zip:C5 CITY:C12");
  EXPECT_EQ(contents.records, (Lines{"3|00000|NOWHERE", "1|00501|HOLTSVILLE", "4|02134|BOSTON",
                                     "2|94102|SAN DIEGO", "5|00007|SMALLTOWN"}));
  EXPECT_TRUE(contents.primaryIndex);

  if (!PythonHas("dbfread"))
    GTEST_SKIP() << "python3-dbfread is not installed";
  EXPECT_EQ(DbfreadRows(Table()),
            (Lines{"ID:N4 Zip:C5 CITY:C12", "3|00000|NOWHERE", "1|00501|HOLTSVILLE",
                   "2|94102|SAN DIEGO", "5|00007|SMALLTOWN", "*4|02134|BOSTON"}));
  if (!CommandSucceeds("command -v index_dump"))
    GTEST_SKIP() << "index_dump (libdbd-xbase-perl) is not installed";
  const fs::path mdx = fs::path(folder_) / "zip.mdx";
  EXPECT_EQ(CommandLines("index_dump '" + mdx.string() + "'"), Lines{"ID"});
  // Ascending IDs, each with its record number; the deleted record has its entry too.
  Lines order;
  for (const std::string& line : CommandLines("index_dump '" + mdx.string() + "' ID"))
    order.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(order, (Lines{"2", "4", "1", "3", "5"}));
}

TEST_F(FixZips, TheCommandLineRepairsATableToTheSameBytesAsTheWindow) {
  const TestTableWriter table = StreetTable()
                                    .Add({"3", "0", "NOWHERE"})
                                    .Add({"1", "501", "HOLTSVILLE"})
                                    .Add({"4", "2134", "BOSTON"}, true)
                                    .Add({"2", "94102", "SAN DIEGO"});
  table.WriteTo(Table());
  const fs::path shell = fs::path(temp_.Path()) / "shell";
  fs::create_directory(shell);
  table.WriteTo(shell / "zip.dbf");

  ExpectMessage(ClickFixZips(), kDone);
  // No display in the program's environment: the command line needs none.
  ASSERT_TRUE(CommandSucceeds("env -i PATH=/usr/bin:/bin '" ZIPFIX_PROGRAM "' --fix '" +
                              shell.string() + "'"));

  const auto window = FolderContents(folder_);
  ASSERT_EQ(window.count("zip.mdx"), 1u);
  EXPECT_EQ(FolderContents(shell), window);
}

TEST_F(FixZips, FindsZipInAnyLetterCaseAndWidth) {
  struct Case {
    const char* name;
    zipfixtest::TestField zip;
    std::vector<std::string> values;
    Lines codes;
  };
  const Case cases[] = {
      {"stored as ZIP", {"ZIP", 'N', 5}, {"501", "99999"}, {"00501", "99999"}},
      {"stored as zip", {"zip", 'N', 5}, {"0", "2134"}, {"00000", "02134"}},
      {"a wider number with decimals", {"Zip", 'N', 8, 1}, {"501.0", "94102"}, {"00501", "94102"}},
      {"a float field", {"Zip", 'F', 6}, {"42", "12345"}, {"00042", "12345"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTableWriter writer = TestTableWriter::Dbase4({{"ID", 'N', 4}, c.zip});
    for (std::size_t i = 0; i < c.values.size(); ++i)
      writer.Add({std::to_string(i + 1), c.values[i]});
    writer.WriteTo(Table());

    const Outcome outcome = ClickFixZips();

    ExpectMessage(outcome, kDone);
    ExpectHourGlassWhileChanging(outcome);
    const TableContents contents = ReadTable(folder_);
    EXPECT_EQ(contents.fields, "ID:N4 " + std::string(c.zip.name) + ":C5");
    Lines codes;
    for (const std::string& record : contents.records)
      codes.push_back(record.substr(record.find('|') + 1));
    EXPECT_EQ(codes, c.codes);
    EXPECT_TRUE(contents.primaryIndex);
    fs::remove(Table());
    fs::remove(fs::path(folder_) / "zip.mdx");
  }
}

TEST_F(FixZips, ATextZipIsLeftAloneWhileTheTableStaysHeldUnderTheMessage) {
  struct Case {
    const char* name;
    TestTableWriter table;
  };
  Case cases[] = {
      {"five characters, repaired codes",
       TestTableWriter::Dbase4({{"ID", 'N', 4}, {"Zip", 'C', 5}}).Add({"1", "00501"})},
      {"one character, not a code",
       TestTableWriter::Dbase4({{"ID", 'N', 4}, {"ZIP", 'C', 1}}).Add({"1", "x"})},
      {"ten characters, numbers and blanks",
       TestTableWriter::Dbase3({{"zip", 'C', 10}}).Add({"501"}).Add({""}).Add({"-42 ab"})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.table.WriteTo(Table());
    const auto before = FolderContents(folder_);

    const Outcome outcome = ClickFixZips();

    ExpectMessage(outcome, kAlreadyText);
    EXPECT_TRUE(outcome.cursorChanges.empty()) << "the hourglass showed";
    EXPECT_TRUE(outcome.tableHeldWhileShown) << "the table was closed under the message";
    EXPECT_EQ(outcome.tablesOwnedWhileShown, 1);
    EXPECT_EQ(FolderContents(folder_), before);
  }
}

TEST_F(FixZips, ASecondRunFindsTheTableRepaired) {
  StreetTable().Add({"1", "501", "HOLTSVILLE"}).Add({"2", "2134", "BOSTON"}).WriteTo(Table());
  ExpectMessage(ClickFixZips(), kDone);
  const auto repaired = FolderContents(folder_);
  ASSERT_EQ(repaired.count("zip.mdx"), 1u);

  const Outcome second = ClickFixZips();

  ExpectMessage(second, kAlreadyText);
  EXPECT_TRUE(second.cursorChanges.empty()) << "the hourglass showed";
  EXPECT_EQ(FolderContents(folder_), repaired);
}

TEST_F(FixZips, ATableThatCannotBeOpenedOrHasNoZipIsReportedAndLeftAlone) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    bool heldByAnotherProgram;
  };
  const Case cases[] = {
      {"no Zip field",
       [](const fs::path& table) {
         TestTableWriter::Dbase4({{"ID", 'N', 4}, {"ZIPCODE", 'N', 5}})
             .Add({"1", "501"})
             .WriteTo(table);
       },
       false},
      {"held open by another program",
       [](const fs::path& table) {
         StreetTable().Add({"1", "501", "HOLTSVILLE"}).WriteTo(table);
       },
       true},
      {"removed after the folder was chosen", [](const fs::path& table) { fs::remove(table); },
       false},
      {"not a table", [](const fs::path& table) { std::ofstream(table) << "street data\n"; },
       false},
  };
  // The folder list must find zip.dbf when the window starts, for "Fix Zips" to be enabled.
  StreetTable().WriteTo(Table());
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(Table());
    std::unique_ptr<OtherProgramHolding> other;
    if (c.heldByAnotherProgram) {
      if (::access(kPython, X_OK) != 0)
        GTEST_SKIP() << kPython << " is not installed";
      other = std::make_unique<OtherProgramHolding>(Table(), fs::path(temp_.Path()) / "held");
      ASSERT_TRUE(other->Holding()) << "the other program could not lock the table";
    }
    const auto before = FolderContents(folder_);

    const Outcome outcome = ClickFixZips();

    ExpectMessage(outcome, kInUse);
    EXPECT_TRUE(outcome.cursorChanges.empty()) << "the hourglass showed";
    EXPECT_EQ(outcome.tablesOwnedWhileShown, 1);
    EXPECT_EQ(FolderContents(folder_), before);
  }
}

TEST_F(FixZips, AnEmptyTableIsRestructuredAndIndexed) {
  StreetTable().WriteTo(Table());

  const Outcome outcome = ClickFixZips();

  ExpectMessage(outcome, kDone);
  ExpectHourGlassWhileChanging(outcome);
  const TableContents contents = ReadTable(folder_);
  EXPECT_EQ(contents.fields, "ID:N4 Zip:C5 CITY:C12");
  EXPECT_TRUE(contents.records.empty());
  EXPECT_TRUE(contents.primaryIndex);
}

// Failures once the table has begun to change: the default error box after the clean-up, and
// every file as it was.
TEST_F(FixZips, TablesTheEngineWillNotRestructureStayUnchanged) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string message;
    bool wholeMessage;  // else the start of the engine's message, which names the file next
  };
  const Case cases[] = {
      {"a FoxPro table",
       [](const fs::path& table) {
         TestTableWriter::VisualFoxPro({{"ID", 'N', 4}, {"Zip", 'N', 5}})
             .Add({"1", "501"})
             .WriteTo(table);
       },
       "Field altering can only occur on Paradox or dBASE tables.", true},
      {"a dBASE table with a FoxPro index beside it",
       [](const fs::path& table) {
         StreetTable().Add({"1", "501", "HOLTSVILLE"}).WriteTo(table);
         std::ofstream(fs::path(table).replace_extension(".CDX")) << "";
       },
       "Field altering can only occur on Paradox or dBASE tables.", true},
      {"a read-only table",
       [](const fs::path& table) {
         StreetTable().Add({"1", "501", "HOLTSVILLE"}).WriteTo(table);
         fs::permissions(table,
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       "The table is read-only.\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      fs::remove(entry.path());
    c.prepare(Table());
    const auto before = FolderContents(folder_);

    const Outcome outcome = ClickFixZips();

    ExpectErrorBox(outcome, c.wholeMessage ? c.message : "");
    ASSERT_EQ(outcome.boxes.size(), 1u);
    EXPECT_EQ(outcome.boxes.front().text.rfind(c.message, 0), 0u) << outcome.boxes.front().text;
    ExpectHourGlassWhileChanging(outcome);
    EXPECT_EQ(FolderContents(folder_), before);
  }
}

// Engine failures part way through, made by failing one file operation: found by its place in
// the log of a run without faults on the same table, then failed in a second run.
TEST_F(FixZips, AnEngineFailurePartWayShowsAfterTheCleanUpAndLeavesTheTableAsItWas) {
  struct Case {
    const char* name;
    // The operation to fail: the first (or last) whose log line starts with this and names the
    // file, after the first line that starts with after (when not empty) and names it.
    std::string file;
    std::string after;
    std::string operation;
    bool last;
  };
  const Case cases[] = {
      // The field change writes every code the pass accepts in its final form, so the pass posts
      // nothing here: its first read of the new table is where it fails.
      {"the pass's first read of the new table", "zip.dbf.~rebuild-new", "", "Reading", false},
      {"the flush of the new table when the repair commits", "zip.dbf.~rebuild-new", "", "Flushing",
       true},
  };
  StreetTable().Add({"1", "501", "A"}).WriteTo(Table());
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto write = [&] {
      for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
        fs::remove(entry.path());
      StreetTable().Add({"1", "501", "A"}).Add({"2", "2134", "B"}).WriteTo(Table());
    };
    const fs::path file = fs::path(folder_) / c.file;

    write();
    std::uint64_t failing = 0;
    std::string failingLine;
    {
      zipfixtest::FaultInjectingFileSystem counting(engine::EngineSession::Instance().Files());
      const engine::ScopedFileSystem scope(counting);
      ClickFixZips();
      const std::vector<std::string>& log = counting.Log();
      const auto namesFile = [&](const std::string& line, const std::string& start) {
        return line.rfind(start + " ", 0) == 0 && line.ends_with(file.string());
      };
      bool started = c.after.empty();
      for (std::size_t i = 0; i < log.size(); ++i) {
        started = started || namesFile(log[i], c.after);
        if (started && namesFile(log[i], c.operation) && (failing == 0 || c.last))
          failing = i + 1;
      }
      ASSERT_NE(failing, 0u) << "no such operation in the log";
      failingLine = log[failing - 1];
    }

    write();
    const auto before = FolderContents(folder_);
    zipfixtest::FaultInjectingFileSystem faulty(engine::EngineSession::Instance().Files());
    faulty.FailOperation(failing, EACCES);
    Outcome outcome;
    {
      const engine::ScopedFileSystem scope(faulty);
      outcome = ClickFixZips();
    }

    ExpectErrorBox(outcome, "");
    ASSERT_GE(faulty.Log().size(), failing);
    EXPECT_EQ(faulty.Log()[failing - 1], failingLine) << "the run took another course";
    ExpectHourGlassWhileChanging(outcome);
    EXPECT_EQ(FolderContents(folder_), before);
  }
}

}  // namespace
