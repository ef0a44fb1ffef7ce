/*
 * Checks the file system that the crash tests run on, which counts operations and can fail one,
 * crash at one or fill the disk from one on. Operations are numbered from 1, and an opening counts
 * like a write. After a simulated power loss the real folders are compared with what flushing
 * should have preserved: contents need Sync on the file, while names created, renamed or removed
 * need SyncFolder on the folder. The end of the process alone loses nothing.
 */
#include "support/FaultInjectingFileSystem.h"

#include <gtest/gtest.h>

#include <string>

#include "support/CrashHarness.h"

namespace {

using engine::File;
using engine::FileError;
using engine::FileSystem;
using engine::OpenMode;
using zipfixtest::Bytes;
using zipfixtest::FaultInjectingFileSystem;
using zipfixtest::FolderContents;
using zipfixtest::ReadFileText;
using zipfixtest::TestFolder;
using zipfixtest::WriteFileText;

// Gives the error number of the FileError that the action throws, or 0 when it succeeds.
// Exceptions of other types pass through and fail the test.
int ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FileError& error) {
    return error.ErrorNumber();
  }
  return 0;
}

TEST(FaultInjectingFileSystem, FailsTheChosenOperationOnceAndDoesNothingThen) {
  TestFolder scratch(TestFolder::Place::kMemory);
  const std::filesystem::path path = scratch.Path() / "file";
  FaultInjectingFileSystem fileSystem(FileSystem::System());
  // The opening is operation 1, so the first write is the one that fails; the second write is
  // operation 3 and works again. The failed operation is still counted and logged.
  fileSystem.FailOperation(2, ENOSPC);
  const std::unique_ptr<File> file = fileSystem.Open(path, OpenMode::kCreateNew);
  EXPECT_EQ(ErrorOf([&] { file->WriteAt(0, Bytes("first")); }), ENOSPC);
  file->WriteAt(5, Bytes("second"));
  EXPECT_EQ(fileSystem.OperationCount(), 3u);
  EXPECT_EQ(fileSystem.Log().size(), 3u);
  // "first" left nothing behind, so the five bytes before offset 5 are a gap that reads as zeros.
  EXPECT_EQ(ReadFileText(path), std::string(5, '\0') + "second");
}

TEST(FaultInjectingFileSystem, ACrashStopsTheOperationAndEveryOneAfterIt) {
  TestFolder scratch(TestFolder::Place::kMemory);
  WriteFileText(scratch.Path() / "a", "contents");
  FaultInjectingFileSystem fileSystem(FileSystem::System());
  // Status is operation 1 and succeeds; the rename is operation 2 and stops before it takes
  // effect.
  fileSystem.CrashAtOperation(2);
  EXPECT_TRUE(fileSystem.Status(scratch.Path() / "a").exists);
  EXPECT_EQ(ErrorOf([&] { fileSystem.Rename(scratch.Path() / "a", scratch.Path() / "b"); }), EIO);
  EXPECT_EQ(ErrorOf([&] { fileSystem.Status(scratch.Path() / "a"); }), EIO);
  EXPECT_TRUE(fileSystem.Crashed());
  // Looks through std::filesystem because the crashed file system answers further calls with EIO.
  EXPECT_TRUE(std::filesystem::exists(scratch.Path() / "a"));
}

TEST(FaultInjectingFileSystem, AFullDiskRefusesWritesAndGrowthOnly) {
  TestFolder scratch(TestFolder::Place::kMemory);
  WriteFileText(scratch.Path() / "old", "0123456789");
  FaultInjectingFileSystem fileSystem(FileSystem::System());
  // Full from the very first operation, yet creating the empty file works. Growing it from 0 to 10
  // bytes is refused like a write, while cutting the old file from 10 bytes to 4 and removing a
  // file are allowed.
  fileSystem.FillDiskAtOperation(1);
  const std::unique_ptr<File> file = fileSystem.Open(scratch.Path() / "new", OpenMode::kCreateNew);
  EXPECT_EQ(ErrorOf([&] { file->WriteAt(0, Bytes("x")); }), ENOSPC);
  EXPECT_EQ(ErrorOf([&] { file->Truncate(10); }), ENOSPC);
  const std::unique_ptr<File> old = fileSystem.Open(scratch.Path() / "old", OpenMode::kReadWrite);
  EXPECT_EQ(ErrorOf([&] { old->Truncate(4); }), 0);
  EXPECT_EQ(ErrorOf([&] { fileSystem.Remove(scratch.Path() / "new"); }), 0);
  EXPECT_EQ(ReadFileText(scratch.Path() / "old"), "0123");
}

