// How a commit takes the files of a table from their old state to the new one, and why a crash
// at any instant leaves something that RecoverTable turns into one or the other.
//
// Names. T is a target: one of the table's files, or the file that one of them, a symbolic link,
// resolves to. T.~rebuild-new holds T's new contents while they are staged, beside T. R, the
// recovery record, is <table>.~rebuild-journal beside the table. Flushing a file is fsync;
// flushing a folder is fsync of the folder, which makes the entries created, renamed or removed
// in it durable.
//
// A change of more than one file, or any in-place patch, goes through R:
//
//   S0 staging    T as it was; T.~rebuild-new created and written by the caller; no R. A target
//                 staged afresh has its earlier contents renamed aside (<stem>.~<n>.~rebuild-new)
//                 and removed.
//                 Crash: recovery finds temporaries without a whole R and removes them. Old.
//   S1 flushing   every T.~rebuild-new flushed, then each folder holding one. As S0.
//   S2 recording  R created, written and flushed. On disk R is absent, torn, or whole.
//                 Absent, or torn (its length or CRC-32 is wrong): as S0. Whole: as S4; the
//                 temporaries it names are durable since S1.
//   S3 the commit point: the table's folder flushed, so R is durable. From here the change
//                 happens, whatever fails.
//   S4 applying   each T.~rebuild-new renamed over its T, but the table's own; each patch
//                 written and the patched files flushed; the table's own rename; then each
//                 removal. Any prefix of these steps may be on disk. Until the table's rename a
//                 reader that does not lock sees the old table whole.
//                 Crash: recovery reads R and does every step again: a rename whose temporary is
//                 gone was done, a patch writes the same bytes again, a removal of a missing file
//                 was done. New.
//   S5 settling   the folders of the targets flushed: S4 is durable. As S4.
//   S6 forgetting R removed, then the table's folder flushed. R still there: as S4, where every
//                 step is now already done. R gone: new, nothing to do.
//
// A single replacement needs no record: T.~rebuild-new is flushed and renamed over T, which is
// atomic, and the folder flushed. A crash leaves T old (and perhaps a leftover temporary, which
// recovery removes) or new. A single removal likewise.
//
// Abort before the commit point removes R first and flushes its folder, then the temporaries: a
// temporary is never removed while a whole R that names it might survive a crash. When R's
// removal cannot be made durable, the temporaries stay for recovery, which then finishes the
// change or undoes it, either way wholly.
//
// Nothing else may run recovery on the table while a commit is under way: the caller holds the
// table locked, the transaction holds a lock on each new file (a lock that stays with the file
// when it is renamed over its target), and RecoverTable acts only under the table's lock.

#include "storage/FileTransaction.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <stdexcept>

#include "storage/FileTransactionFiles.h"
#include "storage/FileTransactionRecord.h"

namespace engine {

namespace {

bool IsDiskFull(const FileError& error) {
  return error.ErrorNumber() == ENOSPC || error.ErrorNumber() == EDQUOT;
}

// A disk-full failure, told as such; any other failure as it is.
FileError Explained(const FileError& error, const std::filesystem::path& target,
                    std::string_view outcome) {
  if (!IsDiskFull(error))
    return error;
  return FileError(error.Operation(), error.Path(), error.ErrorNumber(),
                   "The disk is full: there is no room to rewrite " + target.string() + ", " +
                       std::string(outcome) + " (" + error.what() + ")");
}

constexpr std::string_view kLeftUnchanged = "which is left unchanged";

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// The new contents of a target while they are staged. Its disk-full failures name the target
// and say that it is left unchanged.
class StagedFile final : public File {
 public:
  StagedFile(std::unique_ptr<File> file, std::filesystem::path target)
      : file_(std::move(file)), target_(std::move(target)) {}

