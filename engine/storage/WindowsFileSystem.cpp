// The engine's file system on Windows.
//
// Sharing. Windows decides who else may use a file when it is opened (the share mode), and a
// later open that asks for more than every holder shares fails with a sharing violation. So Open
// gives a handle that shares everything, and TryLock opens the file again with the narrower
// sharing of the lock: an exclusive holder shares nothing but deletion, a shared one lets others
// read. The wide handle must be closed before the narrow one is opened, or the two would refuse
// each other; the file's identity is checked after, so a file put in its place meanwhile is not
// taken for it. When another program already holds the file, Open still succeeds, with a handle
// that can only read the file's attributes, and TryLock says false: the same answer a POSIX lock
// gives. Every handle shares deletion, because a rename or removal of a file needs it of every
// handle that is open on it.
//
// Renaming over a file that is open. A commit renames new files over the table while the table
// is held. With the system's classic rename this fails whenever the target is open, whatever the
// handles share (the target "was open and ReplaceIfExists is nonzero": STATUS_ACCESS_DENIED).
// Windows 10 1607 brought the POSIX semantics of FileRenameInfoEx: the target may be open, its
// handles stay valid and go on reading the replaced file, and later opens find the new one. Rename
// uses them first. Where the file system or system lacks them (FAT and exFAT, many network shares,
// Wine), it falls back to MoveFileExW with write-through; should that fail only because this
// program holds the target, the program's own handles of it are closed, the rename done, and the
// handles opened again on the new file with the sharing they had. The table is then free for the
// moment of one rename, and a holder sees the new file after it.
//
// The program's own second open. POSIX locks keep out other processes, not a process's own
// opens: recovery writes through an open of a table it holds locked, a rebuild reads a table that
// its change holds. Windows would refuse such an open its own program's sharing, so an open that
// meets a sharing violation from a file this program holds is given a duplicate of the holder's
// handle instead: the same open file, with the holder's access and sharing. Its TryLock then says
// false, as a second flock on the file would.

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "storage/FileSystem.h"
#include "storage/WindowsErrors.h"
#include "storage/WindowsPaths.h"

