// The rebuilds of a table under faults, crashes and kills: a restructure of a table with a
// production index (both files replaced), an index add (a new index and a header patched in
// place), and a post that moves a key (the index changed in place behind its mark, or, for a
// unique tag, rebuilt at the close). Each k-th file operation fails or stops the machine in turn;
// a child process is killed at random moments. After each, the next open runs, and the table must
// open wholly old or wholly new, with an index consistent with its records and nothing left beside
// it.

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "core/session/EngineSession.h"
#include "engine/EngineCalls.h"
#include "engine/Table.h"
#include "support/CrashHarness.h"
#include "support/RestructureRequests.h"
#include "support/TestTableAccess.h"
#include "support/TestTableWriter.h"

namespace {

using engine::EngineSession;
using engine::FileSystem;
using engine::ScopedFileSystem;
using zipfixtest::AddIndex;
using zipfixtest::CrashScenario;
using zipfixtest::CrashTally;
using zipfixtest::EngineMessage;
using zipfixtest::FieldDescriptorsOf;
using zipfixtest::FolderNames;
using zipfixtest::FolderState;
using zipfixtest::FolderVerdict;
using zipfixtest::IndexFault;
using zipfixtest::InjectedFault;
using zipfixtest::ReadFileBytes;
using zipfixtest::RestructureRequest;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

// The table of generation 0; Zip is numeric.
TestTableWriter StreetTable() {
  TestTableWriter writer =
      TestTableWriter::Dbase4({{"ID", 'N', 7}, {"Zip", 'N', 5}, {"CITY", 'C', 20}});
  for (int i = 1; i <= 30; ++i)
    writer.Add({std::to_string(i * 2), i % 7 == 0 ? "" : std::to_string((i * 7919) % 100000),
                "CITY" + std::to_string(i % 5)},
               i % 6 == 0);
  return writer;
}

void Check(EngineResult result) {
  if (result != 0)
    throw std::runtime_error(EngineMessage(result));
}

std::vector<std::byte> WithoutDate(std::vector<std::byte> table) {
  std::fill_n(table.begin() + 1, 3, std::byte{0});
  return table;
}

FolderVerdict Neither(std::string detail) {
  return {FolderState::kNeither, std::move(detail)};
}

// The table files of both generations of a change, made once with the real file system, and the
// verdict on a folder by them: the table must be one of them, byte for byte but for its date of
// last update, and its index consistent with it.
class Generations {
 public:
  Generations(const std::function<void(const std::filesystem::path&)>& setUp,
              const std::function<void(FileSystem&, const std::filesystem::path&)>& change) {
    TestFolder scratch(TestFolder::Place::kMemory);
    setUp(scratch.Path());
    tables_[0] = WithoutDate(ReadFileBytes(scratch.Path() / "zip.dbf"));
    names_[0] = FolderNames(scratch.Path());
    change(FileSystem::System(), scratch.Path());
    tables_[1] = WithoutDate(ReadFileBytes(scratch.Path() / "zip.dbf"));
    names_[1] = FolderNames(scratch.Path());
  }

  FolderVerdict Classify(const std::filesystem::path& folder) const {
    const std::vector<std::byte> table = WithoutDate(ReadFileBytes(folder / "zip.dbf"));
    for (int generation : {0, 1}) {
      if (table != tables_[generation])
        continue;
      if (FolderNames(folder) != names_[generation])
        return Neither("the folder holds other files than the table of generation " +
                       std::to_string(generation) + " had");
      const std::string fault = IndexFault(folder / "zip.dbf");
      if (!fault.empty())
        return Neither("the index does not match the records: " + fault);
      return {generation == 0 ? FolderState::kOld : FolderState::kNew, {}};
    }
    return Neither("the table is neither the old one nor the new one");
  }

