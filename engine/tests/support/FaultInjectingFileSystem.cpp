/*
 * Wraps a real file system, numbers the operations passed to it, and makes chosen ones fail. Begin
 * does the counting and throws before the wrapped call, so a failed operation leaves the disk
 * untouched. Beside the real files it keeps a model of what a power loss would leave: file
 * contents as of their last sync, and folder entries as of the last SyncFolder. Files carry ids in
 * that model, so contents follow a file through renames. Reboot writes the model back over the
 * real folders, and RestartProcess forgets both the model and the pending faults. The model's own
 * look at the disk goes straight to base_ and is not counted.
 */
#include "support/FaultInjectingFileSystem.h"

#include <algorithm>

namespace zipfixtest {

using engine::File;
using engine::FileError;
using engine::FileStatus;
using engine::FileSystem;
using engine::LockMode;
using engine::MappedRegion;
using engine::OpenMode;

// A file of the wrapped file system whose every operation is counted, and whose syncs record
// what a power loss would keep.
class FaultInjectingFileSystem::FaultFile final : public File {
 public:
  FaultFile(FaultInjectingFileSystem& owner, std::unique_ptr<File> file, FileId id)
      : owner_(owner), file_(std::move(file)), id_(id) {}

  const std::filesystem::path& Path() const override { return file_->Path(); }

  std::uint64_t Size() override {
    owner_.Begin("Reading the size of", Path());
    return file_->Size();
  }
  void ReadAt(std::uint64_t offset, std::span<std::byte> into) override {
    owner_.Begin("Reading", Path());
    file_->ReadAt(offset, into);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    owner_.BeginWrite("Writing", Path());
    file_->WriteAt(offset, bytes);
  }
  void Truncate(std::uint64_t size) override {
    // Growing a file needs room, so it fails on a full disk like a write; shrinking still works
    // there. This size query is not counted as an operation.
    if (size > file_->Size())
      owner_.BeginWrite("Truncating", Path());
    else
      owner_.Begin("Truncating", Path());
    file_->Truncate(size);
  }
  void Sync() override {
    owner_.Begin("Flushing", Path());
    file_->Sync();
    if (id_ != 0)
      owner_.Synced(id_, *file_);
  }
  std::optional<engine::FileIdentity> Identity() override {
    owner_.Begin("Examining", Path());
    return file_->Identity();
  }
  bool TryLock(LockMode mode) override {
    owner_.Begin("Locking", Path());
    if (owner_.beforeLock_)
      owner_.beforeLock_(Path());
    return file_->TryLock(mode);
  }
  std::unique_ptr<MappedRegion> Map(std::uint64_t offset, std::size_t length,
                                    bool writable) override {
    // Writes made through the mapping are not counted. The model learns of them only when Sync
    // reads the file back.
    owner_.Begin("Mapping", Path());
    return file_->Map(offset, length, writable);
  }

