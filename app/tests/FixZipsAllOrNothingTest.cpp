// "Fix Zips" as one unit: whatever stops it (a code the pass cannot read, a key the primary index
// refuses, a read-only table, a full disk, a failing disk, the process killed), zip.dbf and the
// files beside it are afterwards byte for byte as they were, or as a repair that went through
// leaves them; and a second "Fix Zips" says "already" only when the first one was done.
//
// A folder is compared with two references made from the same table: the files as written, and
// the files a repair without faults leaves in a copy of them (read back once through Debian's
// python3-dbfread and Perl's index_dump, so that the reference itself is known to be right).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FixZipsWindow.h"
#include "app/ZipRepair.h"
#include "core/session/EngineSession.h"
#include "engine/Table.h"
#include "support/CrashHarness.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/MdxTestSupport.h"
#include "support/TestCommands.h"
#include "support/TestTableAccess.h"
#include "support/TestTableWriter.h"

namespace {

namespace fs = std::filesystem;
using engine::EngineSession;
using engine::FileSystem;
using engine::ScopedFileSystem;
using zipfixtest::FaultInjectingFileSystem;
using zipfixtest::FolderContents;
using zipfixtest::FolderState;
using zipfixtest::FolderVerdict;
using zipfixtest::PythonHas;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

using Files = std::map<std::string, std::string>;

// A street table of count records whose codes are mostly short (so that a repair changes most
// of them); change lets a case spoil one record.
TestTableWriter NumberedStreets(
    int count, const std::function<void(int record, std::vector<std::string>&)>& change = {}) {
  TestTableWriter table = StreetTable();
  for (int record = 1; record <= count; ++record) {
    std::vector<std::string> values{std::to_string(record),
                                    std::to_string((record * 7919) % 100000 / 10),
                                    "CITY" + std::to_string(record % 13)};
    if (change)
      change(record, values);
    table.Add(values, record % 17 == 0);
  }
  return table;
}

// A street table with a memo field, its memo file (dBASE IV's: a header block, then a block per
// note) and a production index of its own (a tag on CITY): the repair must carry all three over,
// the memo file untouched, and bring each back byte for byte when it stops.
class StreetFiles {
 public:
  explicit StreetFiles(int count)
      : table_(TestTableWriter::Dbase4(
                   {{"ID", 'N', 4}, {"Zip", 'N', 5}, {"CITY", 'C', 12}, {"NOTES", 'M', 10}})
                   .ProductionIndexFlag(1)) {
    constexpr std::size_t kBlock = 512;
    std::vector<zipfixtest::Entry> cities;
    memo_.resize(kBlock);
    for (int record = 1; record <= count; ++record) {
      std::string block;
      if (record % 5 == 0) {
        const std::string note = "Kerb repainted, record " + std::to_string(record);
        block = std::to_string(memo_.size() / kBlock);
        const std::uint32_t length = static_cast<std::uint32_t>(8 + note.size());
        const std::size_t at = memo_.size();
        memo_.resize(at + kBlock);
        for (std::size_t i = 0; i < 4; ++i) {
          memo_[at + i] = std::byte{i < 2    ? std::uint8_t{0xFF}
                                    : i == 2 ? std::uint8_t{8}
                                             : std::uint8_t{0}};
          memo_[at + 4 + i] = static_cast<std::byte>(length >> (8 * i));
        }
        std::memcpy(memo_.data() + at + 8, note.data(), note.size());
      }
      const std::string city = "CITY" + std::to_string(record % 13);
      table_.Add({std::to_string(record), std::to_string((record * 7919) % 100000 / 10), city,
                  std::string(10 - block.size(), ' ') + block},
                 record % 17 == 0);
      cities.emplace_back(zipfixtest::CharacterKey(city, 12), static_cast<std::uint32_t>(record));
    }
    const std::uint32_t nextFree = static_cast<std::uint32_t>(memo_.size() / kBlock);
    for (std::size_t i = 0; i < 4; ++i)
      memo_[i] = static_cast<std::byte>(nextFree >> (8 * i));
    std::memcpy(memo_.data() + 8, "ZIP", 3);
    memo_[20] = std::byte{kBlock & 0xFF};
    memo_[21] = std::byte{kBlock >> 8};

    const TestFolder scratch(TestFolder::Place::kMemory);
    zipfixtest::WriteIndex(
        scratch / "zip.mdx",
        {zipfixtest::TagOf("CITY", "CITY", engine::IndexKeyType::kCharacter, 12)}, {cities},
        zipfixtest::OptionsFor("ZIP"));
    index_ = zipfixtest::ReadFileBytes(scratch / "zip.mdx");
  }