  const std::filesystem::path& Path() const override { return file_->Path(); }
  std::uint64_t Size() override {
    return Explaining([&] { return file_->Size(); });
  }
  void ReadAt(std::uint64_t offset, std::span<std::byte> into) override {
    Explaining([&] { file_->ReadAt(offset, into); });
  }
  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    Explaining([&] { file_->WriteAt(offset, bytes); });
  }
  void Truncate(std::uint64_t size) override {
    Explaining([&] { file_->Truncate(size); });
  }
  void Sync() override {
    Explaining([&] { file_->Sync(); });
  }
  void FlushInBackground() noexcept override { file_->FlushInBackground(); }
  void DropCachedRange(std::uint64_t offset, std::uint64_t length) noexcept override {
    file_->DropCachedRange(offset, length);
  }
  std::optional<FileIdentity> Identity() override { return file_->Identity(); }
  bool TryLock(LockMode mode) override {
    return Explaining([&] { return file_->TryLock(mode); });
  }
  std::unique_ptr<MappedRegion> Map(std::uint64_t offset, std::size_t length,
                                    bool writable) override {
    return Explaining([&] { return file_->Map(offset, length, writable); });
  }

 private:
  template <typename Operation>
  auto Explaining(Operation operation) -> decltype(operation()) {
    try {
      return operation();
    } catch (const FileError& error) {
      throw Explained(error, target_, kLeftUnchanged);
    }
  }

  std::unique_ptr<File> file_;
  std::filesystem::path target_;
};

}  // namespace

struct FileTransaction::StagedReplacement {
  std::filesystem::path target;  // resolved
  std::filesystem::path temporary;
  std::unique_ptr<File> file;  // closed once the commit is done, or at abort
};

FileTransaction::FileTransaction(FileSystem& fileSystem, std::filesystem::path folder,
                                 std::string tableFileName)
    : fileSystem_(fileSystem),
      folder_(std::move(folder)),
      tableFileName_(std::move(tableFileName)),
      recordPath_(RecordPathFor(folder_, tableFileName_)) {
  resolvedFolder_ = fileSystem_.ResolveLinks(folder_);
  // A record left by an interrupted change would be finished with this change's files.
  const std::vector<std::string> names = fileSystem_.ListFolder(folder_);
  if (std::ranges::any_of(
          names, [&](const std::string& name) { return IsRecordOf(name, tableFileName_); }))
    throw FileError("Changing", folder_ / tableFileName_, EBUSY,
                    "An interrupted change to " + (folder_ / tableFileName_).string() +
                        " must be finished first: open the table again");
}

FileTransaction::~FileTransaction() {
  Abort();
  CloseNewFiles();
}

File& FileTransaction::Replace(const std::filesystem::path& target) {
  RequireStaging();
  RequireTableFile(target);
  const std::filesystem::path resolved = fileSystem_.ResolveLinks(target);
  for (auto staged = replacements_.begin(); staged != replacements_.end(); ++staged) {
    if ((*staged)->target != resolved)
      continue;
    // The earlier contents go out of the folder now, so that the name is free for the new ones;
    // whoever makes the new contents from them still reads them through the open file. They are
    // renamed aside first: a removed file that is open may keep its name until it is closed.
    const std::filesystem::path retired =
        RetiredPathFor(resolved, static_cast<int>(retired_.size()) + 1);
    fileSystem_.Rename((*staged)->temporary, retired);
    fileSystem_.Remove(retired);
    retired_.push_back(std::move((*staged)->file));
    replacements_.erase(staged);
    break;
  }
  RequireNotStaged(resolved);
  FileStatus model = fileSystem_.Status(resolved);
  if (model.exists)
    RequireWritable(resolved, model);
  else  // a new companion is the table's: same owner, same permissions
    model = fileSystem_.Status(folder_ / tableFileName_);

  const std::filesystem::path temporary = TemporaryPathFor(resolved);
  std::unique_ptr<File> file;
  try {
    file = fileSystem_.Open(temporary, OpenMode::kCreateNew);
  } catch (const FileError& error) {
    if (error.ErrorNumber() == EACCES || error.ErrorNumber() == EPERM ||
        error.ErrorNumber() == EROFS)
      throw FileError(error.Operation(), error.Path(), error.ErrorNumber(),
                      "Cannot change " + resolved.string() + ": its folder does not allow " +
                          "creating files (" + error.what() + ")");
    throw Explained(error, resolved, kLeftUnchanged);
  }
  auto& staged = replacements_.emplace_back(std::make_unique<StagedReplacement>());
  staged->target = resolved;
  staged->temporary = temporary;
  staged->file = std::make_unique<StagedFile>(std::move(file), resolved);
  staged->file->TryLock(LockMode::kExclusive);  // a file just made: no one else holds it
  if (model.exists && model.isRegularFile)
    TakeOwnerAndMode(temporary, model);
  return *staged->file;
}

