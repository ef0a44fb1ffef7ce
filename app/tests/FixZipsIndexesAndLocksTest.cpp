// "Fix Zips" on tables that other programs share: tables that come with a production index of
// their own, whose tags must all be right afterwards (walked in order by Perl's index_dump), and
// a table that another program keeps trying to lock while the repair runs.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FixZipsWindow.h"
#include "app/ZipRepair.h"
#include "support/MdxTestSupport.h"
#include "support/RestructureRequests.h"
#include "support/TestCommands.h"
#include "support/TestTableWriter.h"

namespace {

namespace fs = std::filesystem;
using engine::IndexKeyType;
using zipfixtest::CharacterKey;
using zipfixtest::Entry;
using zipfixtest::NumericKey;
using zipfixtest::TagOf;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

// The street table's records as written: IDs unique but not in record order, codes and cities
// that repeat.
struct Street {
  int id;
  int zip;
  std::string city;
};

std::vector<Street> Streets() {
  std::vector<Street> streets;
  for (int record = 1; record <= 30; ++record)
    streets.push_back(
        {(record * 11) % 31, (record * 4099) % 600, "CITY" + std::to_string(record % 4)});
  return streets;
}

// A tag the table comes with: over which field, and whether it indexes only the first record of
// each key (an ordinary dBASE unique tag).
struct OwnTag {
  engine::MdxTagDefinition definition;
  std::string field;  // ID, Zip or CITY
};

OwnTag TagOver(const std::string& name, const std::string& field, bool unique = false) {
  const bool numeric = field != "CITY";
  return {TagOf(name, field, numeric ? IndexKeyType::kNumeric : IndexKeyType::kCharacter,
                numeric ? engine::kNumericKeyLength : 12, unique),
          field};
}

// The text of a field of a record as the repair leaves it, compared as a key of its tag would
// be: IDs as numbers, the repaired codes and the cities as text.
std::string RepairedKey(const Street& street, const std::string& field) {
  if (field == "CITY")
    return street.city;
  char text[16];
  std::snprintf(text, sizeof text, field == "ID" ? "%010d" : "%05d",
                field == "ID" ? street.id : street.zip);
  return text;
}

// The records in a tag's order after the repair: ascending keys, equal keys by record number; a
// unique tag keeps the first record of each key alone.
std::vector<std::uint32_t> OrderOf(const std::vector<Street>& streets, const std::string& field,
                                   bool unique) {
  std::vector<std::uint32_t> records;
  std::set<std::string> seen;
  for (std::uint32_t record = 1; record <= streets.size(); ++record) {
    if (!unique || seen.insert(RepairedKey(streets[record - 1], field)).second)
      records.push_back(record);
  }
  std::stable_sort(records.begin(), records.end(), [&](std::uint32_t a, std::uint32_t b) {
    return RepairedKey(streets[a - 1], field) < RepairedKey(streets[b - 1], field);
  });
  return records;
}

using FixZipsOnSharedTables = FixZipsWindow;

// Each tag the table came with is rebuilt for the repaired records (the tag over Zip on the new
// five-character codes), a unique tag still indexes the first record of each key, and the primary
// index over the first field comes in beside them, under a free name when ID is taken.
TEST_F(FixZipsOnSharedTables, TheTablesOwnTagsAreKeptRightBesideThePrimaryIndex) {
  if (!zipfixtest::HaveIndexDump())
    GTEST_SKIP() << "index_dump (libdbd-xbase-perl) is not installed";
  struct Case {
    const char* name;
    std::vector<OwnTag> tags;
  };
  const Case cases[] = {
      {"a tag on another field", {TagOver("CITY", "CITY")}},
      {"a unique tag with repeated keys", {TagOver("CITY", "CITY", true)}},
      {"a tag over Zip", {TagOver("ZIP", "Zip")}},
      {"a tag named after the first field", {TagOver("ID", "ID")}},
      {"all of them",
       {TagOver("CITY", "CITY"), TagOver("CITYONCE", "CITY", true), TagOver("ZIP", "Zip"),
        TagOver("ID", "ID")}},
  };
  const std::vector<Street> streets = Streets();
  StreetTable().WriteTo(Table());
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      fs::remove(entry.path());
    TestTableWriter table = StreetTable().ProductionIndexFlag(1);
    std::vector<engine::MdxTagDefinition> definitions;
    std::vector<std::vector<Entry>> entries(c.tags.size());
    for (const Street& street : streets)
      table.Add({std::to_string(street.id), std::to_string(street.zip), street.city});
    for (std::size_t t = 0; t < c.tags.size(); ++t) {
      const OwnTag& tag = c.tags[t];
      definitions.push_back(tag.definition);
      std::set<std::string> seen;
      for (std::uint32_t record = 1; record <= streets.size(); ++record) {
        const Street& street = streets[record - 1];
        if (tag.field == "CITY") {
          if (!tag.definition.unique || seen.insert(street.city).second)
            entries[t].emplace_back(CharacterKey(street.city, 12), record);
        } else {
          const int value = tag.field == "ID" ? street.id : street.zip;
          entries[t].emplace_back(NumericKey(std::to_string(value)), record);
        }
      }
    }
    table.WriteTo(Table());
    zipfixtest::WriteIndex(fs::path(folder_) / "zip.mdx", definitions, entries,
                           zipfixtest::OptionsFor("ZIP"));

    const Outcome outcome = ClickFixZips();

    ExpectMessage(outcome, kDone);
    if (outcome.boxes.size() != 1 || outcome.boxes.front().text != kDone)
      continue;
    const TableContents contents = ReadTable(folder_);
    EXPECT_TRUE(contents.primaryIndex);
    ASSERT_EQ(contents.records.size(), streets.size());
    for (std::size_t i = 0; i < streets.size(); ++i)
      EXPECT_EQ(contents.records[i], std::to_string(streets[i].id) + "|" +
                                         RepairedKey(streets[i], "Zip") + "|" + streets[i].city);

    // The tags as they were, and one more: the primary index.
    const fs::path mdx = fs::path(folder_) / "zip.mdx";
    const Lines names = zipfixtest::IndexDump(mdx);
    std::map<std::string, std::vector<std::uint32_t>> expected;
    for (const OwnTag& tag : c.tags)
      expected[tag.definition.name] = OrderOf(streets, tag.field, tag.definition.unique);
    std::vector<std::string> added;
    for (const std::string& name : names) {
      if (!expected.contains(name))
        added.push_back(name);
    }
    ASSERT_EQ(added.size(), 1u) << "tags: " << testing::PrintToString(names);
    expected[added.front()] = OrderOf(streets, "ID", false);
    EXPECT_EQ(names.size(), expected.size()) << "tags: " << testing::PrintToString(names);
    for (const auto& [name, order] : expected) {
      SCOPED_TRACE("tag " + name);
      std::vector<std::uint32_t> walked;
      for (const std::string& line : zipfixtest::IndexDump(mdx, name))
        walked.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(line.rfind(' ') + 1))));
      EXPECT_EQ(walked, order);
    }
  }
}