namespace engine {

namespace {

// Values of Windows 10 1607 that MinGW-w64's headers name only for a newer target.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    Reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  ~UniqueHandle() { Reset(); }

  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE handle = nullptr) {
    if (*this)
      ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// What CreateFileW gives, or the error it failed with.
struct Opened {
  UniqueHandle handle;
  DWORD error = ERROR_SUCCESS;
};

Opened OpenHandle(const std::wstring& systemPath, DWORD access, DWORD share, DWORD disposition,
                  DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  Opened opened;
  opened.handle.Reset(
      ::CreateFileW(systemPath.c_str(), access, share, nullptr, disposition, flags, nullptr));
  if (!opened.handle)
    opened.error = ::GetLastError();
  return opened;
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME ||
         error == ERROR_INVALID_DRIVE || error == ERROR_DIRECTORY;
}

bool IsUnsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

bool IsSharingViolation(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Which file a handle is open on is the volume and the file's number in it. The number is asked
// for alone where the volume is known to be the same (a path opened again): it costs a system call,
// while the volume's serial number costs Wine a round trip to its mount manager, which took
// milliseconds here.
std::optional<std::uint64_t> FileIndexOf(HANDLE handle) {
  IO_STATUS_BLOCK status{};
  FILE_INTERNAL_INFORMATION information{};
  if (!NT_SUCCESS(::NtQueryInformationFile(handle, &status, &information, sizeof information,
                                           FileInternalInformation)))
    return std::nullopt;
  return static_cast<std::uint64_t>(information.IndexNumber.QuadPart);
}

std::optional<DWORD> VolumeOf(HANDLE handle) {
  DWORD serial = 0;
  if (!::GetVolumeInformationByHandleW(handle, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
    return std::nullopt;
  return serial;
}

class WindowsFile;

// A second handle of a file that this program holds, with the access and sharing of the holder's.
struct Borrowed {
  UniqueHandle handle;
  DWORD access = 0;
  DWORD share = 0;
};

// The files this program has open, so that a rename that the system refuses because of them can
// step them aside (see the top of this file).
class OpenFiles {
 public:
  void Add(WindowsFile* file) {
    const std::lock_guard lock(mutex_);
    files_.push_back(file);
  }
  void Remove(WindowsFile* file) {
    const std::lock_guard lock(mutex_);
    std::erase(files_, file);
  }
  // This program's open files on the file that target is open on.
  std::vector<WindowsFile*> On(HANDLE target) const;
  // A duplicate of the handle of a file of this program open on systemPath with at least access
  // (other than except); an empty handle when there is none.
  Borrowed Borrow(const std::wstring& systemPath, DWORD access,
                  const WindowsFile* except = nullptr) const;

 private:
  mutable std::mutex mutex_;
  std::vector<WindowsFile*> files_;
};

// Views of a file that are mapped for writing: Sync flushes them first, because FlushFileBuffers
// does not write pages changed through a view.
struct WritableViews {
  std::mutex mutex;
  std::vector<std::pair<void*, std::size_t>> views;
};

class WindowsMappedRegion final : public MappedRegion {
 public:
  WindowsMappedRegion(UniqueHandle mapping, void* base, std::size_t mappedLength, std::size_t skip,
                      std::size_t length, std::shared_ptr<WritableViews> writableViews)
      : mapping_(std::move(mapping)),
        base_(base),
        skip_(skip),
        length_(length),
        writableViews_(std::move(writableViews)) {
    if (writableViews_) {
      const std::lock_guard lock(writableViews_->mutex);
      writableViews_->views.emplace_back(base_, mappedLength);
    }
  }
  ~WindowsMappedRegion() override {
    if (writableViews_) {
      const std::lock_guard lock(writableViews_->mutex);
      std::erase_if(writableViews_->views, [&](const auto& view) { return view.first == base_; });
    }
    ::UnmapViewOfFile(base_);
  }

  std::span<std::byte> Bytes() override {
    return {static_cast<std::byte*>(base_) + skip_, length_};
  }

 private:
  UniqueHandle mapping_;
  void* base_;
  std::size_t skip_;  // from the allocation boundary the view starts at to the requested offset
  std::size_t length_;
  std::shared_ptr<WritableViews> writableViews_;
};

class WindowsFile final : public File {
 public:
  WindowsFile(OpenFiles& openFiles, std::filesystem::path path, std::wstring systemPath,
              UniqueHandle handle, DWORD access, DWORD share)
      : openFiles_(openFiles),
        path_(std::move(path)),
        systemPath_(std::move(systemPath)),
        handle_(std::move(handle)),
        access_(access),
        share_(share),
        index_(FileIndexOf(handle_.Get())) {
    openFiles_.Add(this);
  }
  ~WindowsFile() override { openFiles_.Remove(this); }

  const std::filesystem::path& Path() const override { return path_; }
  // The file's number on its volume; the handle, to ask it for the volume.
  const std::optional<std::uint64_t>& Index() const { return index_; }
  HANDLE RawHandle() const { return handle_.Get(); }

  std::uint64_t Size() override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Handle("Reading the size of"), &size))
      throw WindowsFileError("Reading the size of", path_, ::GetLastError());
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  void ReadAt(std::uint64_t offset, std::span<std::byte> into) override {
    const HANDLE handle = Handle("Reading");
    while (!into.empty()) {
      OVERLAPPED at = At(offset);
      DWORD got = 0;
      const auto asked = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
      if (!::ReadFile(handle, into.data(), asked, &got, &at)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_HANDLE_EOF)
          throw WindowsFileError("Reading", path_, error);
      }
      if (got == 0)
        throw FileError("Reading past the end of", path_, EIO);
      into = into.subspan(got);
      offset += got;
    }
  }

  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    const HANDLE handle = Handle("Writing");
    while (!bytes.empty()) {
      OVERLAPPED at = At(offset);
      DWORD put = 0;
      const auto asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      if (!::WriteFile(handle, bytes.data(), asked, &put, &at))
        throw WindowsFileError("Writing", path_, ::GetLastError());
      bytes = bytes.subspan(put);
      offset += put;
    }
  }

  void Truncate(std::uint64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(Handle("Truncating"), FileEndOfFileInfo, &end, sizeof end))
      throw WindowsFileError("Truncating", path_, ::GetLastError());
  }

