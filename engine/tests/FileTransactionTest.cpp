/*
 * Checks on small text files what a transaction leaves behind when it is committed, aborted,
 * refused or cut short, and what RecoverTable then makes of the folder. Many tests open the index,
 * stage changes on a TableFolder and compare the folder's whole contents with a map of names to
 * texts, so a leftover staged file or record fails them. Where an operation has to fail at a known
 * point, or the operations have to be looked at, the transaction runs over a
 * FaultInjectingFileSystem that counts and logs them. The recovery tests write the staged files
 * (.~rebuild-new) and the record (.~rebuild-journal) by hand. Files opened for patching are
 * declared before the transaction and so outlive it.
 */
#include "storage/FileTransaction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "storage/FileTransactionRecord.h"
#include "support/CrashHarness.h"
#include "support/FaultInjectingFileSystem.h"

namespace {

using engine::EncodeFileTransactionRecord;
using engine::File;
using engine::FileError;
using engine::FileStatus;
using engine::FileSystem;
using engine::FileTransaction;
using engine::FileTransactionRecord;
using engine::LockMode;
using engine::OpenMode;
using engine::RecoverTable;
using engine::RecoveryOutcome;
using zipfixtest::Bytes;
using zipfixtest::FaultInjectingFileSystem;
using zipfixtest::FolderContents;
using zipfixtest::ReadFileText;
using zipfixtest::TestFolder;
using zipfixtest::WriteFileBytes;
using zipfixtest::WriteFileText;

// The FileError an action throws; fails the test when it throws none.
FileError ErrorOf(const std::function<void()>& action) {
  // Only a FileError is caught; an exception of another type passes through and GoogleTest fails
  // the test with it.
  try {
    action();
  } catch (const FileError& error) {
    return error;
  }
  // ADD_FAILURE does not leave the function, so an empty error is returned for the caller's checks
  // to go on with.
  ADD_FAILURE() << "No FileError";
  return FileError("", "", 0);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using Files = std::map<std::string, std::string>;

// A table with an index and a memo file; the change replaces the table, sets the index's
// generation from 0 to 1, removes the memo file and adds a new companion.
class TableFolder {
 public:
  // The files lie in a subfolder of the scratch folder, which leaves room beside it for a test to
  // move the whole folder. The subfolder must exist before the files are written.
  TableFolder() {
    std::filesystem::create_directory(Folder());
    WriteFileText(Table(), "old table");
    WriteFileText(Path("t.mdx"), "index 0");
    WriteFileText(Path("t.dbt"), "memo");
  }

  std::filesystem::path Path(const std::string& name) const { return Folder() / name; }
  std::filesystem::path Table() const { return Path("t.dbf"); }
  std::filesystem::path Folder() const { return scratch_.Path() / "streets"; }
  const std::filesystem::path& Scratch() const { return scratch_.Path(); }

  // Old and New list the complete folder. New has no t.dbt, which the change removes, and gains
  // t.inf, which it adds.
  static Files Old() { return {{"t.dbf", "old table"}, {"t.mdx", "index 0"}, {"t.dbt", "memo"}}; }
  static Files New() {
    return {{"t.dbf", "new, longer table"}, {"t.mdx", "index 1"}, {"t.inf", "new companion"}};
  }

  // Stages the whole change.
  void Stage(FileTransaction& transaction, File& index) const {
    transaction.Replace(Table()).WriteAt(0, Bytes("new, longer table"));
    // Offset 6 is the last character of "index 0", so this one byte turns it into "index 1".
    transaction.Patch(index, 6, Bytes("1"));
    transaction.Remove(Path("t.dbt"));
    transaction.Replace(Path("t.inf")).WriteAt(0, Bytes("new companion"));
  }

 private:
  TestFolder scratch_{TestFolder::Place::kMemory};
};

TEST(FileTransaction, CommitChangesEveryTargetAndNothingReachesThemBefore) {
#ifdef _WIN32
  GTEST_SKIP() << "Reads the staged files while the transaction holds them; on Windows that hold "
                  "keeps every other reader out";
#endif
  TableFolder folder;
  FileSystem& fileSystem = FileSystem::System();
  const std::unique_ptr<File> index = fileSystem.Open(folder.Path("t.mdx"), OpenMode::kReadWrite);
  FileTransaction transaction(fileSystem, folder.Folder(), "t.dbf");
  folder.Stage(transaction, *index);
  // Before the commit just the two staged copies show. The patch and the removal leave no trace
  // yet: t.mdx still reads "index 0" and t.dbt is still there.
  Files staged = TableFolder::Old();
  staged["t.dbf.~rebuild-new"] = "new, longer table";
  staged["t.inf.~rebuild-new"] = "new companion";
  EXPECT_EQ(FolderContents(folder.Folder()), staged);

  transaction.Commit();
  // An exact match also proves that both staged names are gone and no record remains.
  EXPECT_EQ(FolderContents(folder.Folder()), TableFolder::New());
}

TEST(FileTransaction, AnAbortedChangeLeavesEveryTargetAsItWas) {
  // The second round commits and aborts nothing, so the clean-up rests on the destructor at the
  // end of the inner block. In the first round the destructor runs after Abort and must find
  // nothing more to undo.
  for (const bool explicitAbort : {true, false}) {
    SCOPED_TRACE(explicitAbort ? "Abort" : "destroyed uncommitted");
    TableFolder folder;
    FileSystem& fileSystem = FileSystem::System();
    const std::unique_ptr<File> index = fileSystem.Open(folder.Path("t.mdx"), OpenMode::kReadWrite);
    {
      FileTransaction transaction(fileSystem, folder.Folder(), "t.dbf");
      folder.Stage(transaction, *index);
      if (explicitAbort)
        transaction.Abort();
    }
    EXPECT_EQ(FolderContents(folder.Folder()), TableFolder::Old());
  }
}

// A lone rename or removal happens or does not, so it needs no record. A patch overwrites bytes in
// place and can be cut short, and two steps can be separated by a crash, so these need a record to
// be finished from.
TEST(FileTransaction, OnlyAChangeOfMoreThanOneFileOrAPatchWritesARecoveryRecord) {
  struct Case {
    const char* name;
    std::function<void(FileTransaction&, File& index, const TableFolder&)> stage;
    bool record;
  };
  const Case cases[] = {
      {"one replacement",
       [](FileTransaction& t, File&, const TableFolder& f) { t.Replace(f.Table()); }, false},
      {"one removal",
       [](FileTransaction& t, File&, const TableFolder& f) { t.Remove(f.Path("t.dbt")); }, false},
      {"one patch",
       [](FileTransaction& t, File& index, const TableFolder&) { t.Patch(index, 0, Bytes("I")); },
       true},
      {"a replacement and a removal",
       [](FileTransaction& t, File&, const TableFolder& f) {
         t.Replace(f.Table());
         t.Remove(f.Path("t.dbt"));
       },
       true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    TableFolder folder;
    FaultInjectingFileSystem fileSystem(FileSystem::System());
    const std::unique_ptr<File> index = fileSystem.Open(folder.Path("t.mdx"), OpenMode::kReadWrite);
    FileTransaction transaction(fileSystem, folder.Folder(), "t.dbf");
    each.stage(transaction, *index, folder);
    transaction.Commit();
    // The record is gone again once the commit is done, so its creation is looked up in the log of
    // operations and not in the folder.
    const bool recorded = std::ranges::any_of(fileSystem.Log(), [](const std::string& line) {
      return line.starts_with("Creating") && Contains(line, "~rebuild-journal");
    });
    EXPECT_EQ(recorded, each.record);
    // Guards against a commit that writes no record because it does nothing. Even the replacement
    // without a write has to change the table's text.
    EXPECT_NE(FolderContents(folder.Folder()), TableFolder::Old());
  }
}

// Each kind of step on a read-only index must throw when it is staged, long before a commit. The
// error must say "read-only" and name the file.
TEST(FileTransaction, AReadOnlyTargetIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    bool readOnlyFileSystem;  // else the file has no write permission
    std::function<void(FileTransaction&, File& index, const TableFolder&)> stage;
  };
  const Case cases[] = {
      {"replacing", false,
       [](FileTransaction& t, File&, const TableFolder& f) { t.Replace(f.Path("t.mdx")); }},
      {"patching", false,
       [](FileTransaction& t, File& index, const TableFolder&) { t.Patch(index, 0, Bytes("I")); }},
      {"removing", false,
       [](FileTransaction& t, File&, const TableFolder& f) { t.Remove(f.Path("t.mdx")); }},
      {"replacing on a read-only file system", true,
       [](FileTransaction& t, File&, const TableFolder& f) { t.Replace(f.Path("t.mdx")); }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    TableFolder folder;
    FaultInjectingFileSystem fileSystem(FileSystem::System());
    // Opened while writing is still allowed, because the patching case needs a writable handle to
    // a file that becomes read-only afterwards.
    const std::unique_ptr<File> index = fileSystem.Open(folder.Path("t.mdx"), OpenMode::kReadWrite);
    if (each.readOnlyFileSystem)
      fileSystem.RefuseWriting(folder.Path("t.mdx"));
    else
      std::filesystem::permissions(folder.Path("t.mdx"), std::filesystem::perms(0444));
    {
      FileTransaction transaction(fileSystem, folder.Folder(), "t.dbf");
      // The table is staged first, so the refusal strikes a transaction that already has something
      // to undo.
      transaction.Replace(folder.Table()).WriteAt(0, Bytes("new table"));
      const FileError error = ErrorOf([&] { each.stage(transaction, *index, folder); });
      EXPECT_TRUE(Contains(error.what(), "read-only")) << error.what();
      // The message is expected to give the resolved path, so the test resolves its own in the
      // same way.
      EXPECT_TRUE(Contains(error.what(), std::filesystem::canonical(folder.Path("t.mdx")).string()))
          << error.what();
      // The refused step must not have left a staged copy of the index, even while the transaction
      // is alive.
      EXPECT_FALSE(std::filesystem::exists(folder.Path("t.mdx.~rebuild-new")));
    }
    // Compared after the transaction is destroyed, so the table's staged copy must have gone too.
    EXPECT_EQ(FolderContents(folder.Folder()), TableFolder::Old());
  }
}

// Not on Windows, which has neither numeric owners nor permission bits beyond read-only (the
// read-only attribute is kept like any mode: AReadOnlyTargetIsRefusedBeforeAnythingIsWritten),
// and whose symbolic links need a privilege that a user seldom has.
#ifndef _WIN32
TEST(FileTransaction, AReplacedFileKeepsItsPermissionsAndOwnerAndANewOneTakesTheTables) {
  // Giving a file to another owner takes root, so ownership is set and checked only when the test
  // runs as root.
  const bool root = ::geteuid() == 0;
  // Modes a plain file creation could get wrong: under a umask of 022, 0664 would come out as 0644
  // and 0606 as 0604.
  for (const mode_t mode : {0600, 0640, 0664, 0606}) {
    SCOPED_TRACE(mode);
    TableFolder folder;
    ::chmod(folder.Table().c_str(), mode);
    if (root) {
      ASSERT_EQ(::chown(folder.Table().c_str(), 4242, 4343), 0);
    }
    FileSystem& fileSystem = FileSystem::System();
    FileTransaction transaction(fileSystem, folder.Folder(), "t.dbf");
    transaction.Replace(folder.Table()).WriteAt(0, Bytes("new table"));
    // t.inf does not exist yet and has no mode or owner of its own to keep, so it must get those
    // of the table.
    transaction.Replace(folder.Path("t.inf")).WriteAt(0, Bytes("new companion"));
    transaction.Commit();
    for (const char* name : {"t.dbf", "t.inf"}) {
      const FileStatus status = fileSystem.Status(folder.Path(name));
      // The whole field is compared, so the status must hold the permission bits without the file
      // type.
      EXPECT_EQ(status.mode, mode) << name;
      if (root) {
        EXPECT_EQ(status.owner, 4242u) << name;
        EXPECT_EQ(status.group, 4343u) << name;
      }
    }
  }
}

// The change has to reach the file behind the link and leave the link alone. Renaming onto the
// link's own path would put a plain file in its place.
TEST(FileTransaction, ATableReachedThroughALinkIsChangedWhereTheLinkLeads) {
  TestFolder scratch(TestFolder::Place::kMemory);
  const std::filesystem::path folder = scratch.Path() / "streets";
  const std::filesystem::path elsewhere = scratch.Path() / "elsewhere";
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(elsewhere);
  WriteFileText(elsewhere / "real.dbf", "old table");
  ::chmod((elsewhere / "real.dbf").c_str(), 0640);
  std::filesystem::create_symlink(elsewhere / "real.dbf", folder / "t.dbf");
  FileSystem& fileSystem = FileSystem::System();

  FileTransaction transaction(fileSystem, folder, "t.dbf");
  transaction.Replace(folder / "t.dbf").WriteAt(0, Bytes("new table"));
  // The staged copy must lie in the folder of the real file, since a rename cannot cross from one
  // file system to another and the link may lead to a different one.
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "real.dbf.~rebuild-new"));
  transaction.Commit();

  EXPECT_TRUE(std::filesystem::is_symlink(folder / "t.dbf"));
  EXPECT_EQ(std::filesystem::read_symlink(folder / "t.dbf"), elsewhere / "real.dbf");
  EXPECT_EQ(FolderContents(elsewhere), (Files{{"real.dbf", "new table"}}));
  // The mode set on the real file survives its replacement; the link has no say in it.
  EXPECT_EQ(fileSystem.Status(elsewhere / "real.dbf").mode, 0640u);

  // An interrupted change leaves its staged file beside the link's target: recovery finds it.
  WriteFileText(elsewhere / "real.dbf.~rebuild-new", "half a table");
  // Recovery is given the link's folder and must follow the link to find the staged file. The
  // committed transaction is still in scope, so it must no longer hold the table, or the outcome
  // would be kTableInUse.
  EXPECT_EQ(RecoverTable(fileSystem, folder, "t.dbf"), RecoveryOutcome::kRolledBack);
  EXPECT_EQ(FolderContents(elsewhere), (Files{{"real.dbf", "new table"}}));
}
#endif

// Splits each case into a preparation that must succeed and one step that must fail, so that an
// early failure is not mistaken for the expected one.
TEST(FileTransaction, AFullDiskLeavesTheFilesAsTheyWereAndSaysSo) {
  struct Case {
    const char* name;
    // Stages the change, with the disk filling at the step that is to fail; returns that step.
    std::function<std::function<void()>(FileTransaction&, File& index, FaultInjectingFileSystem&,
                                        const TableFolder&)>
        stageUntilFull;
  };
  const auto fillNow = [](FaultInjectingFileSystem& fileSystem) {
    // Operations are numbered from 1, so with 7 done so far the disk fills at the 8th, the very
    // next one.
    fileSystem.FillDiskAtOperation(fileSystem.OperationCount() + 1);
  };
  const Case cases[] = {
      {"while the new table is written",
       [&](FileTransaction& t, File&, FaultInjectingFileSystem& fileSystem, const TableFolder& f) {
         File& table = t.Replace(f.Table());
         fillNow(fileSystem);
         // The lambda refers to the staged file the transaction owns, so it must be called while
         // the transaction is alive; the test calls it in the same block.
         return std::function<void()>([&table] { table.WriteAt(0, Bytes("new table")); });
       }},
      {"while the commit records the change",
       [&](FileTransaction& t, File& index, FaultInjectingFileSystem& fileSystem,
           const TableFolder& f) {
         t.Replace(f.Table()).WriteAt(0, Bytes("new table"));
         t.Patch(index, 6, Bytes("1"));
         // Everything is staged by now, so the disk fills at the commit's own first operation. The
         // patch is there because a lone replacement would write no record.
         fillNow(fileSystem);
         return std::function<void()>([&t] { t.Commit(); });
       }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    TableFolder folder;
    FaultInjectingFileSystem fileSystem(FileSystem::System());
    const std::unique_ptr<File> index = fileSystem.Open(folder.Path("t.mdx"), OpenMode::kReadWrite);
    {
      FileTransaction transaction(fileSystem, folder.Folder(), "t.dbf");
      const std::function<void()> failing =
          each.stageUntilFull(transaction, *index, fileSystem, folder);
      const FileError error = ErrorOf(failing);
      EXPECT_EQ(error.ErrorNumber(), ENOSPC);
      EXPECT_TRUE(Contains(error.what(), "The disk is full")) << error.what();
      // Either spelling of the table's path will do, resolved or as the test passed it.
      EXPECT_TRUE(Contains(error.what(), std::filesystem::canonical(folder.Table()).string()) ||
                  Contains(error.what(), folder.Table().string()))
          << error.what();
      EXPECT_TRUE(Contains(error.what(), "left unchanged")) << error.what();
    }
    // By now the failed transaction has been destroyed, so the staged copies and a half-written
    // record must be gone as well.
    EXPECT_EQ(FolderContents(folder.Folder()), TableFolder::Old());
  }
}

// The number of the commit's first rename among the operations of the whole change.
std::uint64_t FirstRenameOfTheChange() {
  TableFolder folder;
  FaultInjectingFileSystem fileSystem(FileSystem::System());
  const std::unique_ptr<File> index = fileSystem.Open(folder.Path("t.mdx"), OpenMode::kReadWrite);
  FileTransaction transaction(fileSystem, folder.Folder(), "t.dbf");
  folder.Stage(transaction, *index);
  transaction.Commit();
  const std::vector<std::string>& log = fileSystem.Log();
  const auto rename = std::ranges::find_if(
      log, [](const std::string& line) { return line.starts_with("Renaming"); });
  EXPECT_NE(rename, log.end());
  // Positions in the log count from 0 and operations from 1, so a rename at position 11 is
  // operation 12. If no rename is found, the check above fails and the result lies one past the
  // last operation.
  return static_cast<std::uint64_t>(rename - log.begin()) + 1;
}

// Runs the change with its first rename failing: past the commit point.
void FailTheChangeAtItsFirstRename(const TableFolder& folder, std::uint64_t firstRename) {
  FaultInjectingFileSystem fileSystem(FileSystem::System());
  fileSystem.FailOperation(firstRename);
  const std::unique_ptr<File> index = fileSystem.Open(folder.Path("t.mdx"), OpenMode::kReadWrite);
  FileTransaction transaction(fileSystem, folder.Folder(), "t.dbf");
  folder.Stage(transaction, *index);
  // The commit throws although the change is already decided. The transaction is then destroyed on
  // return and must leave the record and staged files for recovery.
  const FileError error = ErrorOf([&] { transaction.Commit(); });
  EXPECT_TRUE(Contains(error.what(), "will be finished when the table is next opened"))
      << error.what();
}

TEST(FileTransaction, AFailureAfterTheCommitPointIsFinishedByRecovery) {
  TableFolder folder;
  FailTheChangeAtItsFirstRename(folder, FirstRenameOfTheChange());
  // The record has outlived the failed transaction; recovery depends on it to know the remaining
  // steps.
  EXPECT_TRUE(std::filesystem::exists(folder.Path("t.dbf.~rebuild-journal")));
  EXPECT_EQ(RecoverTable(FileSystem::System(), folder.Folder(), "t.dbf"),
            RecoveryOutcome::kRolledForward);
  // The result is the complete new folder, so recovery must also have removed the record itself.
  EXPECT_EQ(FolderContents(folder.Folder()), TableFolder::New());
}

// Works only if the record names the files beside it without their folder: a full path would lead
// to the old place, which no longer exists.
TEST(FileTransaction, ARecordStillRecoversAfterItsFolderHasMoved) {
  TableFolder folder;
  FailTheChangeAtItsFirstRename(folder, FirstRenameOfTheChange());
  const std::filesystem::path moved = folder.Scratch() / "moved";
  // The helper has returned by now, so the index and the transaction are closed before their
  // folder moves.
  std::filesystem::rename(folder.Folder(), moved);
  EXPECT_EQ(RecoverTable(FileSystem::System(), moved, "t.dbf"), RecoveryOutcome::kRolledForward);
  EXPECT_EQ(FolderContents(moved), TableFolder::New());
}

// The states a crash can leave, built by hand, and what recovery makes of each.
TEST(FileTransaction, RecoveryTurnsEachInterruptedStateIntoTheOldFilesOrTheNew) {
  FileTransactionRecord change;
  change.replacements = {{"t.dbf", "t.dbf.~rebuild-new"}};
  change.patches = {{"t.mdx", 6, Bytes("0"), Bytes("1")}};
  change.removals = {{"t.dbt"}};
  const std::vector<std::byte> record = EncodeFileTransactionRecord(change);
  std::vector<std::byte> damaged = record;
  // A single flipped bit in the middle; the length stays right, so the damage has to be found from
  // the contents.
  damaged[damaged.size() / 2] ^= std::byte{0x10};
  // The first half alone, as a crash during the writing of the record could leave it.
  const std::vector<std::byte> torn(record.begin(), record.begin() + record.size() / 2);

  const Files old = {{"t.dbf", "old table"}, {"t.mdx", "index 0"}, {"t.dbt", "memo"}};
  const Files changed = {{"t.dbf", "new table"}, {"t.mdx", "index 1"}};
  struct Case {
    const char* name;
    Files written;  // over the old files; an empty text removes the file
    // Left empty, no record file is written at all.
    std::vector<std::byte> record;
    RecoveryOutcome outcome;
    const Files* result;
  };
  // The upper-case T.DBF name shows that leftovers are matched without regard to case. The last
  // two cases have no staged file: recovery must take the rename as done, and in the last one also
  // accept a patch already applied and a removal already made.
  const Case cases[] = {
      {"nothing interrupted", {}, {}, RecoveryOutcome::kNothingToDo, &old},
      {"staged, not recorded",
       {{"T.DBF.~rebuild-new", "new ta"}},
       {},
       RecoveryOutcome::kRolledBack,
       &old},
      {"a new companion staged",
       {{"t.inf.~rebuild-new", "new"}},
       {},
       RecoveryOutcome::kRolledBack,
       &old},
      {"staged, record torn",
       {{"t.dbf.~rebuild-new", "new table"}},
       torn,
       RecoveryOutcome::kRolledBack,
       &old},
      {"staged, record damaged",
       {{"t.dbf.~rebuild-new", "new table"}},
       damaged,
       RecoveryOutcome::kRolledBack,
       &old},
      {"recorded, nothing done",
       {{"t.dbf.~rebuild-new", "new table"}},
       record,
       RecoveryOutcome::kRolledForward,
       &changed},
      {"recorded, table renamed",
       {{"t.dbf", "new table"}},
       record,
       RecoveryOutcome::kRolledForward,
       &changed},
      {"recorded, all done",
       {{"t.dbf", "new table"}, {"t.mdx", "index 1"}, {"t.dbt", ""}},
       record,
       RecoveryOutcome::kRolledForward,
       &changed},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    TestFolder scratch(TestFolder::Place::kMemory);
    for (const auto& [name, text] : old)
      WriteFileText(scratch.Path() / name, text);
    // The leftovers of other tables are not this one's to remove.
    const Files others = {{"other.dbf.~rebuild-new", "other"}, {"t.x.dbf.~rebuild-new", "t.x"}};
    for (const auto& [name, text] : others)
      WriteFileText(scratch.Path() / name, text);
    // Laid over the old files, so a case lists only what differs. An empty text stands for a step
    // that has already removed the file.
    for (const auto& [name, text] : each.written) {
      if (text.empty())
        std::filesystem::remove(scratch.Path() / name);
      else
        WriteFileText(scratch.Path() / name, text);
    }
    if (!each.record.empty())
      WriteFileBytes(scratch.Path() / "t.dbf.~rebuild-journal", each.record);

    EXPECT_EQ(RecoverTable(FileSystem::System(), scratch.Path(), "t.dbf"), each.outcome);
    Files expected = *each.result;
    // The other tables' leftovers are expected in every case. The name t.x.dbf.~rebuild-new begins
    // with "t." too, so a match on that prefix alone would take it for this table's.
    expected.insert(others.begin(), others.end());
    EXPECT_EQ(FolderContents(scratch.Path()), expected);
  }
}

// A recovery record is a file in a folder that anyone may have filled, and recovery runs when a
// table is opened: it finishes only a record whose every step changes one of the table's files.
TEST(FileTransaction, RecoveryFinishesOnlyARecordThatChangesTheTablesOwnFiles) {
  // This patch is a valid step and is part of every record below. If a record were carried out up
  // to its first foreign step, the index would read "index 1" and give it away.
  const FileTransactionRecord::Patch indexPatch{"t.mdx", 6, Bytes("0"), Bytes("1")};
  struct Case {
    const char* name;
    // A function, because the outside folder's path is not known until the case has made its
    // scratch folder.
    std::function<FileTransactionRecord(const std::filesystem::path& outside)> record;
    bool finished;
  };
  // Foreign files are reached by a full path, by a path through "..", and by plain names in the
  // same folder: t.mdx is the table's own but not a staged copy, and other.dbf belongs to another
  // table. The last case is the control that must be finished, so refusing every record would fail
  // the test.
  const Case cases[] = {
      {"a rename elsewhere",
       [&](const std::filesystem::path& outside) {
         return FileTransactionRecord{
             {{outside / "victim", outside / "victim.~rebuild-new"}}, {indexPatch}, {}};
       },
       false},
      {"a rename up the folder tree",
       [&](const std::filesystem::path&) {
         return FileTransactionRecord{
             {{"../outside/victim", "../outside/victim.~rebuild-new"}}, {indexPatch}, {}};
       },
       false},
      {"a rename of another file over a table file",
       [&](const std::filesystem::path&) {
         return FileTransactionRecord{{{"t.dbf", "t.mdx"}}, {indexPatch}, {}};
       },
       false},
      {"a patch elsewhere",
       [&](const std::filesystem::path& outside) {
         return FileTransactionRecord{
             {}, {indexPatch, {outside / "victim", 0, Bytes("p"), Bytes("P")}}, {}};
       },
       false},
      {"a removal elsewhere",
       [&](const std::filesystem::path& outside) {
         return FileTransactionRecord{{}, {indexPatch}, {{outside / "victim"}}};
       },
       false},
      {"a removal of another table's file",
       [&](const std::filesystem::path&) {
         return FileTransactionRecord{{}, {indexPatch}, {{"other.dbf"}}};
       },
       false},
      {"the table's own files",
       [&](const std::filesystem::path&) {
         return FileTransactionRecord{{{"t.dbf", "t.dbf.~rebuild-new"}}, {indexPatch}, {}};
       },
       true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    TestFolder scratch(TestFolder::Place::kMemory);
    const std::filesystem::path folder = scratch.Path() / "streets";
    const std::filesystem::path outside = scratch.Path() / "outside";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(outside);
    const Files old = {{"t.dbf", "old table"}, {"t.mdx", "index 0"}, {"other.dbf", "other"}};
    for (const auto& [name, text] : old)
      WriteFileText(folder / name, text);
    // Present in every case. A refused record is rolled back, so this staged copy must disappear
    // along with the record.
    WriteFileText(folder / "t.dbf.~rebuild-new", "new table");
    // The second file has the name of a staged copy of the first, so a rename taken from the
    // record would succeed and replace "precious" with "payload".
    const Files victims = {{"victim", "precious"}, {"victim.~rebuild-new", "payload"}};
    for (const auto& [name, text] : victims)
      WriteFileText(outside / name, text);
    WriteFileBytes(folder / "t.dbf.~rebuild-journal",
                   EncodeFileTransactionRecord(each.record(outside)));

    EXPECT_EQ(RecoverTable(FileSystem::System(), folder, "t.dbf"),
              each.finished ? RecoveryOutcome::kRolledForward : RecoveryOutcome::kRolledBack);
    // Holds in every case, including the one that is finished, since no valid step leads out of
    // the table's folder.
    EXPECT_EQ(FolderContents(outside), victims);
    Files expected = old;
    // If the record is refused the index must stay at "index 0" as well: a record is carried out
    // as a whole or not at all.
    if (each.finished) {
      expected["t.dbf"] = "new table";
      expected["t.mdx"] = "index 1";
    }
    EXPECT_EQ(FolderContents(folder), expected);
  }
}

// A table linked to another file of its folder is changed there, and its record names that file
// alone, as RecordedPath does for any file beside the record.
TEST(FileTransaction, RecoveryFinishesTheChangeOfATableLinkedWithinItsFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "Symbolic links need a privilege on Windows, and Wine cannot make them";
#endif
  TestFolder scratch(TestFolder::Place::kMemory);
  WriteFileText(scratch.Path() / "real.dbf", "old table");
  WriteFileText(scratch.Path() / "real.dbf.~rebuild-new", "new table");
  WriteFileText(scratch.Path() / "t.mdx", "index 0");
  std::filesystem::create_symlink("real.dbf", scratch.Path() / "t.dbf");
  // The record is filed under the link's name, t.dbf, while its entry names real.dbf. Recovery
  // must accept real.dbf as the table's own file because the link leads to it.
  WriteFileBytes(
      scratch.Path() / "t.dbf.~rebuild-journal",
      EncodeFileTransactionRecord(
          {{{"real.dbf", "real.dbf.~rebuild-new"}}, {{"t.mdx", 6, Bytes("0"), Bytes("1")}}, {}}));
  EXPECT_EQ(RecoverTable(FileSystem::System(), scratch.Path(), "t.dbf"),
            RecoveryOutcome::kRolledForward);
  EXPECT_EQ(ReadFileText(scratch.Path() / "real.dbf"), "new table");
  EXPECT_EQ(ReadFileText(scratch.Path() / "t.mdx"), "index 1");
  // The rename went to real.dbf, so t.dbf must still be a link and not a copy of the new table.
  EXPECT_TRUE(std::filesystem::is_symlink(scratch.Path() / "t.dbf"));
}

// A staged file beside a locked table may belong to a change still under way, so recovery must not
// remove it until it can lock the table itself.
TEST(FileTransaction, RecoveryLeavesATableSomeoneHoldsAlone) {
  TableFolder folder;
  WriteFileText(folder.Path("t.dbf.~rebuild-new"), "someone's new table");
  FileSystem& fileSystem = FileSystem::System();
  {
    const std::unique_ptr<File> holder = fileSystem.Open(folder.Table(), OpenMode::kReadWrite);
    // Holder and recovery run in one process, so the lock has to work between two open files and
    // not just between processes.
    ASSERT_TRUE(holder->TryLock(LockMode::kExclusive));
    EXPECT_EQ(RecoverTable(fileSystem, folder.Folder(), "t.dbf"), RecoveryOutcome::kTableInUse);
    EXPECT_TRUE(std::filesystem::exists(folder.Path("t.dbf.~rebuild-new")));
  }
  // The holder is closed at the end of the block and its lock goes with it, so the same call now
  // finds an abandoned file and removes it.
  EXPECT_EQ(RecoverTable(fileSystem, folder.Folder(), "t.dbf"), RecoveryOutcome::kRolledBack);
  EXPECT_EQ(FolderContents(folder.Folder()), TableFolder::Old());
}

TEST(FileTransaction, ANewChangeWaitsForAnInterruptedOneToBeRecovered) {
  TableFolder folder;
  // The record's name is in upper case while the table is opened as t.dbf, so it must be found
  // without regard to case. It lists no steps, and its presence alone has to stop a new change.
  WriteFileBytes(folder.Path("T.DBF.~rebuild-journal"),
                 EncodeFileTransactionRecord(FileTransactionRecord{}));
  // The constructor itself must throw, before a step can be staged over files that are still half
  // changed.
  const FileError error =
      ErrorOf([&] { FileTransaction transaction(FileSystem::System(), folder.Folder(), "t.dbf"); });
  EXPECT_TRUE(Contains(error.what(), "interrupted")) << error.what();
}

TEST(FileTransaction, ChangesOutsideTheTableOrItsStagingAreRefused) {
  TableFolder folder;
  WriteFileText(folder.Path("other.dbf"), "another table");
  FileSystem& fileSystem = FileSystem::System();
  const std::unique_ptr<File> index = fileSystem.Open(folder.Path("t.mdx"), OpenMode::kReadWrite);
  FileTransaction transaction(fileSystem, folder.Folder(), "t.dbf");
  // Another table's name is refused, and so is t.dbf.bak on the next line, though it begins with
  // the table's own file name.
  EXPECT_THROW(transaction.Replace(folder.Path("other.dbf")), std::invalid_argument);
  EXPECT_THROW(transaction.Replace(folder.Path("t.dbf.bak")), std::invalid_argument);
  // The index has 7 bytes, and two bytes from offset 6 would end at 8. A patch must stay within
  // the file's present size.
  EXPECT_THROW(transaction.Patch(*index, 6, Bytes("12")), std::invalid_argument);  // past the end
  transaction.Replace(folder.Table());
  // A target can be staged once: replacing and removing the same file would contradict each other.
  // EXPECT_THROW also accepts derived types, so std::invalid_argument would pass here too.
  EXPECT_THROW(transaction.Remove(folder.Table()), std::logic_error);
  // The refused calls must leave the transaction usable, so the one staged replacement still
  // commits.
  transaction.Commit();
  // A committed transaction is finished and takes no further steps, not even on a file that
  // belongs to the table.
  EXPECT_THROW(transaction.Replace(folder.Path("t.mdx")), std::logic_error);
}

}  // namespace
