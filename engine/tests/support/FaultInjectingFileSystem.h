#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "storage/FileSystem.h"

namespace zipfixtest {

// A file system for fault and crash tests: it wraps another (normally the real one), numbers
// every operation, and can make one fail, fill the disk, or stop the machine.
//
// Every call counts as one operation, numbered from 1: on the file system Open, Rename, Remove,
// SyncFolder, ListFolder, Status, SetMode, SetOwner, ResolveLinks, CanWrite, FreeSpace; on a file
// it opened Size, ReadAt, WriteAt, Truncate, Sync, TryLock, Identity, Map. Log() lists them in
// order.
//
// Faults:
//   - FailOperation(k, error): operation k throws a FileError with that number and does nothing;
//     the others go on as usual.
//   - FillDiskAtOperation(k): from operation k on, every WriteAt and every Truncate that grows a
//     file throws ENOSPC and does nothing; reading, creating, renaming and removing go on.
//   - CrashAtOperation(k): operation k and every later one throw EIO and do nothing, as if the
//     machine had stopped just before k.
//   - RefuseWriting(path): the file is on a read-only file system: CanWrite is false and opening
//     it for writing throws EROFS.
//   - LimitFreeSpace(bytes): FreeSpace says at most that many bytes are free.
//   - BeforeLock(hook): hook runs with the file's path just before each TryLock reaches the
//     file, so that a test can change the folder between an open and its lock.
//
// After a crash, the disk is what one of these leaves:
//   - Reboot(), a power loss: each file holds what it held at its last Sync (a file never synced
//     is empty), and each folder holds the files it held at its last SyncFolder (files created
//     since are gone, files renamed since are back at their old names, files removed since are
//     back with the contents they last synced). Reboot(FolderChanges::kLastKept) keeps, of each
//     folder's changes since its last SyncFolder, the last one alone: a file system may write
//     them in any order, and a later change reaching the disk without an earlier one is what a
//     missing folder flush between them risks.
//   - RestartProcess(), the death of the process alone: everything done stays, and counts as
//     durable from then on.
// Both clear the faults and number operations from 1 again.
//
// What it models is the regular files of each folder an operation touches; tracking of a folder
// starts at the first touch, and what is in it then counts as durable. What it does not model:
// torn writes (a write or a sync happens wholly or not at all), unsynced data that partly
// survives, other subsets of a folder's unsynced changes than none, all or the last, symbolic
// links and subfolders (passed through and never reverted), permission and owner changes (kept).
// Files it opened must be closed before it is destroyed and before Reboot.
class FaultInjectingFileSystem final : public engine::FileSystem {
 public:
  // Which of a folder's unflushed changes a power loss keeps.
  enum class FolderChanges { kAllLost, kLastKept };

  explicit FaultInjectingFileSystem(engine::FileSystem& base);

  void FailOperation(std::uint64_t number, int errorNumber = EIO);
  void FillDiskAtOperation(std::uint64_t number);
  void CrashAtOperation(std::uint64_t number);
  void RefuseWriting(const std::filesystem::path& path);
  void LimitFreeSpace(std::uintmax_t bytes) { freeSpaceLimit_ = bytes; }
  void BeforeLock(std::function<void(const std::filesystem::path&)> hook) {
    beforeLock_ = std::move(hook);
  }

  std::uint64_t OperationCount() const { return count_; }
  bool Crashed() const { return crashed_; }
  // One line per operation: what it did and the paths it named.
  const std::vector<std::string>& Log() const { return log_; }

  void Reboot(FolderChanges unflushed = FolderChanges::kAllLost);
  void RestartProcess();

  std::unique_ptr<engine::File> Open(const std::filesystem::path& path,
                                     engine::OpenMode mode) override;
  void Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void Remove(const std::filesystem::path& path) override;
  void SyncFolder(const std::filesystem::path& folder) override;
  std::vector<std::string> ListFolder(const std::filesystem::path& folder) override;
  engine::FileStatus Status(const std::filesystem::path& path) override;
  void SetMode(const std::filesystem::path& path, mode_t mode) override;
  void SetOwner(const std::filesystem::path& path, engine::uid_t owner,
                engine::gid_t group) override;
  std::filesystem::path ResolveLinks(const std::filesystem::path& path) override;
  bool CanWrite(const std::filesystem::path& path) override;
  std::uintmax_t FreeSpace(const std::filesystem::path& path) override;

 private:
  class FaultFile;
  using FileId = std::uint64_t;  // stands for an inode: it stays with the file through renames

  // Counts an operation and throws the fault planned for it.
  void Begin(const std::string& operation, const std::filesystem::path& path);
  void BeginWrite(const std::string& operation, const std::filesystem::path& path);
  // Where a path leads, following every link; empty when it cannot be resolved.
  std::filesystem::path Resolved(const std::filesystem::path& path);
  // The folder entry a path names: its folder resolved, its own name kept.
  std::filesystem::path Entry(const std::filesystem::path& path);
  void Track(const std::filesystem::path& folder);
  bool IsPlainFile(const std::filesystem::path& path);
  std::vector<std::byte> ReadContents(engine::File& file);
  void Synced(FileId id, engine::File& file);

  engine::FileSystem& base_;
  std::uint64_t count_ = 0;
  std::uint64_t failAt_ = 0;
  int failError_ = EIO;
  std::uint64_t fullFrom_ = 0;
  std::uint64_t crashAt_ = 0;
  bool crashed_ = false;
  std::set<std::filesystem::path> refused_;
  std::optional<std::uintmax_t> freeSpaceLimit_;
  std::function<void(const std::filesystem::path&)> beforeLock_;
  std::vector<std::string> log_;

  FileId nextId_ = 1;
  // One change to a folder's entries, made at once: each name now holds the file, or nothing
  // when the file is 0.
  using EntryChange = std::vector<std::pair<std::string, FileId>>;
  void Changed(const std::filesystem::path& folder, EntryChange change);

  // Per tracked folder, its files as the last SyncFolder left them, and its changes since.
  std::map<std::filesystem::path, std::map<std::string, FileId>> durableEntries_;
  std::map<std::filesystem::path, std::vector<EntryChange>> unflushedChanges_;
  // The files of tracked folders as they are now, by entry path.
  std::map<std::filesystem::path, FileId> liveEntries_;
  std::map<FileId, std::vector<std::byte>> durableContents_;
};

}  // namespace zipfixtest