  void WriteTo(const fs::path& folder) const {
    table_.WriteTo(folder / "zip.dbf");
    zipfixtest::WriteFileBytes(folder / "zip.dbt", memo_);
    zipfixtest::WriteFileBytes(folder / "zip.mdx", index_);
  }

 private:
  TestTableWriter table_;
  std::vector<std::byte> memo_;
  std::vector<std::byte> index_;
};

// How a folder's files differ from those expected, told briefly (a table of 100,000 records
// printed whole helps no one): empty when they are the same, byte for byte.
std::string Differences(const Files& files, const Files& expected) {
  std::string differences;
  for (const auto& [name, bytes] : expected) {
    if (!files.contains(name))
      differences += " " + name + " is missing;";
  }
  for (const auto& [name, bytes] : files) {
    const auto same = expected.find(name);
    if (same == expected.end()) {
      differences += " " + name + " (" + std::to_string(bytes.size()) + " bytes) is new;";
    } else if (bytes != same->second) {
      const auto mismatch =
          std::mismatch(bytes.begin(), bytes.end(), same->second.begin(), same->second.end());
      differences += " " + name + " has " + std::to_string(bytes.size()) + " bytes for " +
                     std::to_string(same->second.size()) + ", the first different at " +
                     std::to_string(mismatch.first - bytes.begin()) + ";";
    }
  }
  return differences;
}

// What the next open of the table does before anything else: it finishes or undoes a change a
// crash interrupted.
void OpenAndClose(const fs::path& folder) {
  zipfixtest::OpenTestTable(folder, "zip.dbf")->CloseTable();
}

// The files of a table as written, and as a repair without faults leaves them. Both are made
// the same day as the folders they judge, so that the dates of last update inside them agree.
class References {
 public:
  explicit References(const std::function<void(const fs::path& folder)>& write) {
    TestFolder scratch(TestFolder::Place::kMemory);
    write(scratch.Path());
    old_ = FolderContents(scratch.Path());
    const ZipRepairResult result = RepairZipTable(scratch.Path().string());
    EXPECT_EQ(result.outcome, ZipRepairOutcome::Repaired) << "the reference repair failed";
    repaired_ = FolderContents(scratch.Path());
  }

  const Files& Old() const { return old_; }
  const Files& Repaired() const { return repaired_; }

  FolderVerdict Classify(const fs::path& folder) const {
    const Files files = FolderContents(folder);
    if (files == old_)
      return {FolderState::kOld, {}};
    if (files == repaired_)
      return {FolderState::kNew, {}};
    return {FolderState::kNeither,
            "against the files as they were:" + Differences(files, old_) +
                " against the repaired files:" + Differences(files, repaired_)};
  }

 private:
  Files old_;
  Files repaired_;
};

// The repaired reference read back by the independent readers: the records (and their notes) as
// written but for their codes, padded with zeros to five digits; the table's own tag, CITY, with
// an entry per record (deleted ones too), and a new one, ID, with the same in ascending ID order.
void ExpectRepairedByIndependentReaders(const StreetFiles& streets, int count) {
  // Left out, not skipped, where the readers are missing: the rest of the test still counts.
  if (!PythonHas("dbfread") || !zipfixtest::HaveIndexDump())
    return;
  TestFolder scratch;
  const fs::path written = scratch.MakeFolder("written");
  const fs::path repaired = scratch.MakeFolder("repaired");
  streets.WriteTo(written);
  streets.WriteTo(repaired);
  ASSERT_EQ(RepairZipTable(repaired.string()).outcome, ZipRepairOutcome::Repaired);

  Lines expected = DbfreadRows(written / "zip.dbf");
  ASSERT_FALSE(expected.empty());
  expected.front() = "ID:N4 Zip:C5 CITY:C12 NOTES:M10";
  for (std::size_t i = 1; i < expected.size(); ++i) {
    std::string& row = expected[i];
    const std::size_t start = row.find('|') + 1;
    const std::size_t end = row.find('|', start);
    row.replace(start, end - start,
                std::string(5 - (end - start), '0') + row.substr(start, end - start));
  }
  EXPECT_EQ(DbfreadRows(repaired / "zip.dbf"), expected);
  EXPECT_EQ(zipfixtest::IndexDump(repaired / "zip.mdx"), (Lines{"CITY", "ID"}));
  EXPECT_EQ(zipfixtest::IndexDump(repaired / "zip.mdx", "CITY").size(),
            static_cast<std::size_t>(count));
  const Lines entries = zipfixtest::IndexDump(repaired / "zip.mdx", "ID");
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < entries.size(); ++i)
    ASSERT_EQ(entries[i].substr(entries[i].rfind(' ') + 1), std::to_string(i + 1)) << entries[i];
}