// Another program that tries to lock zip.dbf, both ways (flock and fcntl record locks) and
// without waiting, over and over from the moment the marker file first shows, opening the path
// afresh each time so that a file renamed into place is tried too. It counts a try as made during
// the repair when the marker existed both before and after it.
constexpr const char* kLockTrier = R"(
import fcntl, os, sys
path, marker, stop = sys.argv[1:4]
def attempt():
    try:
        f = open(path, 'r+b')
    except FileNotFoundError:
        return None
    got = []
    for lock in (fcntl.flock, fcntl.lockf):
        try:
            lock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            lock(f, fcntl.LOCK_UN)
            got.append(True)
        except OSError:
            got.append(False)
    f.close()
    return got
tries = missing = flocks = fcntls = 0
print('ready', flush=True)
# A try before the repair has the table could take the lock first and refuse the repair its open.
while not os.path.exists(marker) and not os.path.exists(stop):
    pass
while not os.path.exists(stop):
    before = os.path.exists(marker)
    got = attempt()
    if before and os.path.exists(marker):
        tries += 1
        if got is None:
            missing += 1
        else:
            flocks += got[0]
            fcntls += got[1]
got = attempt()
print(tries, missing, flocks, fcntls, int(got is not None and got[0]), int(got is not None and got[1]), flush=True)
)";