File* FileTransaction::StagedFor(const std::filesystem::path& target) {
  const std::filesystem::path resolved = fileSystem_.ResolveLinks(target);
  for (const auto& replacement : replacements_)
    if (replacement->target == resolved)
      return replacement->file.get();
  return nullptr;
}

void FileTransaction::Patch(File& file, std::uint64_t offset, std::span<const std::byte> bytes) {
  RequireStaging();
  if (bytes.empty() || bytes.size() > kMaxPatchSize)
    throw std::invalid_argument("A patch changes between 1 and 65536 bytes");
  RequireTableFile(file.Path());
  const std::filesystem::path resolved = fileSystem_.ResolveLinks(file.Path());
  for (const auto& replacement : replacements_)
    if (replacement->target == resolved)
      throw std::logic_error("Patching a file that is being replaced: " + resolved.string());
  for (const auto& removal : removals_)
    if (removal == resolved)
      throw std::logic_error("Patching a file that is being removed: " + resolved.string());
  RequireWritable(resolved, fileSystem_.Status(resolved));
  const std::uint64_t size = file.Size();
  if (offset > size || bytes.size() > size - offset)
    throw std::invalid_argument("A patch must lie within " + resolved.string());

  std::vector<std::byte> oldBytes(bytes.size());
  file.ReadAt(offset, oldBytes);
  patches_.push_back({&file, resolved, offset, std::move(oldBytes), {bytes.begin(), bytes.end()}});
}

void FileTransaction::Remove(const std::filesystem::path& target) {
  RequireStaging();
  RequireTableFile(target);
  const std::filesystem::path resolved = fileSystem_.ResolveLinks(target);
  const std::filesystem::path entry = resolvedFolder_ / target.filename();
  RequireNotStaged(resolved);
  const FileStatus status = fileSystem_.Status(resolved);
  if (status.exists) {
    RequireWritable(resolved, status);
    removals_.push_back(resolved);
  }
  if (entry != resolved)  // a symbolic link: it goes with the file it leads to
    removals_.push_back(entry);
}

void FileTransaction::Commit() {
  RequireStaging();
  stage_ = Stage::kCommitting;
  const std::size_t steps = replacements_.size() + patches_.size() + removals_.size();
  if (steps == 1 && patches_.empty())
    CommitAlone();
  else if (steps > 0)
    CommitWithRecord();
  stage_ = Stage::kCommitted;
  CloseNewFiles();
}

void FileTransaction::Abort() noexcept {
  if (stage_ != Stage::kStaging && stage_ != Stage::kCommitting)
    return;
  stage_ = Stage::kAborted;
  if (recordCreated_) {
    try {
      try {
        fileSystem_.Remove(recordPath_);
      } catch (const FileError& error) {
        if (error.ErrorNumber() != ENOENT)
          throw;
      }
      fileSystem_.SyncFolder(folder_);
    } catch (...) {
      // A whole record may still be on disk: its temporaries stay, for recovery to use.
      stage_ = Stage::kLeftForRecovery;
      CloseNewFiles();
      return;
    }
  }
  CloseNewFiles();
  for (const auto& replacement : replacements_) {
    try {
      fileSystem_.Remove(replacement->temporary);
    } catch (...) {
      // Left for the next recovery, which removes temporaries that no record names.
    }
  }
}

void FileTransaction::RequireStaging() const {
  if (stage_ != Stage::kStaging)
    throw std::logic_error("The file transaction is no longer staging a change");
}

