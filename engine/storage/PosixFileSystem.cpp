#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "storage/FileSystem.h"

namespace engine {

namespace {

class PosixMappedRegion final : public MappedRegion {
 public:
  PosixMappedRegion(void* base, std::size_t mappedLength, std::size_t skip, std::size_t length)
      : base_(base), mappedLength_(mappedLength), skip_(skip), length_(length) {}
  ~PosixMappedRegion() override { ::munmap(base_, mappedLength_); }

  std::span<std::byte> Bytes() override {
    return {static_cast<std::byte*>(base_) + skip_, length_};
  }

 private:
  void* base_;
  std::size_t mappedLength_;
  std::size_t skip_;  // from the page boundary the mapping starts at to the requested offset
  std::size_t length_;
};

class PosixFile final : public File {
 public:
  PosixFile(std::filesystem::path path, int descriptor, bool writable)
      : path_(std::move(path)), descriptor_(descriptor), writable_(writable) {}
  ~PosixFile() override {
    FinishBackgroundFlush();
    ::close(descriptor_);  // closing releases both lock families
  }

  const std::filesystem::path& Path() const override { return path_; }
  int Descriptor() const { return descriptor_; }

  std::uint64_t Size() override {
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0)
      throw FileError("Reading the size of", path_, errno);
    return static_cast<std::uint64_t>(info.st_size);
  }

  void ReadAt(std::uint64_t offset, std::span<std::byte> into) override {
    while (!into.empty()) {
      ssize_t got = ::pread(descriptor_, into.data(), into.size(), static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0)
        throw FileError("Reading", path_, errno);
      if (got == 0)
        throw FileError("Reading past the end of", path_, EIO);
      into = into.subspan(static_cast<std::size_t>(got));
      offset += static_cast<std::uint64_t>(got);
    }
  }

  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      ssize_t put = ::pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0)
        throw FileError("Writing", path_, errno);
      bytes = bytes.subspan(static_cast<std::size_t>(put));
      offset += static_cast<std::uint64_t>(put);
    }
  }

  void Truncate(std::uint64_t size) override {
    if (::ftruncate(descriptor_, static_cast<off_t>(size)) != 0)
      throw FileError("Truncating", path_, errno);
  }

  void Sync() override {
    FinishBackgroundFlush();
    // A failed flush may have lost written pages, and the system tells only the first flush that
    // sees it: the background one's failure is this one's.
    if (backgroundFlushError_ != 0)
      throw FileError("Flushing", path_, backgroundFlushError_);
    if (::fsync(descriptor_) != 0)
      throw FileError("Flushing", path_, errno);
  }

  void FlushInBackground() noexcept override {
    {
      const std::lock_guard<std::mutex> lock(flushing_);
      flushAsked_ = true;
    }
    if (flusher_.joinable()) {
      flushWanted_.notify_one();
      return;
    }
    try {
      flusher_ = std::thread([this] { FlushWhileAsked(); });
    } catch (const std::system_error&) {
      // No thread to be had: the hint is not taken, and Sync does all the flushing.
    }
  }

  void DropCachedRange(std::uint64_t offset, std::uint64_t length) noexcept override {
    ::posix_fadvise(descriptor_, static_cast<off_t>(offset), static_cast<off_t>(length),
                    POSIX_FADV_DONTNEED);
  }

  std::optional<FileIdentity> Identity() override {
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0)
      throw FileError("Examining", path_, errno);
    return FileIdentity{info.st_dev, info.st_ino};
  }

  bool TryLock(LockMode mode) override {
    const bool exclusive = mode == LockMode::kExclusive;
    if (::flock(descriptor_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK)
        return false;
      throw FileError("Locking", path_, errno);
    }
    // A record lock for writing needs a descriptor open for writing; a read-only file gets a
    // shared record lock, which still keeps out every writer.
    struct flock range {};
    range.l_type = static_cast<short>(exclusive && writable_ ? F_WRLCK : F_RDLCK);
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;  // the whole file, however it grows
    if (::fcntl(descriptor_, F_SETLK, &range) != 0) {
      const int error = errno;
      ::flock(descriptor_, LOCK_UN);
      if (error == EACCES || error == EAGAIN)
        return false;
      throw FileError("Locking", path_, error);
    }
    return true;
  }

  std::unique_ptr<MappedRegion> Map(std::uint64_t offset, std::size_t length,
                                    bool writable) override {
    if (length == 0 || offset + length > Size())
      throw FileError("Mapping beyond the end of", path_, EINVAL);
    static const std::uint64_t pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset - offset % pageSize;
    const auto skip = static_cast<std::size_t>(offset - start);
    const std::size_t mappedLength = skip + length;
    void* base = ::mmap(nullptr, mappedLength, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED,
                        descriptor_, static_cast<off_t>(start));
    if (base == MAP_FAILED)
      throw FileError("Mapping", path_, errno);
    // A region is mapped for writing to be written through, record after record: having the
    // kernel fill in its page tables in one call spares a write fault per page. A kernel that
    // cannot (before Linux 5.14) leaves the faults to come one by one, which only costs time.
    if (writable)
      ::madvise(base, mappedLength, MADV_POPULATE_WRITE);
    return std::make_unique<PosixMappedRegion>(base, mappedLength, skip, length);
  }

 private:
  // The background flusher: flushes the file each time it is asked, until it is told to stop.
  void FlushWhileAsked() noexcept {
    std::unique_lock<std::mutex> lock(flushing_);
    while (true) {
      flushWanted_.wait(lock, [&] { return flushAsked_ || stopFlushing_; });
      if (stopFlushing_)
        return;
      flushAsked_ = false;
      lock.unlock();
      const int error = ::fdatasync(descriptor_) == 0 ? 0 : errno;
      lock.lock();
      if (backgroundFlushError_ == 0)
        backgroundFlushError_ = error;
    }
  }

  // Waits for the flush under way, drops any asked for after it (the caller flushes next, or
  // closes the file) and ends the flusher.
  void FinishBackgroundFlush() noexcept {
    if (!flusher_.joinable())
      return;
    {
      const std::lock_guard<std::mutex> lock(flushing_);
      stopFlushing_ = true;
    }
    flushWanted_.notify_one();
    flusher_.join();
    stopFlushing_ = false;
    flushAsked_ = false;
  }

  std::filesystem::path path_;
  int descriptor_;
  bool writable_;
  std::thread flusher_;
  std::mutex flushing_;  // guards the two flags and the failure below
  std::condition_variable flushWanted_;
  bool flushAsked_ = false;
  bool stopFlushing_ = false;
  int backgroundFlushError_ = 0;  // the first background flush's failure, 0 for none
};