 private:
  std::vector<std::byte> tables_[2];
  std::set<std::string> names_[2];
};

// What the next open does first: recovery, and the rebuild of an index left behind.
void OpenAndClose(FileSystem& fileSystem, const std::filesystem::path& folder) {
  const ScopedFileSystem scoped(fileSystem);
  zipfixtest::OpenTestTable(folder, "zip.dbf")->CloseTable();
}

// Makes a scenario whose states a Generations judges.
CrashScenario ScenarioOf(std::function<void(const std::filesystem::path&)> setUp,
                         std::function<void(FileSystem&, const std::filesystem::path&)> change) {
  auto generations = std::make_shared<Generations>(setUp, change);
  CrashScenario scenario;
  scenario.setUp = std::move(setUp);
  scenario.change = std::move(change);
  scenario.recover = OpenAndClose;
  scenario.classify = [generations](const std::filesystem::path& folder) {
    return generations->Classify(folder);
  };
  scenario.checkFailure = [](const std::exception& failure, int injectedError) {
    if (injectedError == ENOSPC) {
      EXPECT_NE(std::string(failure.what()).find("disk is full"), std::string::npos)
          << failure.what();
    }
  };
  return scenario;
}

// A table indexed on ID (primary), on Zip and on CITY, which is a dBASE unique tag when asked.
void WriteIndexedStreetTable(const std::filesystem::path& folder, bool uniqueCity) {
  StreetTable().WriteTo(folder / "zip.dbf");
  Check(AddIndex(1).Run(folder));
  for (const std::uint16_t field : {std::uint16_t{2}, std::uint16_t{3}}) {
    RestructureRequest request = AddIndex(1);
    request.indexDescriptors[0].primary = 0;
    request.indexDescriptors[0].unique = field == 3 && uniqueCity ? kEngineTrue : 0;
    request.indexDescriptors[0].keyFields[0] = field;
    Check(request.Run(folder));
  }
}

void IndexedStreetTable(const std::filesystem::path& folder) {
  WriteIndexedStreetTable(folder, false);
}

// Zip from number to five-character text, or back: every record converted, every tag rebuilt
// (Zip's from numeric keys to character keys, or back). The request is the field restructure
// routine's, made once from the engine's description of the fields.
CrashScenario RestructureOfAnIndexedTable() {
  std::vector<FieldDescriptor> fields;
  {
    TestFolder scratch(TestFolder::Place::kMemory);
    IndexedStreetTable(scratch.Path());
    fields = FieldDescriptorsOf(scratch.Path());
  }
  return ScenarioOf(
      IndexedStreetTable, [fields](FileSystem& fileSystem, const std::filesystem::path& folder) {
        const ScopedFileSystem scoped(fileSystem);
        constexpr std::size_t kZipTypeLetter = 32 + 32 + 11;
        const bool numeric = ReadFileBytes(folder / "zip.dbf")[kZipTypeLetter] == std::byte{'N'};
        RestructureRequest request;
        request.fieldDescriptors = fields;
        request.fieldOperations = {kOperationKeep, kOperationModify, kOperationKeep};
        request.fieldDescriptors[1].fieldType = numeric ? kFieldTypeText : kFieldTypeNumber;
        Check(request.Run(folder));
      });
}

// The primary index over the first field of a table that has none yet.
CrashScenario IndexAdd() {
  return ScenarioOf(
      [](const std::filesystem::path& folder) { StreetTable().WriteTo(folder / "zip.dbf"); },
      [](FileSystem& fileSystem, const std::filesystem::path& folder) {
        const ScopedFileSystem scoped(fileSystem);
        Check(AddIndex(1).Run(folder));
      });
}

// The first record's ID moved from one key to another and back, by a post.
CrashScenario PostMovingAKey() {
  return ScenarioOf(IndexedStreetTable,
                    [](FileSystem& fileSystem, const std::filesystem::path& folder) {
                      const ScopedFileSystem scoped(fileSystem);
                      TTable table(nullptr);
                      table.SetDatabaseName(folder.string());
                      table.SetTableName("zip.dbf");
                      table.SetExclusive(true);
                      table.OpenTable();
                      table.MoveFirst();
                      TField* id = table.FieldNamed("ID");
                      const bool moved = id->ReadAsInteger() != 2;
                      table.BeginEdit();
                      id->WriteValue(moved ? "2" : "1001");
                      table.PostRecord();
                      table.CloseTable();
                    });
}

// The whole repair as one table change: Zip made text, every record's Zip posted again through a
// cursor opened inside the change, the primary index added, one commit. The table comes with tags
// over Zip and CITY, which the change rebuilds with it.
//
// Where zip.dbf leads: the table itself, or a symbolic link to a table in a subfolder, named alike
// or (as a site folder linked to a shared data folder has it) of another name. The table's index
// is made beside the file the link leads to, named after it; every leftover there counts too.
enum class TablePlace { kFile, kLinkedAlike, kLinkedOtherName };

struct LinkedTable {
  const char* link;                    // what zip.dbf leads to
  const char* table;                   // the file, in the subfolder home
  std::set<std::string> repairedHome;  // what home holds once the repair is made
};

LinkedTable LinkOf(TablePlace place) {
  if (place == TablePlace::kLinkedAlike)
    return {"home/zip.dbf", "zip.dbf", {"zip.dbf", "zip.mdx"}};
  return {"home/streets-2026.dbf", "streets-2026.dbf", {"streets-2026.dbf", "streets-2026.mdx"}};
}

CrashScenario RepairAsOneChange(TablePlace place) {
  const bool linked = place != TablePlace::kFile;
  const auto setUp = [place, linked](const std::filesystem::path& folder) {
    if (linked) {
      const LinkedTable link = LinkOf(place);
      std::filesystem::create_directory(folder / "home");
      StreetTable().WriteTo(folder / "home" / link.table);
      std::filesystem::create_symlink(link.link, folder / "zip.dbf");
      return;
    }
    StreetTable().WriteTo(folder / "zip.dbf");
    for (const std::uint16_t field : {std::uint16_t{2}, std::uint16_t{3}}) {
      RestructureRequest request = AddIndex(1);
      request.indexDescriptors[0].primary = 0;
      request.indexDescriptors[0].unique = 0;
      request.indexDescriptors[0].keyFields[0] = field;
      Check(request.Run(folder));
    }
  };
  std::vector<FieldDescriptor> fields;
  {
    TestFolder scratch(TestFolder::Place::kMemory);
    setUp(scratch.Path());
    fields = FieldDescriptorsOf(scratch.Path());
  }
  CrashScenario scenario =
      ScenarioOf(setUp, [fields](FileSystem& fileSystem, const std::filesystem::path& folder) {
        const ScopedFileSystem scoped(fileSystem);
        TTable table(nullptr);
        table.SetDatabaseName(folder.string());
        table.SetTableName("zip.dbf");
        table.SetExclusive(true);
        table.OpenTable();
        EngineTableChange change = EngineTableChange::None;
        Check(BeginTableChange(table.CursorHandle(), change));
        try {
          table.CloseTable();
          RestructureRequest request;
          request.fieldDescriptors = fields;
          request.fieldOperations = {kOperationKeep, kOperationModify, kOperationKeep};
          request.fieldDescriptors[1].fieldType = kFieldTypeText;
          Check(request.Run(folder));
          table.OpenTable();
          TField* zip = table.FieldNamed("Zip");
          int record = 0;
          for (table.MoveFirst(); !table.AtEnd(); table.MoveNext()) {
            table.BeginEdit();
            zip->WriteValue(std::to_string(10000 + ++record));
            table.PostRecord();
          }
          table.CloseTable();
          Check(AddIndex(1).Run(folder));
        } catch (...) {
          table.CloseTable();
          RollbackTableChange(change);
          throw;
        }
        Check(CommitTableChange(change));
      });
  if (!linked)
    return scenario;
  scenario.classify = [inner = scenario.classify,
                       link = LinkOf(place)](const std::filesystem::path& folder) {
    FolderVerdict verdict = inner(folder);
    const std::set<std::string> expected =
        verdict.state == FolderState::kNew ? link.repairedHome : std::set<std::string>{link.table};
    if (verdict.state != FolderState::kNeither && FolderNames(folder / "home") != expected)
      return Neither("the linked table's folder holds other files than it should");
    return verdict;
  };
  return scenario;
}

// The first record's CITY moved to a key of its own and back, by a post: CITY is a unique tag,
// which keeps the first record of each key, so the close rebuilds the index behind its mark.
CrashScenario PostMovingAUniqueKey() {
  return ScenarioOf(
      [](const std::filesystem::path& folder) { WriteIndexedStreetTable(folder, true); },
      [](FileSystem& fileSystem, const std::filesystem::path& folder) {
        const ScopedFileSystem scoped(fileSystem);
        // Read before the open: on Windows the exclusive open keeps every other reader out.
        const std::vector<std::byte> stored = ReadFileBytes(folder / "zip.dbf");
        const bool moved = std::string(reinterpret_cast<const char*>(stored.data()), stored.size())
                               .find("MOVED") != std::string::npos;
        TTable table(nullptr);
        table.SetDatabaseName(folder.string());
        table.SetTableName("zip.dbf");
        table.SetExclusive(true);
        table.OpenTable();
        table.MoveFirst();
        table.BeginEdit();
        table.FieldNamed("CITY")->WriteValue(moved ? "CITY1" : "MOVED");
        table.PostRecord();
        table.CloseTable();
      });
}

struct NamedScenario {
  const char* name;
  CrashScenario (*make)();
};

void PrintTo(const NamedScenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

class RebuildCrash : public ::testing::TestWithParam<NamedScenario> {
 protected:
  void SetUp() override { EngineSession::Instance().Start(); }
};

TEST_P(RebuildCrash, EveryFailedOperationLeavesTheTableWhollyOldOrNew) {
  const CrashScenario scenario = GetParam().make();
  for (const InjectedFault fault : {InjectedFault::kIoFailure, InjectedFault::kFullDisk}) {
    const CrashTally tally = FailEachOperation(scenario, fault);
    EXPECT_GT(tally.endedOld, 0);
    EXPECT_GT(tally.endedNew, 0);
  }
}

TEST_P(RebuildCrash, ACrashAtAnyOperationIsRecoveredWhollyOldOrNew) {
  const CrashTally tally = CrashAtEachOperation(GetParam().make(), true);
  EXPECT_GT(tally.endedOld, 0);
  EXPECT_GT(tally.endedNew, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RebuildCrash,
    ::testing::Values(NamedScenario{"RestructureOfAnIndexedTable", RestructureOfAnIndexedTable},
                      NamedScenario{"IndexAdd", IndexAdd},
                      NamedScenario{"PostMovingAKey", PostMovingAKey},
                      NamedScenario{"PostMovingAUniqueKey", PostMovingAUniqueKey}),
    [](const ::testing::TestParamInfo<NamedScenario>& scenario) { return scenario.param.name; });

// The whole repair has many more operations than one rebuild; a crash in the recovery after it
// is covered by the scenarios above, whose commits are the same. Failures and crashes are two
// tests, which a run may take at once.
#ifdef _WIN32
// Symbolic links need a privilege on Windows, and Wine cannot make them.
constexpr TablePlace kRepairTablePlaces[] = {TablePlace::kFile};
#else
constexpr TablePlace kRepairTablePlaces[] = {TablePlace::kFile, TablePlace::kLinkedAlike,
                                             TablePlace::kLinkedOtherName};
#endif

const char* TablePlaceName(TablePlace place) {
  return place == TablePlace::kFile          ? "zip.dbf a file"
         : place == TablePlace::kLinkedAlike ? "zip.dbf a link into another folder"
                                             : "zip.dbf a link to streets-2026.dbf";
}

TEST(RepairCrash, EveryFailedOperationLeavesTheTableWhollyOldOrRepaired) {
  EngineSession::Instance().Start();
  for (const TablePlace place : kRepairTablePlaces) {
    SCOPED_TRACE(TablePlaceName(place));
    const CrashTally failed =
        FailEachOperation(RepairAsOneChange(place), InjectedFault::kIoFailure);
    EXPECT_GT(failed.endedOld, 0);
    EXPECT_GT(failed.endedNew, 0);
  }
}

TEST(RepairCrash, EveryCrashedOperationLeavesTheTableWhollyOldOrRepaired) {
  EngineSession::Instance().Start();
  for (const TablePlace place : kRepairTablePlaces) {
    SCOPED_TRACE(TablePlaceName(place));
    const CrashTally crashed = CrashAtEachOperation(RepairAsOneChange(place), false);
    EXPECT_GT(crashed.endedOld, 0);
    EXPECT_GT(crashed.endedNew, 0);
  }
}

TEST(RebuildKill, AProcessKilledWhileItRebuildsLeavesTheTableWhollyOldOrNew) {
  EngineSession::Instance().Start();
  for (const auto make : {RestructureOfAnIndexedTable, PostMovingAKey}) {
    const CrashTally tally = KillAtRandomMoments(make(), 40, 20261215);
#ifdef _WIN32
    EXPECT_EQ(tally.trials, zipfixtest::kKillTrialsOnWindows);
#else
    EXPECT_EQ(tally.trials, 40);
#endif
  }
}

}  // namespace
