#pragma once

// Every file operation of the engine goes through FileSystem and File, so that tests can put in a
// file system that fails the k-th operation or forgets what was never synced.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef EDQUOT
// Windows' C library has no number for an exceeded disk quota: the one Windows gives it among its
// socket errors (WSAEDQUOT), which the Windows file system reports ERROR_DISK_QUOTA_EXCEEDED as.
#define EDQUOT 10069
#endif

namespace engine {

// Owners as the seam names them (engine::uid_t), on every system. Windows has no numeric owners:
// FileStatus keeps the fields there, always 0, so that the seam is one.
#ifdef _WIN32
using uid_t = unsigned int;
using gid_t = unsigned int;
#else
using ::gid_t;
using ::uid_t;
#endif

// A failed file operation: what was being done, on which path, and the system's error number.
class FileError : public std::runtime_error {
 public:
  FileError(std::string operation, std::filesystem::path path, int errorNumber);
  // The same failure told in words of the caller's own (for example "the disk is full").
  FileError(std::string operation, std::filesystem::path path, int errorNumber,
            const std::string& message);

  const std::string& Operation() const { return operation_; }
  const std::filesystem::path& Path() const { return path_; }
  int ErrorNumber() const { return errorNumber_; }

 private:
  std::string operation_;
  std::filesystem::path path_;
  int errorNumber_;
};

enum class OpenMode {
  kReadOnly,
  kReadWrite,
  kCreateNew,  // read-write; fails when the path exists
};

enum class LockMode { kShared, kExclusive };

// Which file a path or an open file is: the same device and inode are the same file, whatever
// names lead to it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
};

// Part of a file seen in memory. Writes to a writable region reach the file, and every other
// reader of it, at once and without a system call per write; they are made durable by the file's
// Sync. The file must not shrink below the region while it is mapped.
class MappedRegion {
 public:
  virtual ~MappedRegion() = default;
  // Exactly the range that was mapped.
  virtual std::span<std::byte> Bytes() = 0;
};

class File {
 public:
  virtual ~File() = default;

  virtual const std::filesystem::path& Path() const = 0;
  virtual std::uint64_t Size() = 0;
  // Reads exactly into.size() bytes; a short read is a FileError.
  virtual void ReadAt(std::uint64_t offset, std::span<std::byte> into) = 0;
  virtual void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) = 0;
  virtual void Truncate(std::uint64_t size) = 0;
  // Flushes the file's data and size to the disk.
  virtual void Sync() = 0;
  // Starts flushing what has been written of the file to the disk, on a thread of the file's
  // own, and returns at once: a hint that makes nothing durable a caller may count on (only Sync
  // does), so that a later Sync has less left to wait for. Asked again while a flush runs, the
  // file is flushed once more after it. A flush that fails is raised by the next Sync. The hint
  // itself cannot fail.
  virtual void FlushInBackground() noexcept {}
  // A hint that [offset, offset + length) will not be read again (a length of 0: from offset to
  // the end): the system may drop it from its cache (what was written is kept), so that its memory
  // serves what is written next. It cannot fail.
  virtual void DropCachedRange(std::uint64_t /*offset*/, std::uint64_t /*length*/) noexcept {}
  // Takes both lock families (flock and fcntl record locks) over the whole file, without
  // waiting, and holds them until the file is closed. False when another holder conflicts.
  virtual bool TryLock(LockMode mode) = 0;
  // Which file this is, whatever has since become of the name it was opened by; none where the
  // file system cannot tell (a locked file then cannot be told from a replaced one).
  virtual std::optional<FileIdentity> Identity() { return std::nullopt; }
  // Maps [offset, offset + length), which must lie within the file. Writable needs a file opened
  // for writing.
  virtual std::unique_ptr<MappedRegion> Map(std::uint64_t offset, std::size_t length,
                                            bool writable) = 0;
};

struct FileStatus {
  bool exists = false;
  bool isRegularFile = false;
  bool isFolder = false;
  mode_t mode = 0;  // permission bits
  uid_t owner = 0;
  gid_t group = 0;
  FileIdentity identity;  // of the file the path leads to
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Closes files, leaving their last close, where this file system can, to a process of its own
  // that makes it once this process has let go of them: the last close of a file that was
  // removed or replaced is when its space is freed, which for a large file takes a while that the
  // caller, about to end, need not wait for. Elsewhere (another platform, a file of another file
  // system) they are closed here.
  virtual void CloseInBackground(std::vector<std::unique_ptr<File>> files) noexcept {
    files.clear();
  }

  virtual std::unique_ptr<File> Open(const std::filesystem::path& path, OpenMode mode) = 0;
  // Atomically replaces to with from (rename(2)).
  virtual void Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual void Remove(const std::filesystem::path& path) = 0;
  // Flushes a folder's entries, so that a rename or removal in it survives a crash.
  virtual void SyncFolder(const std::filesystem::path& folder) = 0;
  // The names of the folder's entries, without "." and "..".
  virtual std::vector<std::string> ListFolder(const std::filesystem::path& folder) = 0;
  // Follows symbolic links. A missing path is not an error: exists is false.
  virtual FileStatus Status(const std::filesystem::path& path) = 0;
  virtual void SetMode(const std::filesystem::path& path, mode_t mode) = 0;
  // Follows symbolic links; fails with EPERM where the process may not give the file away.
  virtual void SetOwner(const std::filesystem::path& path, uid_t owner, gid_t group) = 0;
  // The absolute path with every symbolic link resolved. A missing last component (a file yet
  // to be created) is kept as named, under its resolved folder.
  virtual std::filesystem::path ResolveLinks(const std::filesystem::path& path) = 0;
  // Whether the process may write the existing file at path: false where its permissions or a
  // read-only file system refuse it. Mode bits alone do not stop root: test FileStatus::mode too.
  virtual bool CanWrite(const std::filesystem::path& path) = 0;
  // The bytes this user may still write on the volume that holds path (an existing file or
  // folder).
  virtual std::uintmax_t FreeSpace(const std::filesystem::path& path);
  // A file for scratch work, read and written by this process alone: in the system's temporary
  // folder, with no name another program could open, and gone when it is closed (or when the
  // process ends, where the system allows). This default makes a named file there and removes it
  // at once, or when it is closed where the system keeps an open file from being removed.
  virtual std::unique_ptr<File> OpenTemporary();

  // The operating system's file system: POSIX calls on Linux, the wide-character Win32 calls
  // on Windows.
  static FileSystem& System();
};

}  // namespace engine
