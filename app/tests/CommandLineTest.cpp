// The program from the shell: the built zipfix run as a process, in an environment with no
// display and no Qt platform, as it runs over SSH on a server. Each run's standard output, error
// and exit status are checked, and each table afterwards: through python3-dbfread where the
// repair changed it, byte for byte where nothing may have changed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/ZipRepair.h"
#include "core/session/EngineSession.h"
#include "engine/Table.h"
#include "support/Dbfread.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/RestructureRequests.h"
#include "support/TestCommands.h"
#include "support/TestTableWriter.h"

extern char** environ;

namespace fs = std::filesystem;
using zipfixtest::CommandLines;
using zipfixtest::FaultInjectingFileSystem;
using zipfixtest::FolderNames;
using zipfixtest::PythonHas;
using zipfixtest::PythonOutput;
using zipfixtest::ReadFileBytes;
using zipfixtest::ReadFileText;
using zipfixtest::TestField;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

namespace {

using Lines = std::vector<std::string>;

constexpr const char* kDone = "Done - street data zip codes now have the correct format.";
constexpr const char* kAlreadyText = "Street data zip codes are already in the correct format.";
constexpr const char* kInUse = "Error opening table.  In use?";

struct ProgramRun {
  int status = -1;  // the exit status; -1 when the program did not exit by itself
  bool signalled = false;
  std::string out;
  std::string err;
};

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

class CommandLine : public testing::Test {
 protected:
  // Runs zipfix with arguments and an environment that holds only a path, a home, a locale and
  // the variables given: no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM unless given.
  // The standard output goes to reportPath when one is given (and is then not read back).
  ProgramRun Zipfix(const Lines& arguments, const Lines& environment = {},
                    const std::string& reportPath = {}) {
    Lines variables = {"PATH=/usr/bin:/bin", "HOME=" + temp_.Path().string(), "LANG=C.UTF-8"};
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> env;
    for (std::string& variable : variables)
      env.push_back(variable.data());
    env.push_back(nullptr);

    Lines words = {ZIPFIX_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);

    const fs::path out = temp_ / "stdout";
    const fs::path err = temp_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1,
                                     reportPath.empty() ? out.c_str() : reportPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    if (spawned != 0) {
      ADD_FAILURE() << "could not start " << ZIPFIX_PROGRAM;
      return run;
    }
    int wait = 0;
    ::waitpid(pid, &wait, 0);
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    run.signalled = WIFSIGNALED(wait);
    run.out = reportPath.empty() ? ReadFileText(out) : "";
    run.err = ReadFileText(err);
    return run;
  }

  // A folder under the test's own, made afresh.
  fs::path Folder(const std::string& name) {
    const fs::path folder = temp_ / name;
    fs::create_directories(folder);
    return folder;
  }

  // Every file under the test's folders with its bytes, the program's captured output left out.
  std::map<std::string, std::vector<std::byte>> AllBytes() const {
    std::map<std::string, std::vector<std::byte>> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(temp_.Path()))
      if (entry.is_regular_file() && entry.path().parent_path() != temp_.Path())
        files[entry.path().string()] = ReadFileBytes(entry.path());
    return files;
  }

  TestFolder temp_;
};

// An ID, a numeric Zip and a city, as the street data holds them.
TestTableWriter StreetTable() {
  return TestTableWriter::Dbase4({{"ID", 'N', 4}, {"Zip", 'N', 5}, {"CITY", 'C', 12}});
}

// Every record as its values joined by '|', read by python3-dbfread, deleted ones included and
// marked with a leading '*'; the fields first, as name:type+length.
Lines DbfreadRows(const fs::path& table) {
  return zipfixtest::DbfreadLines(table, "None");
}