 private:
  FaultInjectingFileSystem& owner_;
  std::unique_ptr<File> file_;
  FileId id_;  // 0 for a file the model does not track
};

FaultInjectingFileSystem::FaultInjectingFileSystem(FileSystem& base) : base_(base) {}

// Numbers start at 1, since Begin counts before it compares; 0 means no fault. The count runs from
// construction or the last restart.
void FaultInjectingFileSystem::FailOperation(std::uint64_t number, int errorNumber) {
  failAt_ = number;
  failError_ = errorNumber;
}

void FaultInjectingFileSystem::FillDiskAtOperation(std::uint64_t number) {
  fullFrom_ = number;
}

void FaultInjectingFileSystem::CrashAtOperation(std::uint64_t number) {
  crashAt_ = number;
}

// Stored with links resolved, so that opening the file through a link is refused too. A restart
// does not lift the refusal.
void FaultInjectingFileSystem::RefuseWriting(const std::filesystem::path& path) {
  refused_.insert(Resolved(path));
}

void FaultInjectingFileSystem::Reboot(FolderChanges unflushed) {
  for (auto& [folder, entries] : durableEntries_) {
    const std::vector<EntryChange>& changes = unflushedChanges_[folder];
    if (unflushed == FolderChanges::kLastKept && !changes.empty()) {
      // Only the newest change is applied, without those before it. After creating "tmp" (id 7)
      // and renaming it to "table", the last change is {tmp: 0, table: 7}: "table" appears with
      // the synced contents of 7, though the creation of "tmp" was never flushed.
      for (const auto& [name, id] : changes.back()) {
        if (id == 0)
          entries.erase(name);
        else
          entries[name] = id;
      }
    }
    // Names the folder's last flush did not cover disappear; subfolders and links are left alone.
    for (const std::string& name : base_.ListFolder(folder))
      if (!entries.contains(name) && IsPlainFile(folder / name))
        base_.Remove(folder / name);
    // Brings back files whose removal was not flushed, and undoes unsynced writes in the others.
    for (const auto& [name, id] : entries) {
      const std::filesystem::path path = folder / name;
      const std::vector<std::byte>& contents = durableContents_[id];
      std::unique_ptr<File> file =
          base_.Open(path, base_.Status(path).exists ? OpenMode::kReadWrite : OpenMode::kCreateNew);
      file->Truncate(contents.size());
      if (!contents.empty())
        file->WriteAt(0, contents);
    }
  }
  RestartProcess();
}

// Leaves the disk as it is. With the model empty, the next Track takes whatever is on disk as
// durable, including writes that were never synced.
void FaultInjectingFileSystem::RestartProcess() {
  durableEntries_.clear();
  unflushedChanges_.clear();
  liveEntries_.clear();
  durableContents_.clear();
  count_ = 0;
  failAt_ = 0;
  fullFrom_ = 0;
  crashAt_ = 0;
  crashed_ = false;
  log_.clear();
}

std::unique_ptr<File> FaultInjectingFileSystem::Open(const std::filesystem::path& path,
                                                     OpenMode mode) {
  FileId id = 0;
  if (mode == OpenMode::kCreateNew) {
    Begin("Creating", path);
    const std::filesystem::path entry = Entry(path);
    // Must come before the file is created: Track takes what it finds as durable, and would count
    // the new file as already flushed.
    Track(entry.parent_path());
    std::unique_ptr<File> file = base_.Open(path, mode);
    if (!entry.empty()) {
      id = nextId_++;
      // Until its first Sync the file has no durable contents, so if only its folder is flushed,
      // it comes back empty after Reboot.
      durableContents_[id] = {};
      liveEntries_[entry] = id;
      Changed(entry.parent_path(), {{entry.filename().string(), id}});
    }
    return std::make_unique<FaultFile>(*this, std::move(file), id);
  }

  Begin("Opening", path);
  const std::filesystem::path resolved = Resolved(path);
  if (mode != OpenMode::kReadOnly && refused_.contains(resolved))
    throw FileError("Opening", path, EROFS);
  if (!resolved.empty()) {
    // Gives the files already in the folder their ids, which the lookup below needs.
    Track(resolved.parent_path());
    if (auto found = liveEntries_.find(resolved); found != liveEntries_.end())
      id = found->second;
  }
  return std::make_unique<FaultFile>(*this, base_.Open(path, mode), id);
}

void FaultInjectingFileSystem::Rename(const std::filesystem::path& from,
                                      const std::filesystem::path& to) {
  Begin("Renaming " + from.string() + " to", to);
  const std::filesystem::path fromEntry = Entry(from);
  const std::filesystem::path toEntry = Entry(to);
  Track(fromEntry.parent_path());
  Track(toEntry.parent_path());
  base_.Rename(from, to);
  // The file keeps its id under the new name, and so its synced contents. A file replaced at the
  // target loses only its live entry; its durable one stays until the folder is flushed.
  FileId id = 0;
  if (auto found = liveEntries_.find(fromEntry); found != liveEntries_.end()) {
    id = found->second;
    liveEntries_.erase(found);
  }
  liveEntries_.erase(toEntry);
  if (id != 0)
    liveEntries_[toEntry] = id;
  const std::string fromName = fromEntry.filename().string();
  const std::string toName = toEntry.filename().string();
  // Within one folder both halves form a single change, so a power loss keeps or drops them
  // together. Across folders each folder has its own change and is flushed separately.
  if (fromEntry.parent_path() == toEntry.parent_path()) {
    Changed(fromEntry.parent_path(), {{fromName, 0}, {toName, id}});
  } else {
    Changed(fromEntry.parent_path(), {{fromName, 0}});
    Changed(toEntry.parent_path(), {{toName, id}});
  }
}

void FaultInjectingFileSystem::Remove(const std::filesystem::path& path) {
  Begin("Removing", path);
  const std::filesystem::path entry = Entry(path);
  Track(entry.parent_path());
  base_.Remove(path);
  liveEntries_.erase(entry);
  Changed(entry.parent_path(), {{entry.filename().string(), 0}});
}

void FaultInjectingFileSystem::SyncFolder(const std::filesystem::path& folder) {
  Begin("Flushing the folder", folder);
  base_.SyncFolder(folder);
  const std::filesystem::path resolved = Resolved(folder);
  if (resolved.empty())
    return;
  Track(resolved);
  std::map<std::string, FileId>& entries = durableEntries_[resolved];
  entries.clear();
  // Makes names durable, not contents: a file with unsynced writes still returns with what its
  // last Sync recorded.
  for (const auto& [entry, id] : liveEntries_)
    if (entry.parent_path() == resolved)
      entries[entry.filename().string()] = id;
  unflushedChanges_.erase(resolved);
}

std::vector<std::string> FaultInjectingFileSystem::ListFolder(const std::filesystem::path& folder) {
  Begin("Listing the folder", folder);
  return base_.ListFolder(folder);
}

FileStatus FaultInjectingFileSystem::Status(const std::filesystem::path& path) {
  Begin("Examining", path);
  return base_.Status(path);
}

void FaultInjectingFileSystem::SetMode(const std::filesystem::path& path, mode_t mode) {
  Begin("Setting the permissions of", path);
  base_.SetMode(path, mode);
}

void FaultInjectingFileSystem::SetOwner(const std::filesystem::path& path, engine::uid_t owner,
                                        engine::gid_t group) {
  Begin("Setting the owner of", path);
  base_.SetOwner(path, owner, group);
}

std::filesystem::path FaultInjectingFileSystem::ResolveLinks(const std::filesystem::path& path) {
  Begin("Resolving the links of", path);
  return base_.ResolveLinks(path);
}

bool FaultInjectingFileSystem::CanWrite(const std::filesystem::path& path) {
  Begin("Examining", path);
  return !refused_.contains(Resolved(path)) && base_.CanWrite(path);
}

std::uintmax_t FaultInjectingFileSystem::FreeSpace(const std::filesystem::path& path) {
  Begin("Examining the free space of", path);
  const std::uintmax_t free = base_.FreeSpace(path);
  return freeSpaceLimit_ ? std::min(free, *freeSpaceLimit_) : free;
}

void FaultInjectingFileSystem::Begin(const std::string& operation,
                                     const std::filesystem::path& path) {
  // The log also gets the operation that fails, so operation k is entry k - 1.
  ++count_;
  log_.push_back(operation + " " + path.string());
  // A crash lasts: with crashAt_ at 3, operations 1 and 2 run, and 3 and later ones throw until a
  // restart. The fault at failAt_ strikes once.
  if (crashed_ || count_ == crashAt_) {
    crashed_ = true;
    throw FileError(operation, path, EIO);
  }
  if (count_ == failAt_)
    throw FileError(operation, path, failError_);
}

void FaultInjectingFileSystem::BeginWrite(const std::string& operation,
                                          const std::filesystem::path& path) {
  Begin(operation, path);
  // Compares with >=, so the disk stays full; operations that go through Begin alone still
  // succeed.
  if (fullFrom_ != 0 && count_ >= fullFrom_)
    throw FileError(operation, path, ENOSPC);
}

// An empty result means the path could not be resolved; callers take it as nothing to track.
std::filesystem::path FaultInjectingFileSystem::Resolved(const std::filesystem::path& path) {
  try {
    return base_.ResolveLinks(path);
  } catch (const FileError&) {
    return {};
  }
}

// Resolves the folder but not the last name, because renaming or removing a link acts on the link,
// not its target.
std::filesystem::path FaultInjectingFileSystem::Entry(const std::filesystem::path& path) {
  const std::filesystem::path folder = Resolved(path.has_parent_path() ? path.parent_path() : ".");
  return folder.empty() ? folder : folder / path.filename();
}

// Takes the baseline on first use of a folder and does nothing after that, so callers run it
// before they change the folder.
void FaultInjectingFileSystem::Track(const std::filesystem::path& folder) {
  if (folder.empty() || durableEntries_.contains(folder))
    return;
  std::vector<std::string> names;
  try {
    names = base_.ListFolder(folder);
  } catch (const FileError&) {
    return;  // no such folder: the operation itself will fail
  }
  std::map<std::string, FileId>& entries = durableEntries_[folder];
  for (const std::string& name : names) {
    const std::filesystem::path path = folder / name;
    if (!IsPlainFile(path))
      continue;
    const FileId id = nextId_++;
    std::unique_ptr<File> file = base_.Open(path, OpenMode::kReadOnly);
    durableContents_[id] = ReadContents(*file);
    entries[name] = id;
    liveEntries_[path] = id;
  }
}

bool FaultInjectingFileSystem::IsPlainFile(const std::filesystem::path& path) {
  // A link resolves to some other path and fails the comparison; this needs the folder part of
  // path to be resolved already.
  return base_.Status(path).isRegularFile && Resolved(path) == path;
}

std::vector<std::byte> FaultInjectingFileSystem::ReadContents(File& file) {
  std::vector<std::byte> contents(static_cast<std::size_t>(file.Size()));
  if (!contents.empty())
    file.ReadAt(0, contents);
  return contents;
}

void FaultInjectingFileSystem::Changed(const std::filesystem::path& folder, EntryChange change) {
  if (!folder.empty() && durableEntries_.contains(folder))
    unflushedChanges_[folder].push_back(std::move(change));
}

void FaultInjectingFileSystem::Synced(FileId id, File& file) {
  // Records the whole file as it now stands, including bytes written through a mapping or another
  // handle.
  durableContents_[id] = ReadContents(file);
}

}  // namespace zipfixtest