// One folder whose changes were never flushed, one whose were; the same steps in both.
struct PowerLossFixture {
  // Has to come first: the two paths below are initialized from it, in order of declaration.
  TestFolder scratch{TestFolder::Place::kMemory};
  std::filesystem::path unflushed = scratch.Path() / "unflushed";
  std::filesystem::path flushed = scratch.Path() / "flushed";

  void Run(FaultInjectingFileSystem& fileSystem) {
    for (const auto& folder : {unflushed, flushed}) {
      std::filesystem::create_directory(folder);
      // Written around the file system under test, so these files count as already on disk and
      // "old" is what a lost change falls back to.
      for (const char* name : {"synced edit", "unsynced edit", "renamed", "removed"})
        WriteFileText(folder / name, "old");
      fileSystem.Open(folder / "synced edit", OpenMode::kReadWrite)->WriteAt(0, Bytes("new"));
      // A second opening of the same file: its Sync also preserves the write made through the
      // first one, which is closed by now.
      fileSystem.Open(folder / "synced edit", OpenMode::kReadWrite)->Sync();
      fileSystem.Open(folder / "unsynced edit", OpenMode::kReadWrite)->WriteAt(0, Bytes("new"));
      const std::unique_ptr<File> created =
          fileSystem.Open(folder / "created", OpenMode::kCreateNew);
      created->WriteAt(0, Bytes("created"));
      created->Sync();
      fileSystem.Open(folder / "created unsynced", OpenMode::kCreateNew)->WriteAt(0, Bytes("x"));
      fileSystem.Rename(folder / "renamed", folder / "renamed to");
      fileSystem.Remove(folder / "removed");
    }
    fileSystem.SyncFolder(flushed);
  }
};

TEST(FaultInjectingFileSystem, APowerLossKeepsOnlyWhatWasFlushed) {
  using Files = std::map<std::string, std::string>;
  // Flushing a folder preserves names, not contents: "created unsynced" keeps its name but is
  // empty, and "unsynced edit" falls back to "old".
  const Files flushed = {{"synced edit", "new"},
                         {"unsynced edit", "old"},
                         {"created", "created"},
                         {"created unsynced", ""},
                         {"renamed to", "old"}};
  struct Case {
    FaultInjectingFileSystem::FolderChanges unflushedChanges;
    Files unflushedFolder;
  };
  // "created" is absent from the unflushed folder although its contents were synced, because the
  // name itself was lost. With kLastKept the removal holds, while the earlier rename is still
  // undone.
  const Case cases[] = {
      {FaultInjectingFileSystem::FolderChanges::kAllLost,
       {{"synced edit", "new"}, {"unsynced edit", "old"}, {"renamed", "old"}, {"removed", "old"}}},
      // The last change of the unflushed folder, the removal, reached the disk alone.
      {FaultInjectingFileSystem::FolderChanges::kLastKept,
       {{"synced edit", "new"}, {"unsynced edit", "old"}, {"renamed", "old"}}},
  };
  for (const Case& each : cases) {
    PowerLossFixture fixture;
    FaultInjectingFileSystem fileSystem(FileSystem::System());
    fixture.Run(fileSystem);
    // Set one past the last operation of the run, so the steps above are complete before the power
    // goes.
    fileSystem.CrashAtOperation(fileSystem.OperationCount() + 1);
    fileSystem.Reboot(each.unflushedChanges);
    EXPECT_EQ(FolderContents(fixture.unflushed), each.unflushedFolder);
    EXPECT_EQ(FolderContents(fixture.flushed), flushed);
  }
}

// No flush is needed here: the unsynced edit and the unsynced new file keep their contents, and
// both folders end up alike.
TEST(FaultInjectingFileSystem, TheDeathOfTheProcessAloneKeepsEverything) {
  PowerLossFixture fixture;
  FaultInjectingFileSystem fileSystem(FileSystem::System());
  fixture.Run(fileSystem);
  fileSystem.RestartProcess();

  using Files = std::map<std::string, std::string>;
  for (const auto& folder : {fixture.unflushed, fixture.flushed})
    EXPECT_EQ(FolderContents(folder), (Files{{"synced edit", "new"},
                                             {"unsynced edit", "new"},
                                             {"created", "created"},
                                             {"created unsynced", "x"},
                                             {"renamed to", "old"}}));
}

}  // namespace