  void Sync() override {
    const HANDLE handle = Handle("Flushing");
    {
      const std::lock_guard lock(writableViews_->mutex);
      for (const auto& [base, length] : writableViews_->views)
        if (!::FlushViewOfFile(base, length))
          throw WindowsFileError("Flushing", path_, ::GetLastError());
    }
    if (!::FlushFileBuffers(handle))
      throw WindowsFileError("Flushing", path_, ::GetLastError());
  }

  bool TryLock(LockMode mode) override {
    const DWORD share =
        mode == LockMode::kExclusive ? FILE_SHARE_DELETE : FILE_SHARE_READ | FILE_SHARE_DELETE;
    // A file held by another program was opened for its attributes only; its real access is what
    // the lock asks for.
    const DWORD access = access_ == 0 ? wantedAccess_ : access_;
    handle_.Reset();
    Opened locked = OpenHandle(systemPath_, access, share, OPEN_EXISTING);
    if (!locked.handle) {
      Reopen(access_, share_);
      if (IsSharingViolation(locked.error))
        return false;
      throw WindowsFileError("Locking", path_, locked.error);
    }
    if (FileIndexOf(locked.handle.Get()) != index_) {
      locked.handle.Reset();
      Reopen(access_, share_);
      throw FileError("Locking", path_, EBUSY,
                      "Locking " + path_.string() + ": the file was replaced while it was opened");
    }
    handle_ = std::move(locked.handle);
    access_ = access;
    share_ = share;
    return true;
  }

  std::unique_ptr<MappedRegion> Map(std::uint64_t offset, std::size_t length,
                                    bool writable) override {
    if (length == 0 || offset + length > Size())
      throw FileError("Mapping beyond the end of", path_, EINVAL);
    static const std::uint64_t granularity = [] {
      SYSTEM_INFO system{};
      ::GetSystemInfo(&system);
      return std::uint64_t{system.dwAllocationGranularity};
    }();
    const std::uint64_t start = offset - offset % granularity;
    const auto skip = static_cast<std::size_t>(offset - start);
    const std::size_t mappedLength = skip + length;
    UniqueHandle mapping(::CreateFileMappingW(
        Handle("Mapping"), nullptr, writable ? PAGE_READWRITE : PAGE_READONLY, 0, 0, nullptr));
    if (!mapping)
      throw WindowsFileError("Mapping", path_, ::GetLastError());
    void* base =
        ::MapViewOfFile(mapping.Get(), writable ? FILE_MAP_WRITE : FILE_MAP_READ,
                        static_cast<DWORD>(start >> 32), static_cast<DWORD>(start), mappedLength);
    if (base == nullptr)
      throw WindowsFileError("Mapping", path_, ::GetLastError());
    return std::make_unique<WindowsMappedRegion>(std::move(mapping), base, mappedLength, skip,
                                                 length, writable ? writableViews_ : nullptr);
  }

  // Closes the handle so that a classic rename may replace the file (see the top of this file).
  void StepAside() { handle_.Reset(); }

  // Opens the file at the path again, with the access and sharing it had: after a rename over it,
  // the new file.
  void Return() {
    Reopen(access_, share_);
    index_ = handle_ ? FileIndexOf(handle_.Get()) : std::nullopt;
  }

  void AskedFor(DWORD access) { wantedAccess_ = access; }

  // A second handle of the same open file, when this one is open with at least access.
  Borrowed Duplicate(DWORD access) const {
    if (!handle_ || (access_ & access) != access)
      return {};
    HANDLE copy = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, handle_.Get(), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
      return {};
    return {UniqueHandle(copy), access_, share_};
  }