TEST_F(CommandLine, FixRepairsEachFolderInTurnAndReportsItAsTheWindowWould) {
  const fs::path repaired = Folder("repaired");
  StreetTable()
      .Add({"1", "501", "HOLTSVILLE"})
      .Add({"2", "2134", "BOSTON"}, true)
      .Add({"3", "94102", "SAN DIEGO"})
      .WriteTo(repaired / "zip.dbf");
  const fs::path right = Folder("already right");
  TestTableWriter::Dbase4({{"ID", 'N', 4}, {"ZIP", 'C', 5}})
      .Add({"1", "00501"})
      .WriteTo(right / "ZIP.DBF");
  const fs::path empty = Folder("no table");
  const fs::path held = Folder("held");
  StreetTable().Add({"1", "501", "HOLTSVILLE"}).WriteTo(held / "zip.dbf");
  const fs::path blank = Folder("blank");
  StreetTable()
      .Add({"1", "501", "A"})
      .Add({"2", "", "B"})
      .Add({"3", "7", "C"})
      .WriteTo(blank / "zip.dbf");
  const auto rightBytes = ReadFileBytes(right / "ZIP.DBF");
  const auto heldBytes = ReadFileBytes(held / "zip.dbf");
  const auto blankBytes = ReadFileBytes(blank / "zip.dbf");

  // This test process is the other program that has the table open.
  TTable other(nullptr);
  other.SetDatabaseName(held.string());
  other.SetTableName("zip.dbf");
  other.SetExclusive(true);
  other.OpenTable();
  const ProgramRun run = Zipfix({"--fix", repaired, right, empty, held, blank});
  other.CloseTable();

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  const Lines lines = SplitLines(run.out);
  ASSERT_GE(lines.size(), 7u) << run.out;
  EXPECT_EQ(lines[0], repaired.string() + ": " + kDone);
  EXPECT_EQ(lines[1], right.string() + ": " + kAlreadyText);
  // The cause that the window keeps to itself follows, indented.
  EXPECT_EQ(lines[2], empty.string() + ": " + kInUse);
  std::size_t next = 3;
  while (next < lines.size() && lines[next].starts_with("  "))
    ++next;
  EXPECT_GT(next, 3u) << "no cause for the missing table";
  ASSERT_LT(next + 1, lines.size()) << run.out;
  EXPECT_EQ(lines[next], held.string() + ": " + kInUse);
  const auto cause = std::find(lines.begin() + static_cast<long>(next), lines.end(),
                               "  Another program has the table open.");
  EXPECT_NE(cause, lines.end()) << run.out;
  EXPECT_EQ(lines.back(), blank.string() + ": '' is not a valid integer value.");

  EXPECT_EQ(ReadFileBytes(right / "ZIP.DBF"), rightBytes);
  EXPECT_EQ(ReadFileBytes(held / "zip.dbf"), heldBytes);
  EXPECT_FALSE(fs::exists(empty / "zip.dbf"));
  if (!PythonHas("dbfread"))
    GTEST_SKIP() << "python3-dbfread is not installed";
  EXPECT_EQ(DbfreadRows(repaired / "zip.dbf"), (Lines{"ID:N4 Zip:C5 CITY:C12", "1|00501|HOLTSVILLE",
                                                      "3|94102|SAN DIEGO", "*2|02134|BOSTON"}));
  EXPECT_TRUE(fs::exists(repaired / "zip.mdx"));
  // The pass stopped at the blank code: nothing of the repair reached the table.
  EXPECT_EQ(ReadFileBytes(blank / "zip.dbf"), blankBytes);
  EXPECT_EQ(FolderNames(blank), (std::set<std::string>{"zip.dbf"}));
}

// Another program's edit of a text field, written straight into the first record's bytes.
constexpr const char* kEditCity = R"(import struct, sys
path, field, value = sys.argv[1], sys.argv[2], sys.argv[3]
with open(path, 'r+b') as table:
    head = table.read(32)
    header_length, record_length = struct.unpack('<HH', head[8:12])
    offset = 1
    while True:
        descriptor = table.read(32)
        if descriptor[0] == 0x0D:
            break
        name = descriptor[:11].split(b'\0')[0].decode()
        if name == field:
            break
        offset += descriptor[16]
    width = descriptor[16]
    table.seek(header_length + offset)
    table.write(value.ljust(width).encode())
print('edited')
)";

// A second repair that opened the table just before a first one replaced it must not lock and
// repair the stale copy: it would rename that copy over the new table, and what another program
// wrote to the new table meanwhile would be lost.
TEST_F(CommandLine, ARepairHeldBetweenItsOpenAndItsLockWorksOnTheTableThePathNamesNow) {
  if (!PythonHas("dbfread"))
    GTEST_SKIP() << "python3-dbfread is not installed";
  const fs::path folder = Folder("site");
  StreetTable()
      .Add({"1", "501", "HOLTSVILLE"})
      .Add({"2", "2134", "BOSTON"})
      .WriteTo(folder / "zip.dbf");

  FaultInjectingFileSystem files(engine::FileSystem::System());
  const engine::ScopedFileSystem scope(files);
  ProgramRun first;
  bool held = false;
  // The first lock this process takes is the second repair's: while it waits, the first repair
  // runs to its end in another process, and then another program edits the new table.
  files.BeforeLock([&](const fs::path&) {
    if (held)
      return;
    held = true;
    first = Zipfix({"--fix", folder});
    EXPECT_EQ(
        PythonOutput(temp_.Path(), kEditCity, {(folder / "zip.dbf").string(), "CITY", "EDITED"}),
        "edited\n");
  });
  const ZipRepairResult second = RepairZipTable(folder.string());

  ASSERT_TRUE(held);
  EXPECT_EQ(first.out, folder.string() + ": " + kDone + "\n");
  EXPECT_EQ(second.outcome, ZipRepairOutcome::AlreadyRight) << second.cause;
  EXPECT_EQ(DbfreadRows(folder / "zip.dbf"),
            (Lines{"ID:N4 Zip:C5 CITY:C12", "1|00501|EDITED", "2|02134|BOSTON"}));
}