// Closes the descriptors from first to last, also on a kernel without close_range (before Linux
// 5.9), one by one up to openLimit. Safe in a forked child: no allocation, no lock.
void CloseDescriptors(unsigned int first, unsigned int last, unsigned int openLimit) noexcept {
  if (first > last || ::close_range(first, last, 0) == 0)
    return;
  for (unsigned int descriptor = first; descriptor <= last && descriptor < openLimit; ++descriptor)
    ::close(static_cast<int>(descriptor));
}

// Runs in a process forked from a process that may have other threads: only calls that are safe
// there (close, read, _exit). Closes every descriptor but the kept ones and the pipe's end it
// waits on, then waits until the pipe's writer has closed its end, then ends, which closes the
// kept ones: their last close.
[[noreturn]] void HoldUntilLetGo(std::span<const int> sortedKept, int waitOn,
                                 unsigned int openLimit) noexcept {
  unsigned int from = 0;
  for (const int kept : sortedKept) {
    if (static_cast<unsigned int>(kept) > from)
      CloseDescriptors(from, static_cast<unsigned int>(kept) - 1, openLimit);
    from = static_cast<unsigned int>(kept) + 1;
  }
  CloseDescriptors(from, ~0u, openLimit);
  char unused = 0;
  while (::read(waitOn, &unused, 1) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

class PosixFileSystem final : public FileSystem {
 public:
  void CloseInBackground(std::vector<std::unique_ptr<File>> files) noexcept override {
    std::vector<int> kept;
    for (const std::unique_ptr<File>& file : files) {
      if (const auto* own = dynamic_cast<const PosixFile*>(file.get()))
        kept.push_back(own->Descriptor());
    }
    int pipe[2];
    if (kept.empty() || ::pipe2(pipe, O_CLOEXEC) != 0)
      return;  // the files close here, as they go out of scope
    kept.push_back(pipe[0]);
    std::sort(kept.begin(), kept.end());
    // Asked here: the forked child may only make calls that are safe after a fork.
    const long limit = ::sysconf(_SC_OPEN_MAX);
    const unsigned int openLimit =
        limit > 0 && limit < 1 << 20 ? static_cast<unsigned int>(limit) : 1u << 20;
    // Forked twice, so that the holder is no child of this process's: nothing waits for it, and
    // no one need reap it.
    const pid_t child = ::fork();
    if (child == 0) {
      if (::fork() == 0)
        HoldUntilLetGo(kept, pipe[0], openLimit);
      ::_exit(0);
    }
    ::close(pipe[0]);
    if (child > 0) {
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    // This process's descriptors close first, then the holder's, which it closes once it reads
    // the end of the pipe.
    files.clear();
    ::close(pipe[1]);
  }

  std::unique_ptr<File> Open(const std::filesystem::path& path, OpenMode mode) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kReadOnly:
        flags |= O_RDONLY;
        break;
      case OpenMode::kReadWrite:
        flags |= O_RDWR;
        break;
      case OpenMode::kCreateNew:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    }
    int descriptor;
    do {
      descriptor = ::open(path.c_str(), flags, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
      throw FileError("Opening", path, errno);
    return std::make_unique<PosixFile>(path, descriptor, mode != OpenMode::kReadOnly);
  }

  void Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0)
      throw FileError("Renaming", from, errno);
  }

  void Remove(const std::filesystem::path& path) override {
    if (::unlink(path.c_str()) != 0)
      throw FileError("Removing", path, errno);
  }

  void SyncFolder(const std::filesystem::path& folder) override {
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
      throw FileError("Opening the folder", folder, errno);
    const int result = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    if (result != 0)
      throw FileError("Flushing the folder", folder, error);
  }

  std::vector<std::string> ListFolder(const std::filesystem::path& folder) override {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
      throw FileError("Listing the folder", folder, errno);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..")
        names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
      throw FileError("Listing the folder", folder, error);
    return names;
  }

  FileStatus Status(const std::filesystem::path& path) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      if (errno == ENOENT || errno == ENOTDIR)
        return {};
      throw FileError("Examining", path, errno);
    }
    FileStatus status;
    status.exists = true;
    status.isRegularFile = S_ISREG(info.st_mode);
    status.isFolder = S_ISDIR(info.st_mode);
    status.mode = info.st_mode & 07777;
    status.owner = info.st_uid;
    status.group = info.st_gid;
    status.identity = {info.st_dev, info.st_ino};
    return status;
  }

  void SetMode(const std::filesystem::path& path, mode_t mode) override {
    if (::chmod(path.c_str(), mode) != 0)
      throw FileError("Setting the permissions of", path, errno);
  }

  void SetOwner(const std::filesystem::path& path, uid_t owner, gid_t group) override {
    if (::chown(path.c_str(), owner, group) != 0)
      throw FileError("Setting the owner of", path, errno);
  }

  std::filesystem::path ResolveLinks(const std::filesystem::path& path) override {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::absolute(path, error);
    if (!error)
      resolved = std::filesystem::weakly_canonical(resolved, error);
    if (error)
      throw FileError("Resolving the links of", path, error.value());
    return resolved;
  }

  std::unique_ptr<File> OpenTemporary() override {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error)
      return FileSystem::OpenTemporary();
    // O_TMPFILE makes a file that never has a name: nothing is left after a crash.
    int descriptor;
    do {
      descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
      // A file system without unnamed files: a named one, removed at once.
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        return FileSystem::OpenTemporary();
      throw FileError("Making a temporary file in", folder, errno);
    }
    return std::make_unique<PosixFile>(folder / "(unnamed temporary file)", descriptor, true);
  }

  bool CanWrite(const std::filesystem::path& path) override {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0)
      return true;
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)
      return false;
    throw FileError("Examining", path, errno);
  }
};

}  // namespace

FileSystem& FileSystem::System() {
  static PosixFileSystem posix;
  return posix;
}

}  // namespace engine