void FileTransaction::RequireTableFile(const std::filesystem::path& target) const {
  // Recovery finds leftovers by the table's name, so a transaction changes no other file: files of
  // the table's name in its folder, or in the folder of the file the table leads to.
  // A table that leads to a file of another name has that file's companions, named after it.
  const std::filesystem::path targetFolder = fileSystem_.ResolveLinks(FolderOf(target));
  const std::filesystem::path resolvedTable = fileSystem_.ResolveLinks(folder_ / tableFileName_);
  const std::string name = target.filename().string();
  const bool ownName =
      IsTableFile(name, tableFileName_) &&
      (targetFolder == resolvedFolder_ || targetFolder == resolvedTable.parent_path());
  const bool targetsName = targetFolder == resolvedTable.parent_path() &&
                           IsTableFile(name, resolvedTable.filename().string());
  if (!ownName && !targetsName)
    throw std::invalid_argument(target.string() + " is not a file of the table " +
                                (folder_ / tableFileName_).string());
}

void FileTransaction::RequireNotStaged(const std::filesystem::path& resolvedTarget) const {
  bool staged = false;
  for (const auto& replacement : replacements_)
    staged = staged || replacement->target == resolvedTarget;
  for (const auto& patch : patches_)
    staged = staged || patch.target == resolvedTarget;
  for (const auto& removal : removals_)
    staged = staged || removal == resolvedTarget;
  if (staged)
    throw std::logic_error("A change to " + resolvedTarget.string() + " is already staged");
}

void FileTransaction::RequireWritable(const std::filesystem::path& resolvedTarget,
                                      const FileStatus& status) {
  if (!status.isRegularFile)
    throw FileError("Changing", resolvedTarget, EINVAL,
                    "Cannot change " + resolvedTarget.string() + ": it is not a file");
  if ((status.mode & 0222) == 0 || !fileSystem_.CanWrite(resolvedTarget))
    throw FileError("Changing", resolvedTarget, EACCES,
                    "Cannot change " + resolvedTarget.string() + ": the file is read-only");
}

void FileTransaction::TakeOwnerAndMode(const std::filesystem::path& temporary,
                                       const FileStatus& model) {
  // Only root may give a file away, and only to a group of one's own: take what is allowed.
  // The owner goes first, because changing it clears the set-id permission bits.
  const auto setOwner = [&](uid_t owner) {
    try {
      fileSystem_.SetOwner(temporary, owner, model.group);
      return true;
    } catch (const FileError& error) {
      if (error.ErrorNumber() != EPERM)
        throw;
      return false;
    }
  };
  if (!setOwner(model.owner))
    setOwner(static_cast<uid_t>(-1));
  fileSystem_.SetMode(temporary, model.mode);
}

std::filesystem::path FileTransaction::RecordedPath(const std::filesystem::path& resolved) const {
  // A file beside the record is named alone, so that the folder may move before recovery.
  return resolved.parent_path() == resolvedFolder_ ? resolved.filename() : resolved;
}

void FileTransaction::CommitAlone() {
  std::filesystem::path target;
  try {
    if (!replacements_.empty()) {
      StagedReplacement& replacement = *replacements_.front();
      target = replacement.target;
      replacement.file->Sync();
      fileSystem_.Rename(replacement.temporary, replacement.target);
    } else {
      target = removals_.front();
      fileSystem_.Remove(target);
    }
  } catch (const FileError& error) {
    Abort();
    throw Explained(error, target, kLeftUnchanged);
  } catch (...) {
    Abort();
    throw;
  }
  stage_ = Stage::kCommitted;
  fileSystem_.SyncFolder(target.parent_path());
}

