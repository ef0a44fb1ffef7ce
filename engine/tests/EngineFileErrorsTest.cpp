// Failures of the file layer, put in through the engine's file system seam, reach the caller as
// engine errors with the engine's texts, and leave the table as it was.

#include <cerrno>

#include <gtest/gtest.h>

#include "core/session/EngineResultCodes.h"
#include "core/session/EngineSession.h"
#include "engine/Table.h"
#include "storage/FileSystem.h"
#include "support/TestTableWriter.h"

namespace {

using engine::File;
using engine::FileError;
using engine::FileSystem;
using engine::MappedRegion;

// Which operation fails, and with which error number.
struct FailurePlan {
  // A view, not a copy: the plans in this test point at string literals, which last for the whole
  // run.
  std::string_view operation;  // "open for writing", "read" or "map for writing"
  int errorNumber = 0;
};

// Wraps a real file and fails the one operation its plan names, reading or mapping for writing;
// other calls go through unchanged. A planned failure is thrown before the real file is touched,
// so it has no effect on disk.
class FailingFile final : public File {
 public:
  FailingFile(std::unique_ptr<File> file, const FailurePlan& plan)
      : file_(std::move(file)), plan_(plan) {}

  const std::filesystem::path& Path() const override { return file_->Path(); }
  std::uint64_t Size() override { return file_->Size(); }
  void ReadAt(std::uint64_t offset, std::span<std::byte> into) override {
    if (plan_.operation == "read")
      throw FileError("Reading", Path(), plan_.errorNumber);
    file_->ReadAt(offset, into);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    file_->WriteAt(offset, bytes);
  }
  void Truncate(std::uint64_t size) override { file_->Truncate(size); }
  void Sync() override { file_->Sync(); }
  bool TryLock(engine::LockMode mode) override { return file_->TryLock(mode); }
  // A read-only mapping still succeeds under the "map for writing" plan, so a table can be opened
  // and read before the failure strikes.
  std::unique_ptr<MappedRegion> Map(std::uint64_t offset, std::size_t length,
                                    bool writable) override {
    if (writable && plan_.operation == "map for writing")
      throw FileError("Mapping", Path(), plan_.errorNumber);
    return file_->Map(offset, length, writable);
  }

 private:
  std::unique_ptr<File> file_;
  // Refers to the plan inside the FailingFileSystem that opened this file, so the file must not
  // outlive that object.
  const FailurePlan& plan_;
};

class FailingFileSystem final : public FileSystem {
 public:
  explicit FailingFileSystem(FailurePlan plan) : plan_(std::move(plan)) {}

  // Refuses modes other than read-only when the plan says so, which leaves a read-only opening
  // possible. Files that do open are wrapped, so that reads and mappings can fail later.
  std::unique_ptr<File> Open(const std::filesystem::path& path, engine::OpenMode mode) override {
    if (mode != engine::OpenMode::kReadOnly && plan_.operation == "open for writing")
      throw FileError("Opening", path, plan_.errorNumber);
    return std::make_unique<FailingFile>(System().Open(path, mode), plan_);
  }
  void Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    System().Rename(from, to);
  }
  void Remove(const std::filesystem::path& path) override { System().Remove(path); }
  void SyncFolder(const std::filesystem::path& folder) override { System().SyncFolder(folder); }
  std::vector<std::string> ListFolder(const std::filesystem::path& folder) override {
    return System().ListFolder(folder);
  }
  engine::FileStatus Status(const std::filesystem::path& path) override {
    return System().Status(path);
  }
  void SetMode(const std::filesystem::path& path, mode_t mode) override {
    System().SetMode(path, mode);
  }
  void SetOwner(const std::filesystem::path& path, engine::uid_t owner,
                engine::gid_t group) override {
    System().SetOwner(path, owner, group);
  }
  std::filesystem::path ResolveLinks(const std::filesystem::path& path) override {
    return System().ResolveLinks(path);
  }
  bool CanWrite(const std::filesystem::path& path) override { return System().CanWrite(path); }

 private:
  FailurePlan plan_;
};

// Takes each plan through open, read, edit and post, and expects one engine error on the way.
// Wherever it strikes, the file must hold the same bytes afterwards.
TEST(EngineFileErrors, FileFailuresBecomeEngineErrorsAndLeaveTheTableAsItWas) {
  struct FailureCase {
    FailurePlan plan;
    // Decides two checks: after a failed open the table must be inactive, in the other cases still
    // active, and a failure in posting must also name the record.
    const char* failingStep;  // "open" or "post"; "none" when the table opens read-only
    EngineResult code;
    std::string message;  // its first line
  };
  // With "open for writing" refused, the table still opens, and the error comes from a later step
  // as kTableReadOnly whichever error number was planned. A failed mapping keeps its cause
  // instead: ENOSPC becomes kDiskFull and EACCES becomes kAccessDenied.
  const FailureCase cases[] = {
      {{"read", EIO}, "open", engine::kIoError, "An input/output error occurred."},
      {{"map for writing", ENOSPC}, "post", engine::kDiskFull, "The disk is full."},
      {{"map for writing", EACCES},
       "post",
       engine::kAccessDenied,
       "Access to the file was denied."},
      {{"open for writing", EROFS}, "none", engine::kTableReadOnly, "The table is read-only."},
      {{"open for writing", EPERM}, "none", engine::kTableReadOnly, "The table is read-only."},
  };
  for (const FailureCase& c : cases) {
    zipfixtest::TestFolder folder;
    zipfixtest::TestTableWriter::Dbase3({{"Zip", 'C', 5}})
        .Add({"2134"})
        .WriteTo(folder / "zip.dbf");
    const auto original = zipfixtest::ReadFileBytes(folder / "zip.dbf");
    // Put in place after the table was written and its bytes were kept. The order of declaration
    // matters: the table is destroyed first, then the scope that installs this file system, then
    // the file system itself.
    FailingFileSystem failing(c.plan);
    const engine::ScopedFileSystem scoped(failing);
    TTable table(nullptr);
    table.SetDatabaseName(folder.Path().string());
    table.SetTableName("Zip.dbf");
    table.SetExclusive(true);
    try {
      table.OpenTable();
      table.MoveFirst();
      EXPECT_EQ(table.FieldNamed("Zip")->Text(), "2134") << c.plan.operation;
      table.BeginEdit();
      table.FieldNamed("Zip")->WriteValue("02134");
      table.PostRecord();
      // Reached when no step threw. It records the failure without leaving the test, so the
      // comparison of bytes still runs.
      ADD_FAILURE() << c.plan.operation << ": no failure";
    } catch (const EDBEngineError& error) {
      const std::string message = error.what();
      EXPECT_EQ(error.Code(), c.code) << message;
      // The first line is the code's text and context follows it. Without a line break find gives
      // npos, and substr then takes the whole message.
      EXPECT_EQ(message.substr(0, message.find('\n')), c.message);
      EXPECT_EQ(table.Active(), std::string(c.failingStep) != "open") << c.plan.operation;
      if (std::string(c.failingStep) == "post") {
        EXPECT_NE(message.find("Record: 1"), std::string::npos) << message;
      }
    }
    // Closed before the comparison, so that bytes written by the closing itself would be noticed
    // too.
    table.CloseTable();
    EXPECT_EQ(zipfixtest::ReadFileBytes(folder / "zip.dbf"), original) << c.plan.operation;
  }
}

}  // namespace