using FixZipsAllOrNothing = FixZipsWindow;

// Each cause of a stop part way through the repair, through the window: the error box, the files
// as they were, and a second click that stops the same way for a cause in the table, or repairs
// the table once the cause has passed.
TEST_F(FixZipsAllOrNothing, AStopAnywhereLeavesTheFilesAsTheyWere) {
  constexpr int kLarge = 100000;
  struct Case {
    const char* name;
    TestTableWriter table;
    std::string message;  // the start of the error box's text
    // Prepares the folder (or the engine's file system, for the click alone) after the table is
    // written; a fault made here passes with the first click.
    std::function<void(const fs::path& table, FaultInjectingFileSystem& files,
                       std::uint64_t operations)>
        prepare;
    bool passes;  // the cause is gone for the second click
  };
  const auto blankAt5000 = [](int record, std::vector<std::string>& values) {
    if (record == 5000)
      values[1] = "";
  };
  const auto negativeAt3 = [](int record, std::vector<std::string>& values) {
    if (record == 3)
      values[1] = "-42";
  };
  const auto repeatedId = [](int record, std::vector<std::string>& values) {
    if (record == 9)
      values[0] = "4";
  };
  const auto nothing = [](const fs::path&, FaultInjectingFileSystem&, std::uint64_t) {};
  Case cases[] = {
      {"a blank code in record 5,000 of 100,000", NumberedStreets(kLarge, blankAt5000),
       "'' is not a valid integer value.", nothing, false},
      {"a negative code", NumberedStreets(20, negativeAt3),
       "Zip code -42 in record 3 does not fit in five characters.", nothing, false},
      {"a repeated key in the first field", NumberedStreets(20, repeatedId), "Key violation",
       nothing, false},
      {"a read-only table", NumberedStreets(20), "The table is read-only.",
       [](const fs::path& table, FaultInjectingFileSystem&, std::uint64_t) {
         fs::permissions(table,
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       false},
      {"a disk that fills up half way", NumberedStreets(200), "",
       [](const fs::path&, FaultInjectingFileSystem& files, std::uint64_t operations) {
         files.FillDiskAtOperation(operations / 2);
       },
       true},
      {"a disk that fails an operation half way", NumberedStreets(200), "",
       [](const fs::path&, FaultInjectingFileSystem& files, std::uint64_t operations) {
         files.FailOperation(operations / 2, EIO);
       },
       true},
  };
  // The folder list must find zip.dbf when the window starts, for "Fix Zips" to be enabled.
  StreetTable().WriteTo(Table());
  Start();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      fs::remove(entry.path());
    // How many file operations a whole repair of the table takes, to put a fault half way.
    std::uint64_t operations = 0;
    std::unique_ptr<References> references;
    if (c.passes) {
      references = std::make_unique<References>(
          [&](const fs::path& folder) { c.table.WriteTo(folder / "zip.dbf"); });
      TestFolder scratch(TestFolder::Place::kMemory);
      c.table.WriteTo(scratch / "zip.dbf");
      FaultInjectingFileSystem counting(FileSystem::System());
      const ScopedFileSystem scope(counting);
      RepairZipTable(scratch.Path().string());
      operations = counting.OperationCount();
    }
    c.table.WriteTo(Table());
    FaultInjectingFileSystem files(EngineSession::Instance().Files());
    c.prepare(Table(), files, operations);
    const Files before = FolderContents(folder_);

    Outcome first;
    {
      const ScopedFileSystem scope(files);
      first = ClickFixZips();
    }

    ExpectErrorBox(first, "");
    ASSERT_EQ(first.boxes.size(), 1u);
    EXPECT_EQ(first.boxes.front().text.rfind(c.message, 0), 0u) << first.boxes.front().text;
    ExpectHourGlassWhileChanging(first);
    EXPECT_EQ(Differences(FolderContents(folder_), before), "") << "after the stopped repair";

    const Outcome second = ClickFixZips();

    if (c.passes) {
      ExpectMessage(second, kDone);
      EXPECT_EQ(Differences(FolderContents(folder_), references->Repaired()), "")
          << "after the second repair";
    } else {
      ExpectErrorBox(second, first.boxes.front().text);
      EXPECT_EQ(Differences(FolderContents(folder_), before), "") << "after the second stop";
    }
  }
}

// Every file operation of the whole repair fails in turn (once, or from then on for want of
// room), and the program goes on or the power goes. The next open finds the table as it was or
// repaired, never half way, and a second repair finishes the job or finds it done. (The engine's
// own crash tests stop the machine at each operation of the same change.)
TEST(FixZipsAllOrNothingUnderFaults, AFailureAtAnyFileOperationLeavesTheTableWholeOldOrNew) {
  const StreetFiles streets(40);
  const auto write = [&](const fs::path& folder) { streets.WriteTo(folder); };
  const References references(write);
  ExpectRepairedByIndependentReaders(streets, 40);

  zipfixtest::CrashScenario scenario;
  scenario.setUp = write;
  // A table the repair could not open is a failure too, though the repair reports it as an
  // outcome.
  scenario.change = [](FileSystem& files, const fs::path& folder) {
    const ScopedFileSystem scope(files);
    const ZipRepairResult result = RepairZipTable(folder.string());
    if (result.outcome != ZipRepairOutcome::Repaired)
      throw std::runtime_error(result.outcome == ZipRepairOutcome::CouldNotOpen
                                   ? result.cause
                                   : ZipRepairMessage(result.outcome));
  };
  scenario.recover = [](FileSystem& files, const fs::path& folder) {
    const ScopedFileSystem scope(files);
    OpenAndClose(folder);
  };
  // Judges the folder, then runs the second "Fix Zips" on it with a sound disk.
  scenario.classify = [&](const fs::path& folder) {
    const FolderVerdict verdict = references.Classify(folder);
    if (verdict.state == FolderState::kNeither)
      return verdict;
    const ZipRepairResult second = RepairZipTable(folder.string());
    const ZipRepairOutcome expected = verdict.state == FolderState::kNew
                                          ? ZipRepairOutcome::AlreadyRight
                                          : ZipRepairOutcome::Repaired;
    EXPECT_EQ(second.outcome, expected) << "the second repair";
    EXPECT_EQ(Differences(FolderContents(folder), references.Repaired()), "")
        << "after the second repair";
    return verdict;
  };
  scenario.checkFailure = [](const std::exception& failure, int injectedError) {
    if (injectedError == ENOSPC) {
      EXPECT_NE(std::string(failure.what()).find("disk is full"), std::string::npos)
          << failure.what();
    }
  };

  for (const auto fault :
       {zipfixtest::InjectedFault::kIoFailure, zipfixtest::InjectedFault::kFullDisk}) {
    SCOPED_TRACE(fault == zipfixtest::InjectedFault::kIoFailure ? "I/O failure" : "full disk");
    const zipfixtest::CrashTally tally = zipfixtest::FailEachOperation(scenario, fault);
    EXPECT_GT(tally.endedOld, 0);
    EXPECT_GT(tally.endedNew, 0);
    if (HasFailure())
      return;
  }
}

// A child process runs the repair and is killed at a random moment of each of its steps, told
// by the repair's own progress; the next open finds the table as it was or repaired, and a
// second repair finishes the job or finds it done.
TEST(FixZipsAllOrNothingUnderFaults, AKillAtAnyStepLeavesTheTableWholeOldOrNew) {
  constexpr int kRecords = 3000;
  constexpr int kTrialsPerStep = 6;
  const StreetFiles streets(kRecords);
  const References references([&](const fs::path& folder) { streets.WriteTo(folder); });
  constexpr ZipRepairStep kSteps[] = {ZipRepairStep::Restructuring, ZipRepairStep::Rewriting,
                                      ZipRepairStep::Indexing, ZipRepairStep::Closing};

  // How long each step takes here, from its start to the start of the next (the last to the
  // return), so that the kills spread over the whole of it. Timed in a forked child, as the trials
  // run the repair: a child's first writes to the memory it shares with the test copy that memory,
  // which under the sanitizers makes the child's steps several times as long as the test's own.
  using Clock = std::chrono::steady_clock;
  struct StepMark {
    int step;  // a ZipRepairStep, or -1 for the return
    Clock::rep at;
  };
  std::map<ZipRepairStep, Clock::duration> lengths;
  {
    TestFolder scratch(TestFolder::Place::kMemory);
    streets.WriteTo(scratch.Path());
    int marks[2];
    ASSERT_EQ(::pipe(marks), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
      ::close(marks[0]);
      const auto mark = [&](int step) {
        const StepMark at{step, Clock::now().time_since_epoch().count()};
        (void)!::write(marks[1], &at, sizeof at);
      };
      ZipRepairOptions options;
      options.progress = [&](const ZipRepairProgress& progress) {
        mark(static_cast<int>(progress.step));
      };
      try {
        RepairZipTable(scratch.Path().string(), options);
      } catch (...) {
        std::_Exit(1);
      }
      mark(-1);
      std::_Exit(0);  // no test framework clean-up in a forked child
    }
    ::close(marks[1]);
    std::map<int, Clock::time_point> starts;
    StepMark at{};
    while (::read(marks[0], &at, sizeof at) == static_cast<ssize_t>(sizeof at))
      starts.try_emplace(at.step, Clock::time_point(Clock::duration(at.at)));
    ::close(marks[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the timed repair failed";
    ASSERT_TRUE(starts.contains(-1));
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
      const int step = static_cast<int>(kSteps[i]);
      ASSERT_TRUE(starts.contains(step));
      const int next = i + 1 < std::size(kSteps) ? static_cast<int>(kSteps[i + 1]) : -1;
      lengths[kSteps[i]] = starts[next] - starts[step];
    }
  }

  std::mt19937 random(20261215);
  int endedOld = 0;
  int endedNew = 0;
  for (const ZipRepairStep step : kSteps) {
    for (int trial = 1; trial <= kTrialsPerStep; ++trial) {
      const long long length =
          std::chrono::duration_cast<std::chrono::microseconds>(lengths[step]).count();
      // The commit is the very end of the last step: its kills go on for twice its length after
      // it, so that some find the repair committed.
      const long long window = step == kSteps[std::size(kSteps) - 1] ? 3 * length : length;
      const std::chrono::microseconds delay(
          std::uniform_int_distribution<long long>(0, std::max(window, 1LL))(random));
      SCOPED_TRACE("step " + std::to_string(static_cast<int>(step)) + ", killed " +
                   std::to_string(delay.count()) + " microseconds into it");
      TestFolder scratch(TestFolder::Place::kMemory);
      streets.WriteTo(scratch.Path());
      int started[2];
      ASSERT_EQ(::pipe(started), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0) << std::strerror(errno);
      if (child == 0) {
        ::close(started[0]);
        ZipRepairOptions options;
        options.progress = [&](const ZipRepairProgress& progress) {
          if (progress.step == step && progress.recordsDone == 0) {
            const char byte = 1;
            (void)!::write(started[1], &byte, 1);
          }
        };
        try {
          RepairZipTable(scratch.Path().string(), options);
        } catch (...) {
          std::_Exit(1);
        }
        std::_Exit(0);  // no test framework clean-up in a forked child
      }
      ::close(started[1]);
      char byte = 0;
      const bool reached = ::read(started[0], &byte, 1) == 1;
      ::close(started[0]);
      if (reached)
        std::this_thread::sleep_for(delay);
      ::kill(child, SIGKILL);
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      ASSERT_TRUE(reached) << "the repair never reached the step";
      ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
          << "the repair failed in the child process";

      OpenAndClose(scratch.Path());
      const FolderVerdict verdict = references.Classify(scratch.Path());
      ASSERT_NE(verdict.state, FolderState::kNeither) << verdict.detail;
      ++(verdict.state == FolderState::kOld ? endedOld : endedNew);
      const ZipRepairResult second = RepairZipTable(scratch.Path().string());
      EXPECT_EQ(second.outcome, verdict.state == FolderState::kNew ? ZipRepairOutcome::AlreadyRight
                                                                   : ZipRepairOutcome::Repaired);
      ASSERT_EQ(Differences(FolderContents(scratch.Path()), references.Repaired()), "")
          << "after the second repair";
    }
  }
  EXPECT_GT(endedOld, 0);
  EXPECT_GT(endedNew, 0);
}

}  // namespace