void FileTransaction::CommitWithRecord() {
  const std::filesystem::path table = folder_ / tableFileName_;
  try {
    std::set<std::filesystem::path> folders;
    // Every file on its way to the disk at once, so that the disk takes them together and each
    // flush below waits only for what is left of its own.
    for (const auto& replacement : replacements_)
      replacement->file->FlushInBackground();
    for (const auto& replacement : replacements_) {
      replacement->file->Sync();
      folders.insert(replacement->temporary.parent_path());
    }
    for (const auto& folder : folders)
      fileSystem_.SyncFolder(folder);

    FileTransactionRecord record;
    for (const auto& replacement : replacements_)
      record.replacements.push_back(
          {RecordedPath(replacement->target), RecordedPath(replacement->temporary)});
    for (const auto& patch : patches_)
      record.patches.push_back(
          {RecordedPath(patch.target), patch.offset, patch.oldBytes, patch.newBytes});
    for (const auto& removal : removals_)
      record.removals.push_back({RecordedPath(removal)});
    const std::vector<std::byte> bytes = EncodeFileTransactionRecord(record);

    std::unique_ptr<File> recordFile = fileSystem_.Open(recordPath_, OpenMode::kCreateNew);
    recordCreated_ = true;
    recordFile->WriteAt(0, bytes);
    recordFile->Sync();
    recordFile.reset();
    fileSystem_.SyncFolder(folder_);
  } catch (const FileError& error) {
    Abort();
    if (stage_ == Stage::kLeftForRecovery)
      throw FileError(error.Operation(), error.Path(), error.ErrorNumber(),
                      "The change to " + table.string() + " was interrupted (" + error.what() +
                          "); it will be finished or undone when the table is next opened");
    throw Explained(error, table, "whose files are left unchanged");
  } catch (...) {
    Abort();
    throw;
  }

  stage_ = Stage::kCommitted;  // the commit point: from here on the change is made, not undone
  try {
    FinishWithRecord();
  } catch (const FileError& error) {
    stage_ = Stage::kLeftForRecovery;
    throw FileError(error.Operation(), error.Path(), error.ErrorNumber(),
                    "The change to " + table.string() + " could not be finished (" + error.what() +
                        "); it will be finished when the table is next opened");
  }
}

void FileTransaction::FinishWithRecord() {
  // The table file changes last of all that it relies on: a program that reads the folder without
  // locking it (and so without recovering it) sees the old table whole until the table's own
  // rename, and then a new table whose companions are new already. Removals come after, since
  // only the new table has done with what they remove.
  const std::filesystem::path table = fileSystem_.ResolveLinks(folder_ / tableFileName_);
  std::set<std::filesystem::path> folders;
  const StagedReplacement* tableReplacement = nullptr;
  for (const auto& replacement : replacements_) {
    if (replacement->target == table) {
      tableReplacement = replacement.get();
      continue;
    }
    fileSystem_.Rename(replacement->temporary, replacement->target);
    folders.insert(replacement->target.parent_path());
  }
  std::set<File*> patched;
  for (const StagedPatch& patch : patches_) {
    patch.file->WriteAt(patch.offset, patch.newBytes);
    patched.insert(patch.file);
  }
  for (File* file : patched)
    file->Sync();
  if (tableReplacement != nullptr) {
    fileSystem_.Rename(tableReplacement->temporary, tableReplacement->target);
    folders.insert(tableReplacement->target.parent_path());
  }
  for (const auto& removal : removals_) {
    try {
      fileSystem_.Remove(removal);
    } catch (const FileError& error) {
      if (error.ErrorNumber() != ENOENT)
        throw;
    }
    folders.insert(removal.parent_path());
  }
  for (const auto& folder : folders)
    fileSystem_.SyncFolder(folder);
  fileSystem_.Remove(recordPath_);
  fileSystem_.SyncFolder(folder_);
}

void FileTransaction::CloseNewFiles() noexcept {
  for (const auto& replacement : replacements_)
    replacement->file.reset();
  retired_.clear();
}

bool IsFileTransactionLeftover(std::string_view fileName) {
  const auto endsWith = [&](std::string_view suffix) {
    return fileName.size() > suffix.size() && fileName.ends_with(suffix);
  };
  return endsWith(kTemporarySuffix) || endsWith(kRecordSuffix) || endsWith(kIndexMarkerSuffix);
}

}  // namespace engine