 private:
  HANDLE Handle(const char* operation) const {
    // A handle for the attributes alone is all that another program's sharing let this open have.
    if (!handle_ || access_ == 0)
      throw WindowsFileError(operation, path_, ERROR_SHARING_VIOLATION);
    return handle_.Get();
  }

  void Reopen(DWORD access, DWORD share) {
    Opened again = OpenHandle(systemPath_, access, share, OPEN_EXISTING);
    if (!again.handle && IsSharingViolation(again.error))
      again.handle = openFiles_.Borrow(systemPath_, access, this).handle;
    handle_ = std::move(again.handle);
  }

  static OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }

  OpenFiles& openFiles_;
  std::filesystem::path path_;
  std::wstring systemPath_;
  UniqueHandle handle_;  // empty while stepped aside, or when it could not be opened again
  DWORD access_;
  DWORD wantedAccess_ = 0;
  DWORD share_;
  std::optional<std::uint64_t> index_;
  std::shared_ptr<WritableViews> writableViews_ = std::make_shared<WritableViews>();
};

std::vector<WindowsFile*> OpenFiles::On(HANDLE target) const {
  const std::optional<std::uint64_t> index = FileIndexOf(target);
  if (!index)
    return {};
  // The volume is asked for only when a file's number matches: it is dear under Wine.
  std::optional<std::optional<DWORD>> volume;
  const std::lock_guard lock(mutex_);
  std::vector<WindowsFile*> found;
  for (WindowsFile* file : files_) {
    if (file->Index() != index || file->RawHandle() == nullptr)
      continue;
    if (!volume)
      volume = VolumeOf(target);
    // Where the system cannot say (Wine on some drives), the file's number decides alone.
    if (VolumeOf(file->RawHandle()) == *volume)
      found.push_back(file);
  }
  return found;
}

Borrowed OpenFiles::Borrow(const std::wstring& systemPath, DWORD access,
                           const WindowsFile* except) const {
  Opened opened = OpenHandle(systemPath, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING);
  if (!opened.handle)
    return {};
  for (const WindowsFile* holder : On(opened.handle.Get())) {
    if (holder == except)
      continue;
    if (Borrowed copy = holder->Duplicate(access); copy.handle)
      return copy;
  }
  return {};
}

class WindowsFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::filesystem::path& path, OpenMode mode) override {
    const std::wstring systemPath = SystemPath(path);
    const DWORD access = mode == OpenMode::kReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD disposition = mode == OpenMode::kCreateNew ? CREATE_NEW : OPEN_EXISTING;
    Opened opened = OpenHandle(systemPath, access, kShareAll, disposition);
    if (opened.handle)
      return std::make_unique<WindowsFile>(openFiles_, path, systemPath, std::move(opened.handle),
                                           access, kShareAll);
    if (!IsSharingViolation(opened.error) || mode == OpenMode::kCreateNew)
      throw WindowsFileError("Opening", path, opened.error);
    // Held by this program: its own hold does not keep it out (see the top of this file).
    if (Borrowed own = openFiles_.Borrow(systemPath, access); own.handle)
      return std::make_unique<WindowsFile>(openFiles_, path, systemPath, std::move(own.handle),
                                           own.access, own.share);
    // Held by another program: a handle for the attributes alone, which no sharing refuses, so
    // that TryLock can say so (see the top of this file).
    Opened attributes = OpenHandle(systemPath, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING);
    if (!attributes.handle)
      throw WindowsFileError("Opening", path, opened.error);
    auto file = std::make_unique<WindowsFile>(openFiles_, path, systemPath,
                                              std::move(attributes.handle), 0, kShareAll);
    file->AskedFor(access);
    return file;
  }

  void Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    const std::wstring source = SystemPath(from);
    const std::wstring target = SystemPath(to);
    const DWORD posixError = RenameWithPosixSemantics(source, target);
    if (posixError == ERROR_SUCCESS)
      return;
    if (!IsUnsupported(posixError))
      throw WindowsFileError("Renaming", from, posixError);
    if (MoveReplacing(source, target))
      return;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED)
      throw WindowsFileError("Renaming", from, error);
    const std::vector<WindowsFile*> holders = HoldersOf(target);
    if (holders.empty())
      throw WindowsFileError("Renaming", from, error);
    for (WindowsFile* holder : holders)
      holder->StepAside();
    const bool moved = MoveReplacing(source, target);
    const DWORD retryError = ::GetLastError();
    for (WindowsFile* holder : holders)
      holder->Return();
    if (!moved)
      throw WindowsFileError("Renaming", from, retryError);
  }

  void Remove(const std::filesystem::path& path) override {
    const std::wstring systemPath = SystemPath(path);
    // The name itself, as unlink removes it, not what a link leads to.
    Opened opened = OpenHandle(systemPath, DELETE, kShareAll, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (!opened.handle)
      throw WindowsFileError("Removing", path, opened.error);
    // POSIX semantics take the name away at once even while the file is open, as unlink does;
    // the classic disposition leaves it until the last handle closes.
    FILE_DISPOSITION_INFO_EX posix{FILE_DISPOSITION_FLAG_DELETE |
                                   FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                   FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    if (::SetFileInformationByHandle(opened.handle.Get(), kFileDispositionInfoEx, &posix,
                                     sizeof posix))
      return;
    const DWORD posixError = ::GetLastError();
    if (!IsUnsupported(posixError))
      throw WindowsFileError("Removing", path, posixError);
    FILE_DISPOSITION_INFO classic{TRUE};
    if (!::SetFileInformationByHandle(opened.handle.Get(), FileDispositionInfo, &classic,
                                      sizeof classic))
      throw WindowsFileError("Removing", path, ::GetLastError());
  }

  void SyncFolder(const std::filesystem::path& folder) override {
    // FlushFileBuffers on a folder writes its entries (and, on NTFS, the log that holds the
    // renames in it); it needs a handle open for writing.
    Opened opened = OpenHandle(SystemPath(folder), GENERIC_READ | GENERIC_WRITE, kShareAll,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (!opened.handle)
      throw WindowsFileError("Opening the folder", folder, opened.error);
    if (!::FlushFileBuffers(opened.handle.Get()))
      throw WindowsFileError("Flushing the folder", folder, ::GetLastError());
  }

  std::vector<std::string> ListFolder(const std::filesystem::path& folder) override {
    std::wstring pattern = SystemPath(folder);
    if (!pattern.ends_with(L'\\'))
      pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry{};
    UniqueHandle search(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH));
    std::vector<std::string> names;
    if (!search) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND)  // a drive's root folder, which has no "." or ".."
        return names;
      throw WindowsFileError("Listing the folder", folder, error);
    }
    do {
      const std::wstring_view name = entry.cFileName;
      if (name != L"." && name != L"..")
        names.push_back(Utf8FromWide(name));
    } while (::FindNextFileW(search.Get(), &entry));
    const DWORD error = ::GetLastError();
    // FindClose, not CloseHandle, ends a search.
    ::FindClose(search.Get());
    search = UniqueHandle();
    if (error != ERROR_NO_MORE_FILES)
      throw WindowsFileError("Listing the folder", folder, error);
    return names;
  }

  FileStatus Status(const std::filesystem::path& path) override {
    // Opened for its attributes, which no sharing refuses, and through any link.
    Opened opened = OpenHandle(SystemPath(path), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS);
    if (!opened.handle) {
      if (IsMissing(opened.error))
        return {};
      throw WindowsFileError("Examining", path, opened.error);
    }
    // The attributes alone: GetFileInformationByHandle would ask for the volume too, which is dear
    // under Wine (see FileIndexOf).
    FILE_BASIC_INFO information{};
    if (!::GetFileInformationByHandleEx(opened.handle.Get(), FileBasicInfo, &information,
                                        sizeof information))
      throw WindowsFileError("Examining", path, ::GetLastError());
    FileStatus status;
    status.exists = true;
    status.isFolder = (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.isRegularFile = !status.isFolder && ::GetFileType(opened.handle.Get()) == FILE_TYPE_DISK;
    // Windows has one permission bit of its own, read-only; the rest is the folder's access
    // control, which files made in it inherit.
    const bool readOnly = (information.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.mode = static_cast<mode_t>((readOnly ? 0444 : 0666) | (status.isFolder ? 0111 : 0));
    return status;
  }

  void SetMode(const std::filesystem::path& path, mode_t mode) override {
    const std::wstring systemPath = SystemPath(path);
    const DWORD attributes = ::GetFileAttributesW(systemPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      throw WindowsFileError("Setting the permissions of", path, ::GetLastError());
    const DWORD wanted = (mode & 0222) == 0 ? attributes | FILE_ATTRIBUTE_READONLY
                                            : attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (wanted != attributes && !::SetFileAttributesW(systemPath.c_str(), wanted))
      throw WindowsFileError("Setting the permissions of", path, ::GetLastError());
  }

  void SetOwner(const std::filesystem::path&, uid_t, gid_t) override {
    // A new file takes its owner and access control from the folder it is made in, which is the
    // folder of the file it replaces.
  }

  std::filesystem::path ResolveLinks(const std::filesystem::path& path) override {
    const std::wstring systemPath = SystemPath(path);
    Opened opened = OpenHandle(systemPath, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS);
    if (!opened.handle) {
      if (!IsMissing(opened.error))
        throw WindowsFileError("Resolving the links of", path, opened.error);
      // A file yet to be made: its name under its resolved folder.
      const std::filesystem::path full = PathFromSystem(systemPath);
      if (!full.has_relative_path() || full.parent_path() == full)
        return full;
      return ResolveLinks(full.parent_path()) / full.filename();
    }
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = ::GetFinalPathNameByHandleW(opened.handle.Get(), final.data(),
                                                       static_cast<DWORD>(final.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (length == 0)
        throw WindowsFileError("Resolving the links of", path, ::GetLastError());
      if (length < final.size()) {
        final.resize(length);
        break;
      }
      final.resize(length);
    }
    return PathFromSystem(final);
  }

  bool CanWrite(const std::filesystem::path& path) override {
    const std::wstring systemPath = SystemPath(path);
    const DWORD attributes = ::GetFileAttributesW(systemPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      throw WindowsFileError("Examining", path, ::GetLastError());
    // Windows does not honour the read-only attribute on a folder. A folder is asked for the right
    // to add a file to it, and only opens at all with the backup-semantics flag.
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!folder && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
      return false;
    Opened opened = folder ? OpenHandle(systemPath, FILE_ADD_FILE, kShareAll, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS)
                           : OpenHandle(systemPath, FILE_WRITE_DATA, kShareAll, OPEN_EXISTING);
    if (opened.handle || IsSharingViolation(opened.error))
      return true;  // held by someone, this program perhaps: its permissions allow writing
    if (opened.error == ERROR_ACCESS_DENIED || opened.error == ERROR_WRITE_PROTECT)
      return false;
    throw WindowsFileError("Examining", path, opened.error);
  }

 private:
  // ERROR_SUCCESS, or why the system refused: ERROR_INVALID_PARAMETER and the like where it does
  // not have the POSIX semantics.
  static DWORD RenameWithPosixSemantics(const std::wstring& source, const std::wstring& target) {
    Opened opened =
        OpenHandle(source, DELETE | SYNCHRONIZE, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (!opened.handle)
      return opened.error;
    const std::size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy_n(target.data(), target.size(), rename->FileName);
    if (::SetFileInformationByHandle(opened.handle.Get(), kFileRenameInfoEx, rename,
                                     static_cast<DWORD>(buffer.size())))
      return ERROR_SUCCESS;
    return ::GetLastError();
  }

  static bool MoveReplacing(const std::wstring& source, const std::wstring& target) {
    return ::MoveFileExW(source.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  std::vector<WindowsFile*> HoldersOf(const std::wstring& target) {
    Opened opened = OpenHandle(target, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING);
    if (!opened.handle)
      return {};
    return openFiles_.On(opened.handle.Get());
  }

  OpenFiles openFiles_;
};

}  // namespace

FileSystem& FileSystem::System() {
  static WindowsFileSystem windows;
  return windows;
}

}  // namespace engine