class OtherProgramTryingLocks {
 public:
  OtherProgramTryingLocks(const fs::path& table, const fs::path& marker, const fs::path& stop)
      : stop_(stop) {
    int output[2];
    if (::pipe(output) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(output[1], 1);
      ::close(output[0]);
      ::execl(zipfixtest::kPython, zipfixtest::kPython, "-c", kLockTrier, table.c_str(),
              marker.c_str(), stop.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(output[1]);
    said_ = ::fdopen(output[0], "r");
  }
  ~OtherProgramTryingLocks() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (said_ != nullptr)
      std::fclose(said_);
  }
  OtherProgramTryingLocks(const OtherProgramTryingLocks&) = delete;
  OtherProgramTryingLocks& operator=(const OtherProgramTryingLocks&) = delete;

  // The next line it says; empty once it has ended.
  std::string NextLine() {
    char line[200] = {};
    if (said_ == nullptr || std::fgets(line, sizeof line, said_) == nullptr)
      return {};
    return line;
  }

  // Tells it to stop; what it says then: its tries during the repair, the tries that found no
  // zip.dbf, the tries that got the flock and the fcntl lock, and whether one last try after the
  // stop got each (1) or not (0).
  std::string Stop() {
    std::ofstream(stop_) << "stop\n";
    const std::string last = NextLine();
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return last;
  }

 private:
  fs::path stop_;
  pid_t pid_ = -1;
  FILE* said_ = nullptr;
};

// The other program never gets a lock while the repair runs, and gets both once it has returned.
// The marker is made once the repair has the table open (its first step) and removed as its last
// step begins, both while the table is certainly held.
TEST(FixZipsLocks, AnotherProgramGetsNoLockWhileTheRepairRunsAndBothOnceItReturns) {
  if (::access(zipfixtest::kPython, X_OK) != 0)
    GTEST_SKIP() << zipfixtest::kPython << " is not installed";
  TestFolder scratch;
  const fs::path folder = scratch.MakeFolder("street data");
  const fs::path table = folder / "zip.dbf";
  const fs::path marker = scratch / "repairing";
  TestTableWriter writer = StreetTable();
  for (int record = 1; record <= 9000; ++record)
    writer.Add({std::to_string(record), std::to_string(record % 1000), "CITY"});
  writer.WriteTo(table);

  OtherProgramTryingLocks other(table, marker, scratch / "stop");
  ASSERT_EQ(other.NextLine(), "ready\n");
  ZipRepairOptions options;
  options.progress = [&](const ZipRepairProgress& progress) {
    if (progress.step == ZipRepairStep::Restructuring)
      std::ofstream(marker) << "repairing\n";
    if (progress.step == ZipRepairStep::Closing)
      fs::remove(marker);
  };
  ZipRepairOutcome outcome = ZipRepairOutcome::CouldNotOpen;
  std::string failure;
  try {
    outcome = RepairZipTable(folder.string(), options).outcome;
  } catch (const std::exception& error) {
    failure = error.what();
  }
  fs::remove(marker);
  const std::string said = other.Stop();

  EXPECT_EQ(failure, "");
  EXPECT_EQ(outcome, ZipRepairOutcome::Repaired);
  int tries = 0, missing = 0, flocks = 0, fcntls = 0, flockAfter = 0, fcntlAfter = 0;
  ASSERT_EQ(std::sscanf(said.c_str(), "%d %d %d %d %d %d", &tries, &missing, &flocks, &fcntls,
                        &flockAfter, &fcntlAfter),
            6)
      << "the other program said: " << said;
  EXPECT_GT(tries, 0) << "the other program never tried while the repair ran";
  EXPECT_EQ(missing, 0) << "of " << tries << " tries, zip.dbf was missing";
  EXPECT_EQ(flocks, 0) << "of " << tries << " tries, flock got the table";
  EXPECT_EQ(fcntls, 0) << "of " << tries << " tries, fcntl got the table";
  EXPECT_EQ(flockAfter, 1) << "flock after the repair";
  EXPECT_EQ(fcntlAfter, 1) << "fcntl after the repair";
}

}  // namespace

namespace {

// A zip.dbf that is a symbolic link into another folder, as a site may share one table between
// folders: the table is repaired where it lives, its new index goes beside it there (where the
// header that announces the index is), and the link stays a link. A stop leaves both folders as
// they were.
TEST(FixZipsThroughALink, TheIndexGoesBesideTheTableTheLinkLeadsTo) {
  TestFolder scratch;
  const fs::path linked = scratch.MakeFolder("street data");
  const fs::path home = scratch.MakeFolder("shared tables");
  for (const bool stops : {true, false}) {
    SCOPED_TRACE(stops ? "a blank code stops the repair" : "a repair that goes through");
    for (const fs::path& folder : {linked, home})
      for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        fs::remove(entry.path());
    TestTableWriter writer = StreetTable();
    for (int record = 1; record <= 20; ++record)
      writer.Add({std::to_string(record), stops && record == 12 ? "" : std::to_string(record * 7),
                  "CITY"});
    writer.WriteTo(home / "zip.dbf");
    fs::create_symlink(home / "zip.dbf", linked / "zip.dbf");
    const auto linkedBefore = zipfixtest::FolderContents(linked);
    const auto homeBefore = zipfixtest::FolderContents(home);

    if (stops) {
      EXPECT_THROW(RepairZipTable(linked.string()), std::exception);
      EXPECT_EQ(zipfixtest::FolderContents(linked), linkedBefore);
      EXPECT_EQ(zipfixtest::FolderContents(home), homeBefore);
      continue;
    }
    EXPECT_EQ(RepairZipTable(linked.string()).outcome, ZipRepairOutcome::Repaired);
    EXPECT_TRUE(fs::is_symlink(linked / "zip.dbf"));
    EXPECT_EQ(fs::read_symlink(linked / "zip.dbf"), home / "zip.dbf");
    EXPECT_EQ(zipfixtest::FolderNames(linked), (std::set<std::string>{"zip.dbf"}));
    EXPECT_EQ(zipfixtest::FolderNames(home), (std::set<std::string>{"zip.dbf", "zip.mdx"}));
    // Either way in, the table opens with its index and is repaired.
    EXPECT_EQ(RepairZipTable(linked.string()).outcome, ZipRepairOutcome::AlreadyRight);
    EXPECT_EQ(RepairZipTable(home.string()).outcome, ZipRepairOutcome::AlreadyRight);
    EXPECT_EQ(zipfixtest::IndexFault(home / "zip.dbf"), "");
  }
}

}  // namespace