TEST_F(CommandLine, FixSucceedsWhenEveryFolderIsRepairedOrAlreadyRightAndQuietSaysNothing) {
  const fs::path first = Folder("first");
  const fs::path second = Folder("second");
  StreetTable().Add({"1", "501", "A"}).WriteTo(first / "zip.dbf");
  StreetTable().Add({"1", "7", "B"}).WriteTo(second / "zip.dbf");

  const ProgramRun run = Zipfix({"--fix", first, second});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, first.string() + ": " + kDone + "\n" + second.string() + ": " + kDone + "\n");
  EXPECT_EQ(run.err, "");

  const ProgramRun quiet = Zipfix({"-q", "--fix", first, "--", second});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

// A dBASE IV memo file holding one memo, in block 1, of text.
std::vector<std::byte> MemoFile(const std::string& text) {
  std::vector<std::byte> bytes(1024);
  bytes[0] = std::byte{2};   // the next free block
  bytes[21] = std::byte{2};  // blocks of 512 bytes
  const std::uint32_t length = static_cast<std::uint32_t>(8 + text.size());
  const unsigned char head[8] = {0xFF, 0xFF, 0x08, 0x00, static_cast<unsigned char>(length),
                                 0,    0,    0};
  for (std::size_t i = 0; i < 8; ++i)
    bytes[512 + i] = std::byte{head[i]};
  for (std::size_t i = 0; i < text.size(); ++i)
    bytes[520 + i] = static_cast<std::byte>(text[i]);
  return bytes;
}

// A zip.dbf that leads to a table of another name: that table's companions are its own, named
// after it and beside it, where every other reader of it looks; the repair makes its index there
// and keeps its memo.
TEST_F(CommandLine, ALinkedTableOfAnotherNameGetsItsIndexUnderThatName) {
  if (!PythonHas("dbfread"))
    GTEST_SKIP() << "python3-dbfread is not installed";
  const fs::path data = Folder("data");
  const fs::path site = Folder("site");
  TestTableWriter::Dbase4({{"ID", 'N', 4}, {"Zip", 'N', 5}, {"NOTE", 'M', 10}})
      .Add({"1", "501", "1"})
      .Add({"2", "2134", ""})
      .WriteTo(data / "streets-2026.dbf");
  zipfixtest::WriteFileBytes(data / "streets-2026.dbt", MemoFile("corner shop"));
  fs::create_symlink("../data/streets-2026.dbf", site / "zip.dbf");

  const ProgramRun run = Zipfix({"--fix", site});

  EXPECT_EQ(run.out, site.string() + ": " + kDone + "\n") << run.err;
  EXPECT_TRUE(fs::is_symlink(site / "zip.dbf"));
  EXPECT_EQ(FolderNames(data),
            (std::set<std::string>{"streets-2026.dbf", "streets-2026.dbt", "streets-2026.mdx"}));
  EXPECT_EQ(FolderNames(site), (std::set<std::string>{"zip.dbf"}));
  // The memo is read through the table's own path (dbfread reads the block's padding too).
  const Lines rows = DbfreadRows(data / "streets-2026.dbf");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "ID:N4 Zip:C5 NOTE:M10");
  EXPECT_TRUE(rows[1].starts_with("1|00501|corner shop")) << rows[1];
  EXPECT_EQ(rows[2], "2|02134|None");
  EXPECT_EQ(Zipfix({"--fix", site}).out, site.string() + ": " + kAlreadyText + "\n");
  if (zipfixtest::CommandSucceeds("command -v index_dump")) {
    const Lines tags = CommandLines("index_dump '" + (data / "streets-2026.mdx").string() + "'");
    EXPECT_NE(std::find(tags.begin(), tags.end(), "ID"), tags.end()) << tags.size();
  }
  if (zipfixtest::CommandSucceeds("command -v ogrinfo")) {
    const std::string gdal =
        zipfixtest::CommandOutput("ogrinfo -ro -al '" + (data / "streets-2026.dbf").string() + "'");
    EXPECT_NE(gdal.find("Zip (String) = 00501"), std::string::npos) << gdal;
  }
}

