// Fault, crash and kill tests of file transactions over synthetic changes shaped like the table
// rebuilds: a big table replaced together with a patch to its index (the table also reached
// through a symbolic link into another folder), a big table replaced alone, and an index created
// (or removed) beside a big table whose header is patched in place.

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "storage/FileTransaction.h"
#include "support/CrashHarness.h"
#include "support/FaultInjectingFileSystem.h"

namespace {

using engine::File;
using engine::FileSystem;
using engine::FileTransaction;
using engine::LockMode;
using engine::OpenMode;
using zipfixtest::CrashScenario;
using zipfixtest::CrashTally;
using zipfixtest::FaultInjectingFileSystem;
using zipfixtest::FolderNames;
using zipfixtest::FolderState;
using zipfixtest::FolderVerdict;
using zipfixtest::InjectedFault;
using zipfixtest::KillAtRandomMoments;
using zipfixtest::ReadFileBytes;
using zipfixtest::TestFolder;
using zipfixtest::WriteFileBytes;

// Generation 0 has exactly this size and goes out in four chunks of 16384 bytes. Generation 1 is
// 1000 bytes longer, 66536 in all, and needs a fifth chunk of 1000 bytes.
constexpr std::size_t kTableSize = 64 * 1024;
constexpr std::size_t kChunkSize = 16 * 1024;
constexpr std::size_t kIndexSize = 512;
constexpr std::uint64_t kMarkerOffset = 64;  // of the index: which generation it belongs to
constexpr std::uint64_t kFlagOffset = 28;    // of the table: whether it has an index

// The pattern repeats every 251 bytes, which does not divide the chunk size, so chunks written at
// each other's offsets show up: byte 16384 holds 69, not 0. The mask turns byte 0 into 0x00 for
// generation 0 and 0xA5 for generation 1, and TableReplacedAlone tells the two apart by that byte.
std::vector<std::byte> MakeTable(int generation) {
  std::vector<std::byte> bytes(kTableSize + static_cast<std::size_t>(generation) * 1000);
  const std::byte mask = generation == 0 ? std::byte{0x00} : std::byte{0xA5};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::byte>(i % 251) ^ mask;
  // Cleared after the mask is applied, so both generations start with the flag off and
  // TableGeneration can compare tables with the flag masked out.
  bytes[kFlagOffset] = std::byte{0};
  return bytes;
}

// A table of generation 0 or 1: the two differ at every byte but the flag, and in size.
const std::vector<std::byte>& TableContents(int generation) {
  // Built once and handed out by reference, because the scenarios compare against these tables
  // again and again. The generation indexes the array directly, so it must be 0 or 1.
  static const std::vector<std::byte> tables[] = {MakeTable(0), MakeTable(1)};
  return tables[generation];
}

// The two generations differ in the four marker bytes alone, so the index of one becomes the index
// of the other by a patch of bytes 64 to 67.
std::vector<std::byte> IndexContents(int generation) {
  std::vector<std::byte> bytes(kIndexSize);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::byte>(i * 7);
  // All four bytes carry the generation, so a half-written marker such as 1, 1, 0, 0 equals
  // neither index.
  for (std::size_t i = 0; i < 4; ++i)
    bytes[kMarkerOffset + i] = static_cast<std::byte>(generation);
  return bytes;
}

// Each chunk is a WriteAt of its own, which gives a fault or crash places to fall in the middle of
// a table. The last chunk is cut to what is left, and empty contents write nothing.
void WriteInChunks(File& file, std::span<const std::byte> bytes) {
  for (std::size_t offset = 0; offset < bytes.size(); offset += kChunkSize)
    file.WriteAt(offset, bytes.subspan(offset, std::min(kChunkSize, bytes.size() - offset)));
}

// The generation whose table this is, or -1.
int TableGeneration(const std::vector<std::byte>& table) {
  // Works on a copy with the flag cleared, so a table whose flag was patched in place still counts
  // as its generation.
  std::vector<std::byte> withoutFlag = table;
  // A file of 28 bytes or fewer has no flag byte to clear; it then matches neither table and gives
  // -1.
  if (withoutFlag.size() > kFlagOffset)
    withoutFlag[kFlagOffset] = std::byte{0};
  for (int generation : {0, 1})
    if (withoutFlag == TableContents(generation))
      return generation;
  return -1;
}

// Callers turn away -1 before they come here, since every value but 0 is taken for the new state.
FolderVerdict Generation(int generation) {
  return {generation == 0 ? FolderState::kOld : FolderState::kNew, {}};
}

FolderVerdict Neither(std::string detail) {
  return {FolderState::kNeither, std::move(detail)};
}

// The outcome RecoverTable returns is dropped, because the scenario's classify judges the files
// themselves. The function has no using-declaration and is found through the engine namespace of
// its FileSystem argument.
void Recover(FileSystem& fileSystem, const std::filesystem::path& folder) {
  RecoverTable(fileSystem, folder, "street.dbf");
}

// The table decides which generation the folder is in, and the index must then match that
// generation byte for byte. A new table beside an index with marker 0 is therefore neither old nor
// new.
FolderVerdict ClassifyTableAndIndex(const std::filesystem::path& folder) {
  const int generation = TableGeneration(ReadFileBytes(folder / "street.dbf"));
  if (generation < 0)
    return Neither("the table is neither the old one nor the new one");
  if (ReadFileBytes(folder / "street.mdx") != IndexContents(generation))
    return Neither("the index does not belong to the table of generation " +
                   std::to_string(generation));
  return Generation(generation);
}

// The table is held open and locked throughout, as the engine holds it during a rebuild.
std::unique_ptr<File> OpenLockedTable(FileSystem& fileSystem, const std::filesystem::path& folder) {
  // The caller must keep the returned file for the whole change. The scenarios declare it before
  // their transaction, so the transaction is destroyed first, while the table is still held.
  std::unique_ptr<File> table = fileSystem.Open(folder / "street.dbf", OpenMode::kReadWrite);
  if (!table->TryLock(LockMode::kExclusive))
    throw std::runtime_error("The table is in use");
  return table;
}

// The change moves the folder to the other generation, whichever one it finds, so it can run again
// on its own result.
CrashScenario TableReplacedAndIndexPatched() {
  CrashScenario scenario;
  scenario.setUp = [](const std::filesystem::path& folder) {
    WriteFileBytes(folder / "street.dbf", TableContents(0));
    WriteFileBytes(folder / "street.mdx", IndexContents(0));
  };
  scenario.change = [](FileSystem& fileSystem, const std::filesystem::path& folder) {
    const std::unique_ptr<File> table = OpenLockedTable(fileSystem, folder);
    const std::unique_ptr<File> index =
        fileSystem.Open(folder / "street.mdx", OpenMode::kReadWrite);
    std::vector<std::byte> marker(4);
    index->ReadAt(kMarkerOffset, marker);
    // The marker's first byte decides: 0 leads to generation 1, anything else back to 0.
    const int next = marker[0] == std::byte{0} ? 1 : 0;
    FileTransaction transaction(fileSystem, folder, "street.dbf");
    WriteInChunks(transaction.Replace(folder / "street.dbf"), TableContents(next));
    const std::vector<std::byte> nextIndex = IndexContents(next);
    // Both spans cover offsets 64 to 67, the marker. The vector behind the span is a named local,
    // so its bytes outlive the commit.
    transaction.Patch(*index, kMarkerOffset, std::span(nextIndex).subspan(kMarkerOffset, 4));
    transaction.Commit();
  };
  scenario.recover = Recover;
  scenario.classify = [](const std::filesystem::path& folder) {
    // The names must match exactly, so a staged file or a recovery record left behind counts as
    // neither state.
    if (FolderNames(folder) != std::set<std::string>{"street.dbf", "street.mdx"})
      return Neither("the folder holds other files than the table and its index");
    return ClassifyTableAndIndex(folder);
  };
  return scenario;
}

// The Windows build leaves this scenario out of kScenarios, and the attribute keeps it from being
// reported there as unused. The change and recover steps come from the unlinked scenario and still
// name street.dbf, so they go through the link.
[[maybe_unused]] CrashScenario LinkedTableReplacedAndIndexPatched() {
  CrashScenario scenario = TableReplacedAndIndexPatched();
  scenario.setUp = [](const std::filesystem::path& folder) {
    std::filesystem::create_directory(folder / "elsewhere");
    WriteFileBytes(folder / "elsewhere" / "real.dbf", TableContents(0));
    // The link is relative to its own folder, and classify expects to read back this same text.
    std::filesystem::create_symlink("elsewhere/real.dbf", folder / "street.dbf");
    WriteFileBytes(folder / "street.mdx", IndexContents(0));
  };
  scenario.classify = [](const std::filesystem::path& folder) {
    // The link is tested first because read_symlink throws on a plain file, which is what a rename
    // over the link itself would leave.
    if (!std::filesystem::is_symlink(folder / "street.dbf") ||
        std::filesystem::read_symlink(folder / "street.dbf") != "elsewhere/real.dbf")
      return Neither("the table is no longer a link to elsewhere/real.dbf");
    // The real table's folder is checked too, since the staged copy of a linked table lies beside
    // the file the link leads to.
    if (FolderNames(folder / "elsewhere") != std::set<std::string>{"real.dbf"})
      return Neither("the folder the link leads to holds other files than the table");
    if (FolderNames(folder) != std::set<std::string>{"elsewhere", "street.dbf", "street.mdx"})
      return Neither("the folder holds other files than the table and its index");
    return ClassifyTableAndIndex(folder);
  };
  return scenario;
}

// Set-up and recovery are those of the first scenario, so an index is present but takes no part. A
// lone replacement is committed without a recovery record, so this covers the commit that has
// none.
CrashScenario TableReplacedAlone() {
  CrashScenario scenario = TableReplacedAndIndexPatched();
  scenario.change = [](FileSystem& fileSystem, const std::filesystem::path& folder) {
    const std::unique_ptr<File> table = OpenLockedTable(fileSystem, folder);
    std::vector<std::byte> first(1);
    table->ReadAt(0, first);
    // Byte 0 is 0x00 in the old table and 0xA5 in the new one, so it tells which to write next.
    const int next = first[0] == std::byte{0} ? 1 : 0;
    FileTransaction transaction(fileSystem, folder, "street.dbf");
    WriteInChunks(transaction.Replace(folder / "street.dbf"), TableContents(next));
    transaction.Commit();
  };
  scenario.classify = [](const std::filesystem::path& folder) {
    if (FolderNames(folder) != std::set<std::string>{"street.dbf", "street.mdx"})
      return Neither("the folder holds other files than the table and its index");
    // The index is compared with generation 0 whatever the table holds, as it must not follow the
    // table here.
    if (ReadFileBytes(folder / "street.mdx") != IndexContents(0))
      return Neither("the index, which the change leaves alone, has changed");
    const int generation = TableGeneration(ReadFileBytes(folder / "street.dbf"));
    return generation < 0 ? Neither("the table is neither the old one nor the new one")
                          : Generation(generation);
  };
  return scenario;
}

// Old and new here mean without and with an index. The records stay those of generation 0, and the
// flag at byte 28 has to agree with whether street.mdx exists.
CrashScenario IndexCreatedBesideATablePatchedInPlace() {
  CrashScenario scenario;
  scenario.setUp = [](const std::filesystem::path& folder) {
    WriteFileBytes(folder / "street.dbf", TableContents(0));
  };
  scenario.change = [](FileSystem& fileSystem, const std::filesystem::path& folder) {
    const std::unique_ptr<File> table = OpenLockedTable(fileSystem, folder);
    std::vector<std::byte> flag(1);
    table->ReadAt(kFlagOffset, flag);
    FileTransaction transaction(fileSystem, folder, "street.dbf");
    // Each run does the opposite of the last: a clear flag creates the index and sets the flag, a
    // set flag removes the index and clears it.
    if (flag[0] == std::byte{0}) {
      WriteInChunks(transaction.Replace(folder / "street.mdx"), IndexContents(1));
      flag[0] = std::byte{1};
    } else {
      transaction.Remove(folder / "street.mdx");
      flag[0] = std::byte{0};
    }
    // The flag goes through the same transaction as the index, so the two cannot be committed
    // apart.
    transaction.Patch(*table, kFlagOffset, flag);
    transaction.Commit();
  };
  scenario.recover = Recover;
  scenario.classify = [](const std::filesystem::path& folder) {
    const std::vector<std::byte> table = ReadFileBytes(folder / "street.dbf");
    // A match also proves the table has its full 65536 bytes, so reading the flag byte below stays
    // within the vector.
    if (TableGeneration(table) != 0)
      return Neither("the table's records have changed");
    // The flag must be exactly 0 or 1. A byte such as 2 is neither set nor clear and is reported
    // as damage.
    const bool flagged = table[kFlagOffset] == std::byte{1};
    if (!flagged && table[kFlagOffset] != std::byte{0})
      return Neither("the table's index flag is damaged");
    const std::set<std::string> names = FolderNames(folder);
    if (!flagged)
      return names == std::set<std::string>{"street.dbf"}
                 ? Generation(0)
                 : Neither("the table has no index flag but the folder holds other files");
    if (names != std::set<std::string>{"street.dbf", "street.mdx"})
      return Neither("the table has its index flag but no index beside it");
    if (ReadFileBytes(folder / "street.mdx") != IndexContents(1))
      return Neither("the index is not whole");
    return Generation(1);
  };
  return scenario;
}

// Checked for ENOSPC alone; other injected errors pass without a look at their text. Either the
// engine's own wording or the system's text for that error will do.
void ExpectDiskFullSaid(const std::exception& failure, int injectedError) {
  if (injectedError != ENOSPC)
    return;
  const std::string message = failure.what();
  EXPECT_TRUE(message.find("disk is full") != std::string::npos ||
              message.find("No space left on device") != std::string::npos)
      << message;
}

// Holds a function and not a finished scenario, so each test builds a fresh one.
struct NamedScenario {
  const char* name;
  CrashScenario (*make)();
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const NamedScenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

class FileTransactionCrash : public ::testing::TestWithParam<NamedScenario> {
 protected:
  CrashScenario Scenario() const {
    CrashScenario scenario = GetParam().make();
    scenario.checkFailure = ExpectDiskFullSaid;
    return scenario;
  }
};

// The harness makes the change fail at one operation after another, once with an I/O error and
// once with a full disk. Both tallies must be above zero, or the failures would have tested one
// side of the commit point only.
TEST_P(FileTransactionCrash, EveryFailedOperationLeavesTheFilesWhollyOldOrNew) {
  for (const InjectedFault fault : {InjectedFault::kIoFailure, InjectedFault::kFullDisk}) {
    const CrashTally tally = FailEachOperation(Scenario(), fault);
    EXPECT_GT(tally.endedOld, 0);
    EXPECT_GT(tally.endedNew, 0);
  }
}

TEST_P(FileTransactionCrash, ACrashAtAnyOperationIsRecoveredWhollyOldOrNew) {
  const CrashTally tally = CrashAtEachOperation(Scenario(), true);
  // The commit point lies inside the change: some crashes come before it, some after.
  EXPECT_GT(tally.endedOld, 0);
  EXPECT_GT(tally.endedNew, 0);
}

// Random moments need not fall on both sides of the commit point, so no tally is checked here.
TEST_P(FileTransactionCrash, AProcessKilledAtRandomMomentsLeavesTheFilesWhollyOldOrNew) {
  KillAtRandomMoments(Scenario(), 40, 20240611);
}

// A program that reads the folder without locking it, and so without recovering it, must find the
// old table whole until the table's own rename, and after it a table whose index is new: the
// commit changes the table file after every companion it relies on. The table is staged first,
// so an order taken from the staging would rename it first.
TEST(FileTransactionCommit, EveryStopBeforeTheTablesOwnRenameLeavesTheOldTableWhole) {
  for (const bool indexReplaced : {false, true}) {
    SCOPED_TRACE(indexReplaced ? "index replaced" : "index patched");
    // Kept over all the stops of one variant, since it takes a single stop between the index and
    // the table to prove their order.
    bool sawNewIndexBesideOldTable = false;
    // Each round starts from fresh old files and crashes one operation later. The loop ends when
    // the stop lies beyond the last operation, so that the commit returns; the checks below still
    // run on that final, finished state.
    for (std::uint64_t stop = 1;; ++stop) {
      SCOPED_TRACE("stopped at operation " + std::to_string(stop));
      const TestFolder folder(TestFolder::Place::kMemory);
      WriteFileBytes(folder / "street.dbf", TableContents(0));
      WriteFileBytes(folder / "street.mdx", IndexContents(0));
      FaultInjectingFileSystem files(FileSystem::System());
      files.CrashAtOperation(stop);
      bool committed = false;
      // The transaction and both files are destroyed on leaving the block, before the process is
      // restarted and the folder read.
      try {
        const std::unique_ptr<File> table = OpenLockedTable(files, folder.Path());
        const std::unique_ptr<File> index = files.Open(folder / "street.mdx", OpenMode::kReadWrite);
        FileTransaction transaction(files, folder.Path(), "street.dbf");
        WriteInChunks(transaction.Replace(folder / "street.dbf"), TableContents(1));
        if (indexReplaced) {
          WriteInChunks(transaction.Replace(folder / "street.mdx"), IndexContents(1));
        } else {
          const std::vector<std::byte> nextIndex = IndexContents(1);
          transaction.Patch(*index, kMarkerOffset, std::span(nextIndex).subspan(kMarkerOffset, 4));
        }
        transaction.Commit();
        committed = true;
      } catch (const std::exception&) {
      }
      // RecoverTable is deliberately not called: the files are judged as a reader that takes no
      // lock would find them.
      files.RestartProcess();
      const int table = TableGeneration(ReadFileBytes(folder / "street.dbf"));
      ASSERT_NE(table, -1) << "the table is torn";
      const bool indexIsNew = ReadFileBytes(folder / "street.mdx") == IndexContents(1);
      // A new table needs the whole new index. An old table may have either index, and finding it
      // beside the new one is the evidence that the index changes first.
      if (table == 1)
        EXPECT_TRUE(indexIsNew) << "the new table was renamed in before its index changed";
      else
        sawNewIndexBesideOldTable = sawNewIndexBesideOldTable || indexIsNew;
      if (committed)
        break;
    }
    EXPECT_TRUE(sawNewIndexBesideOldTable) << "no stop fell between the index and the table";
  }
}

// Symbolic links need a privilege on Windows, and Wine cannot make them: the linked table is a
// scenario of the Linux build alone.
const NamedScenario kScenarios[] = {
    {"TableReplacedAndIndexPatched", TableReplacedAndIndexPatched},
#ifndef _WIN32
    {"LinkedTableReplacedAndIndexPatched", LinkedTableReplacedAndIndexPatched},
#endif
    {"TableReplacedAlone", TableReplacedAlone},
    {"IndexCreatedBesideATablePatchedInPlace", IndexCreatedBesideATablePatchedInPlace},
};

// GoogleTest puts the name into the test's name, so each must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Changes, FileTransactionCrash, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<NamedScenario>& scenario) {
                           return scenario.param.name;
                         });

}  // namespace