// A report that cannot be written fails the run, and the repair it reports stays made.
TEST_F(CommandLine, AReportThatCannotBeWrittenMakesTheStatusSaySo) {
  if (!PythonHas("dbfread"))
    GTEST_SKIP() << "python3-dbfread is not installed";
  const Lines repaired = {"ID:N4 Zip:C5 CITY:C12", "1|00501|A"};

  const fs::path full = Folder("full disk");
  StreetTable().Add({"1", "501", "A"}).WriteTo(full / "zip.dbf");
  const ProgramRun run = Zipfix({"--fix", full}, {}, "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("could not be written"), std::string::npos) << run.err;
  EXPECT_EQ(DbfreadRows(full / "zip.dbf"), repaired);

  // A reader that has gone away: the pipe's reading end is closed before the program starts, and
  // the program starts with the signal such a write raises at its default.
  const fs::path gone = Folder("closed pipe");
  StreetTable().Add({"1", "501", "A"}).WriteTo(gone / "zip.dbf");
  const std::string script = R"(import os, subprocess, sys
read, write = os.pipe()
os.close(read)
run = subprocess.run([sys.argv[1], '--fix', sys.argv[2]], stdout=write, stderr=subprocess.PIPE,
                     env={'PATH': '/usr/bin:/bin'})
print(run.returncode, 'could not be written' in run.stderr.decode())
)";
  EXPECT_EQ(PythonOutput(temp_.Path(), script, {ZIPFIX_PROGRAM, gone.string()}), "1 True\n");
  EXPECT_EQ(DbfreadRows(gone / "zip.dbf"), repaired);
}

TEST_F(CommandLine, BadArgumentsSayWhatIsWrongInOneLineAndChangeNothing) {
  const fs::path folder = Folder("street data");
  StreetTable().Add({"1", "501", "A"}).WriteTo(folder / "zip.dbf");
  const std::string table = (folder / "zip.dbf").string();
  struct Case {
    const char* name;
    Lines arguments;
    std::string says;
  };
  const Case cases[] = {
      {"an unknown option", {"--fix", "--force", folder}, "unrecognized option '--force'"},
      {"a folder that does not exist", {"--fix", folder, temp_ / "nowhere"}, "no such folder"},
      {"a file instead of a folder", {"--fix", folder, table}, "not a folder"},
      {"no folder", {"--fix"}, "needs at least one folder"},
      {"no mode", {folder}, "--fix or --check"},
      {"both modes", {"--fix", "--check", folder}, "cannot be given together"},
  };
  const auto before = AllBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = Zipfix(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(run.err.starts_with("zipfix: ")) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The hint names the program as it was started, so that it works where it is shown.
    EXPECT_NE(run.err.find("(see '" ZIPFIX_PROGRAM " --help')"), std::string::npos) << run.err;
    EXPECT_EQ(AllBytes(), before);
  }
}

TEST_F(CommandLine, CheckNamesATablesLevelTheSameBeforeAndAfterTheRepair) {
  // The repair keeps the version byte, and marks the table as having a production index, which
  // only dBASE IV and later write: the name must come from the byte alone.
  struct Case {
    const char* name;
    TestTableWriter table;
    std::string level;
  };
  const std::vector<TestField> fields = {{"ID", 'N', 4}, {"Zip", 'N', 5}};
  const Case cases[] = {
      {"dBASE III+", TestTableWriter::Dbase3(fields), "dBASE III+/IV"},
      {"dBASE IV", TestTableWriter::Dbase4(fields), "dBASE III+/IV"},
      {"level 7", TestTableWriter::Dbase7(fields), "dBASE 7"},
  };
  const auto checkSays = [&](const fs::path& folder) {
    const std::string out = Zipfix({"--check", folder}).out;
    return out.substr(0, out.find('\n'));
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = Folder(c.name);
    c.table.Add({"1", "501"}).WriteTo(folder / "zip.dbf");
    const std::string named = folder.string() + ": " + c.level + " table, 1 record, 0 deleted";
    EXPECT_EQ(checkSays(folder), named);
    ASSERT_EQ(Zipfix({"--fix", folder}).status, 0);
    EXPECT_EQ(checkSays(folder), named);
  }
}

TEST_F(CommandLine, HelpAndVersionAsGnuProgramsPrintThem) {
  const ProgramRun help = Zipfix({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: " ZIPFIX_PROGRAM "\n  or:  " ZIPFIX_PROGRAM " --fix"))
      << help.out;
  for (const char* option : {"--fix", "--check", "--quiet", "--help", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(help.err, "");

  const ProgramRun version = Zipfix({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zipfix (Quorvel Zip code file repair utility) 1.0.0.0\n");
}

TEST_F(CommandLine, WithoutArgumentsOrADisplayItSaysSoAndExitsWithoutQt) {
  // No display at all, and a platform that would need one: neither may reach Qt, which would
  // abort with a core dump.
  for (const Lines& environment : {Lines{}, Lines{"QT_QPA_PLATFORM=xcb"}}) {
    SCOPED_TRACE(environment.empty() ? "nothing set" : environment.front());
    const ProgramRun run = Zipfix({}, environment);
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("'" ZIPFIX_PROGRAM " --fix DIR...'"), std::string::npos) << run.err;
  }
}

TEST_F(CommandLine, FixLoadsNoQtPlatform) {
  const fs::path folder = Folder("street data");
  StreetTable().Add({"1", "501", "A"}).WriteTo(folder / "zip.dbf");
  // Qt reports every plugin it looks for and loads on the standard error.
  const ProgramRun run = Zipfix({"--fix", folder}, {"QT_QPA_PLATFORM=xcb", "QT_DEBUG_PLUGINS=1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, folder.string() + ": " + kDone + "\n");
}

TEST_F(CommandLine, FromTheShellItLoadsNoWindowLibrary) {
  const fs::path folder = Folder("street data");
  StreetTable().Add({"1", "501", "A"}).WriteTo(folder / "zip.dbf");
  // The dynamic loader names on the standard error every library it loads; libc shows that it
  // did report.
  for (const Lines& arguments : {Lines{"--check", folder}, Lines{"--fix", folder}}) {
    SCOPED_TRACE(arguments.front());
    const ProgramRun run = Zipfix(arguments, {"LD_DEBUG=libs"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("libc.so"), std::string::npos) << run.err;
    for (const char* window : {"libQt6", "zipfix-window", "libX11", "libEGL"})
      EXPECT_EQ(run.err.find(window), std::string::npos) << window << " loaded:\n" << run.err;
  }
}

TEST_F(CommandLine, ALargeTableShowsItsProgressOnlyOnATerminal) {
  if (!zipfixtest::CommandSucceeds("command -v script"))
    GTEST_SKIP() << "script (bsdutils), which runs a program on a terminal, is not installed";
  const fs::path folder = Folder("large");
  TestTableWriter table = TestTableWriter::Dbase3({{"ID", 'N', 7}, {"Zip", 'N', 5}});
  for (int record = 1; record <= 1'000'001; ++record)
    table.Add({std::to_string(record), std::to_string(record % 100000)});
  table.WriteTo(folder / "zip.dbf");
  const auto onTerminal = [&](const std::string& arguments) {
    return zipfixtest::CommandOutput("script -qec \"'" ZIPFIX_PROGRAM "' " + arguments + " '" +
                                     folder.string() + "'\" /dev/null");
  };

  const std::string check = onTerminal("--check");
  EXPECT_NE(check.find(folder.string() + ": reading the records, "), std::string::npos) << check;
  EXPECT_NE(check.find("ready for the repair"), std::string::npos) << check;
  EXPECT_EQ(Zipfix({"--check", folder}).err, "") << "progress on a file";
  EXPECT_EQ(onTerminal("--quiet --check"), "");

  const std::string fix = onTerminal("--fix");
  EXPECT_NE(fix.find(folder.string() + ": rewriting the codes, "), std::string::npos) << fix;
  // The progress line is wiped before the report.
  EXPECT_NE(fix.find("\r\x1b[K" + folder.string() + ": " + kDone), std::string::npos) << fix;
}

// A folder that holds an interrupted change is reported as such and left as it is: the check
// neither finishes nor removes what the next open will. Each kind is made by stopping a repair (or
// the posts to an indexed table) at a file operation, as a crash would.
TEST_F(CommandLine, CheckReportsAnInterruptedChangeAndLeavesEveryByteAsItWas) {
  std::map<EnginePendingChange, std::string> said = {
      {EnginePendingChange::kUndone, "removes what it left"},
      {EnginePendingChange::kFinished, "finishes it"},
      {EnginePendingChange::kIndexRebuilt, "rebuilds the index"}};
  std::set<EnginePendingChange> seen;
  const auto checkFolder = [&](const fs::path& folder) {
    EnginePendingChange pending = EnginePendingChange::kNone;
    CheckEngineResult(GetPendingTableChange(folder.string(), "zip.dbf", pending));
    if (pending == EnginePendingChange::kNone || seen.count(pending) != 0)
      return;
    seen.insert(pending);
    const auto before = AllBytes();
    const ProgramRun run = Zipfix({"--check", folder});
    EXPECT_EQ(AllBytes(), before) << run.out;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(said[pending]), std::string::npos) << run.out;
  };

  for (std::uint64_t stop = 1; seen.size() < 2; ++stop) {
    const fs::path folder = Folder("repair stopped at " + std::to_string(stop));
    StreetTable().Add({"1", "501", "A"}).Add({"2", "2134", "B"}).WriteTo(folder / "zip.dbf");
    {
      FaultInjectingFileSystem files(engine::FileSystem::System());
      const engine::ScopedFileSystem scope(files);
      files.CrashAtOperation(stop);
      bool done = false;
      try {
        done = RepairZipTable(folder.string()).outcome == ZipRepairOutcome::Repaired;
      } catch (const std::exception&) {
      }
      files.RestartProcess();
      ASSERT_FALSE(done) << "the repair ended before a stop left a change of each kind";
    }
    checkFolder(folder);
  }

  const fs::path posted = Folder("posts cut short");
  StreetTable().Add({"1", "501", "A"}).WriteTo(posted / "zip.dbf");
  ASSERT_EQ(zipfixtest::AddIndex(1).Run(posted), 0);
  {
    FaultInjectingFileSystem files(engine::FileSystem::System());
    const engine::ScopedFileSystem scope(files);
    TTable table(nullptr);
    table.SetDatabaseName(posted.string());
    table.SetTableName("zip.dbf");
    table.SetExclusive(true);
    table.OpenTable();
    table.MoveFirst();
    table.BeginEdit();
    table.FieldNamed("ID")->WriteValue("7");  // a key: the index falls behind
    table.PostRecord();
    files.CrashAtOperation(files.OperationCount() + 1);
    try {
      table.CloseTable();
    } catch (const std::exception&) {
    }
    files.RestartProcess();
  }
  checkFolder(posted);
  EXPECT_EQ(seen.size(), 3u);
}

// One table for each refusal the repair can give on a table's contents, and tables it repairs:
// --check must give the verdict that --fix then acts out, and name the refusal in the words --fix
// gives it: the table's structure, a value the field change cannot convert, a code the pass
// cannot write, a first-field value that cannot be a key, a key held twice; and when a table has
// several, the one --fix meets first (the field change reads every record before the pass, and the
// pass every record before the index). The folder is named relative to the current one, as a user
// types it, since the texts name the table by the path given.
TEST_F(CommandLine, CheckAndFixAgreeOnEveryTableAndNameTheSameRefusal) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& table)> write;
    bool ready;
  };
  const auto idAndZip = [](char zipType, std::uint8_t width, std::uint8_t decimals = 0) {
    return TestTableWriter::Dbase4({{"ID", 'N', 4}, {"Zip", zipType, width, decimals}});
  };
  const std::vector<Case> cases = {
      {"ready",
       [](const fs::path& t) {
         StreetTable().Add({"1", "501", "A"}).WriteTo(t);
       },
       true},
      {"an index promised and missing",
       [](const fs::path& t) {
         StreetTable().Add({"1", "501", "A"}).ProductionIndexFlag(1).WriteTo(t);
       },
       false},
      {"a key too wide for the index",
       [](const fs::path& t) {
         TestTableWriter::Dbase4({{"NAME", 'C', 254}, {"Zip", 'N', 5}})
             .Add({"MAIN STREET", "501"})
             .WriteTo(t);
       },
       false},
      {"fields of one name",
       [](const fs::path& t) {
         TestTableWriter::Dbase4(
             {{"ID", 'N', 4}, {"Zip", 'N', 5}, {"Z600701190", 'C', 3}, {"Z600701190", 'C', 3}})
             .Add({"1", "501", "A", "B"})
             .WriteTo(t);
       },
       false},
      {"a FoxPro table",
       [](const fs::path& t) {
         TestTableWriter::VisualFoxPro({{"ID", 'N', 4}, {"Zip", 'N', 5}})
             .Add({"1", "501"})
             .WriteTo(t);
       },
       false},
      {"a read-only table",
       [](const fs::path& t) {
         StreetTable().Add({"1", "501", "A"}).WriteTo(t);
         fs::permissions(t, fs::perms::owner_read | fs::perms::group_read);
       },
       false},
      {"a blank code",
       [](const fs::path& t) {
         StreetTable().Add({"1", "501", "A"}).Add({"2", "", "B"}).WriteTo(t);
       },
       false},
      {"a negative code in a deleted record",
       [](const fs::path& t) {
         StreetTable().Add({"1", "501", "A"}).Add({"2", "-42", "B"}, true).WriteTo(t);
       },
       false},
      {"a code that is not whole",
       [&](const fs::path& t) {
         idAndZip('N', 7, 2).Add({"1", "501"}).Add({"2", "12.50"}).WriteTo(t);
       },
       false},
      {"a code of six digits",
       [&](const fs::path& t) {
         idAndZip('N', 6).Add({"1", "123456"}).WriteTo(t);
       },
       false},
      {"a code with decimals too long for five characters",
       [&](const fs::path& t) {
         idAndZip('N', 7, 1).Add({"1", "501"}).Add({"2", "1234.5"}, true).WriteTo(t);
       },
       false},
      {"a code that overflowed its field",
       [&](const fs::path& t) {
         idAndZip('N', 5).Add({"1", "501"}).AddStored("   2*****").WriteTo(t);
       },
       false},
      {"a number of twenty digits",
       [&](const fs::path& t) {
         idAndZip('N', 20).Add({"1", "12345678901234567890"}).WriteTo(t);
       },
       false},
      {"a code that is not a number",
       [&](const fs::path& t) { idAndZip('F', 5).AddStored("   15-0-1").WriteTo(t); }, false},
      {"a blank code and then one of six digits: the field change stops first",
       [&](const fs::path& t) {
         idAndZip('N', 6).Add({"1", ""}).Add({"2", "123456"}).WriteTo(t);
       },
       false},
      {"a first field that cannot be a key",
       [&](const fs::path& t) {
         idAndZip('N', 5).Add({"1", "501"}).AddStored("  ab  502", true).WriteTo(t);
       },
       false},
      {"a date that cannot be a key",
       [](const fs::path& t) {
         TestTableWriter::Dbase4({{"SINCE", 'D', 8}, {"Zip", 'N', 5}})
             .Add({"20260101", "501"})
             .AddStored("2026x101  502")
             .WriteTo(t);
       },
       false},
      {"a value that cannot be a key of a tag the table has, written by another program",
       [](const fs::path& t) {
         TestTableWriter::Dbase4({{"ID", 'N', 4}, {"SINCE", 'D', 8}, {"Zip", 'N', 5}})
             .Add({"1", "20260101", "501"})
             .Add({"2", "20260102", "502"})
             .WriteTo(t);
         zipfixtest::RestructureRequest since = zipfixtest::AddIndex(1);
         since.indexDescriptors[0].keyFields[0] = 2;
         since.indexDescriptors[0].primary = 0;
         since.indexDescriptors[0].unique = 0;
         ASSERT_EQ(since.Run(t.parent_path()), 0);
         std::string bytes = ReadFileText(t);
         bytes.replace(bytes.find("20260102"), 8, "2026x102");
         std::ofstream(t, std::ios::binary | std::ios::trunc) << bytes;
       },
       false},
      {"a first field that cannot be a key and then a blank code: the pass stops first",
       [&](const fs::path& t) {
         idAndZip('N', 5).AddStored("  ab  501").Add({"2", ""}).WriteTo(t);
       },
       false},
      {"a blank code and then a repeated first field: the pass stops first",
       [](const fs::path& t) {
         StreetTable().Add({"1", "", "A"}).Add({"1", "502", "B"}).WriteTo(t);
       },
       false},
      {"a repeated first field, one record deleted",
       [](const fs::path& t) {
         StreetTable().Add({"1", "501", "A"}, true).Add({"1", "502", "B"}).WriteTo(t);
       },
       false},
      {"a repeated first field seen once the order breaks",
       [](const fs::path& t) {
         StreetTable()
             .Add({"1", "501", "A"})
             .Add({"2", "502", "B"})
             .Add({"3", "503", "C"}, true)
             .Add({"2", "504", "D"})
             .WriteTo(t);
       },
       false},
      {"a number left in its field, then the same right aligned",
       [&](const fs::path& t) {
         idAndZip('N', 5).Add({"9", "501"}).AddStored("10    502").Add({"10", "503"}).WriteTo(t);
       },
       false},
      {"Zip first: two numbers that give one code",
       [](const fs::path& t) {
         TestTableWriter::Dbase4({{"Zip", 'N', 7, 1}, {"ID", 'N', 4}})
             .Add({"501", "1"})
             .Add({"501.0", "2"})
             .WriteTo(t);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = fs::relative(Folder(c.name));
    c.write(folder / "zip.dbf");
    const ProgramRun check = Zipfix({"--check", folder});
    const ProgramRun fix = Zipfix({"--fix", folder});
    EXPECT_EQ(check.status, c.ready ? 0 : 1) << check.out;
    EXPECT_EQ(fix.status, c.ready ? 0 : 1) << fix.out;
    if (c.ready)
      continue;
    // --fix's message without the folder, each line as --check indents it under its heading.
    const std::string prefix = folder.string() + ": ";
    ASSERT_TRUE(fix.out.starts_with(prefix)) << fix.out;
    Lines said = SplitLines(fix.out.substr(prefix.size()));
    for (std::string& line : said)
      line = "  " + line.substr(line.find_first_not_of(' '));
    const Lines checked = SplitLines(check.out);
    const auto heading =
        std::find(checked.begin(), checked.end(), "  the repair would refuse the table:");
    ASSERT_NE(heading, checked.end()) << check.out;
    ASSERT_GE(checked.end() - heading, static_cast<long>(said.size()) + 1) << check.out;
    EXPECT_EQ(Lines(heading + 1, heading + 1 + static_cast<long>(said.size())), said)
        << "--check:\n"
        << check.out << "--fix:\n"
        << fix.out;
  }
}

TEST_F(CommandLine, CheckReportsWhatTheRepairWouldMeetAndChangesNoByte) {
  const fs::path faults = Folder("faults");
  StreetTable()
      .Add({"1", "501", "A"})
      .Add({"2", "94102", "B"})
      .Add({"3", "", "C"}, true)
      .Add({"1", "-42", "D"})
      .Add({"5", "2134", "E"})
      .Add({"5", "7", "F"})
      .WriteTo(faults / "zip.dbf");
  const fs::path ready = Folder("ready");
  StreetTable().Add({"1", "501", "A"}).Add({"2", "94102", "B"}).WriteTo(ready / "zip.dbf");
  // An ID tag in zip.mdx, a dBASE unique tag: a primary one would make the repair refuse.
  zipfixtest::RestructureRequest uniqueTag = zipfixtest::AddIndex(1);
  uniqueTag.indexDescriptors[0].primary = 0;
  ASSERT_EQ(uniqueTag.Run(ready), 0);
  const fs::path text = Folder("text");
  TestTableWriter::Dbase3({{"ZIP", 'C', 5}}).Add({"00501"}).WriteTo(text / "zip.dbf");
  const fs::path none = Folder("no table");
  const auto before = AllBytes();

  const ProgramRun run = Zipfix({"--check", faults, ready, text, none});

  EXPECT_EQ(AllBytes(), before);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  const Lines expected = {
      faults.string() + ": dBASE III+/IV table, 6 records, 1 deleted",
      "  Zip (stored as Zip): N(5,0), a number",
      "  codes the repair would change: 3",
      "  blank or unreadable codes: 1 (record 3)",
      "  codes that do not fit five characters: 1 (record 4)",
      "  repeated values in the first field (ID): 2 (records 4, 6)",
      "  the repair would refuse the table:",
      "  '' is not a valid integer value.",
      "  index tags: none",
      "  the repair would stop on this table",
      ready.string() + ": dBASE III+/IV table, 2 records, 0 deleted",
      "  Zip (stored as Zip): N(5,0), a number",
      "  codes the repair would change: 1",
      "  blank or unreadable codes: none",
      "  codes that do not fit five characters: none",
      "  repeated values in the first field (ID): none",
      "  index tags: ID",
      "  ready for the repair",
      text.string() + ": dBASE III+/IV table, 1 record, 0 deleted",
      "  Zip (stored as ZIP): C(5), text",
      std::string("  ") + kAlreadyText,
      "  index tags: none",
      none.string() + ": cannot read the table",
  };
  const Lines lines = SplitLines(run.out);
  ASSERT_GT(lines.size(), expected.size()) << run.out;
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);

  const ProgramRun quiet = Zipfix({"--check", "--quiet", ready, text});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(AllBytes(), before);
}

}  // namespace
