// Recovery of a change that a crash interrupted. The on-disk states it meets, and why each one
// leads to the old or the new files, are set out at the top of FileTransaction.cpp.

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "common/AsciiText.h"
#include "storage/FileTransaction.h"
#include "storage/FileTransactionFiles.h"
#include "storage/FileTransactionRecord.h"

namespace engine {

namespace {

// A record is a few paths and header patches; anything much larger is not one of ours.
constexpr std::uint64_t kLargestRecord = 16 * 1024 * 1024;

// What an interrupted change left beside a table.
struct Leftovers {
  std::vector<std::filesystem::path> records;
  std::vector<std::filesystem::path> temporaries;
  std::optional<std::string> tableEntry;  // the table file's name as the folder spells it
  std::optional<std::filesystem::path> resolvedFolder;  // known once a table file is found
  // Where the table's files that are symbolic links lead.
  std::set<std::filesystem::path> linkedFiles;

  bool Empty() const { return records.empty() && temporaries.empty(); }
};

Leftovers FindLeftovers(FileSystem& fileSystem, const std::filesystem::path& folder,
                        std::string_view tableFileName) {
  Leftovers found;
  std::optional<std::filesystem::path>& resolvedFolder = found.resolvedFolder;
  for (const std::string& name : fileSystem.ListFolder(folder)) {
    if (IsRecordOf(name, tableFileName)) {
      found.records.push_back(folder / name);
    } else if (IsTemporaryOf(name, tableFileName)) {
      found.temporaries.push_back(folder / name);
    } else if (IsTableFile(name, tableFileName)) {
      if (name == tableFileName || (!found.tableEntry && EqualIgnoringCase(name, tableFileName)))
        found.tableEntry = name;
      // A table file that is a symbolic link has its staged contents beside the file it leads to.
      if (!resolvedFolder)
        resolvedFolder = fileSystem.ResolveLinks(folder);
      const std::filesystem::path resolved = fileSystem.ResolveLinks(folder / name);
      if (resolved != *resolvedFolder / name) {
        found.linkedFiles.insert(resolved);
        const std::filesystem::path temporary = TemporaryPathFor(resolved);
        if (fileSystem.Status(temporary).exists)
          found.temporaries.push_back(temporary);
      }
    }
  }
  // A table file that leads into another folder has its new companions made there, under the
  // table's name: they and their staged contents are the table's too.
  if (found.tableEntry) {
    const std::filesystem::path target = fileSystem.ResolveLinks(folder / *found.tableEntry);
    const std::filesystem::path home = target.parent_path();
    // ... and under the name of the file it leads to, which are that file's companions.
    const std::string targetName = target.filename().string();
    const auto isTableFile = [&](std::string_view name) {
      return IsTableFile(name, tableFileName) || IsTableFile(name, targetName);
    };
    const auto isTemporary = [&](std::string_view name) {
      return IsTemporaryOf(name, tableFileName) || IsTemporaryOf(name, targetName);
    };
    if (home != *resolvedFolder || targetName != *found.tableEntry) {
      for (const std::string& name : fileSystem.ListFolder(home)) {
        if (isTemporary(name)) {
          const std::filesystem::path temporary = home / name;
          if (std::find(found.temporaries.begin(), found.temporaries.end(), temporary) ==
              found.temporaries.end())
            found.temporaries.push_back(temporary);
          found.linkedFiles.insert(home / name.substr(0, name.size() - kTemporarySuffix.size()));
        } else if (isTableFile(name)) {
          found.linkedFiles.insert(home / name);
        }
      }
    }
  }
  return found;
}

// The table file, open so that it can be locked: for writing where that is allowed, because a
// record lock for writing keeps out readers too.
std::unique_ptr<File> OpenToLock(FileSystem& fileSystem, const std::filesystem::path& path) {
  try {
    return fileSystem.Open(path, OpenMode::kReadWrite);
  } catch (const FileError& error) {
    if (error.ErrorNumber() != EACCES && error.ErrorNumber() != EPERM &&
        error.ErrorNumber() != EROFS)
      throw;
  }
  return fileSystem.Open(path, OpenMode::kReadOnly);
}

std::optional<FileTransactionRecord> ReadRecord(FileSystem& fileSystem,
                                                const std::filesystem::path& path) {
  std::unique_ptr<File> file = fileSystem.Open(path, OpenMode::kReadOnly);
  const std::uint64_t size = file->Size();
  if (size > kLargestRecord)
    return std::nullopt;
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  file->ReadAt(0, bytes);
  return DecodeFileTransactionRecord(bytes);
}

// False when there was nothing to remove.
bool RemoveIfPresent(FileSystem& fileSystem, const std::filesystem::path& path) {
  try {
    fileSystem.Remove(path);
    return true;
  } catch (const FileError& error) {
    if (error.ErrorNumber() != ENOENT)
      throw;
    return false;
  }
}

// Whether path, as a record names it, is one of the table's files: a file of the table beside the
// record, named alone, or a file that one of them, a symbolic link, leads to (named alone when it
// lies in the same folder).
bool IsRecordedTableFile(const std::filesystem::path& path, std::string_view tableFileName,
                         const Leftovers& found) {
  if (path.is_absolute())
    return found.linkedFiles.contains(path);
  if (path.has_parent_path())
    return false;
  return IsTableFile(path.string(), tableFileName) ||
         (found.resolvedFolder && found.linkedFiles.contains(*found.resolvedFolder / path));
}

// Whether every step of record changes only the table's own files, as every record a commit
// writes does. A record is a file in a folder that anyone may have filled, and recovery runs on
// opening a table: one that names any other file is not acted on, so that it cannot rename,
// patch or remove files elsewhere. A removal may name a linked file that is gone: the crash came
// after that step, and the link no longer leads there; RollForward passes over it.
bool ChangesOnlyTableFiles(FileSystem& fileSystem, const FileTransactionRecord& record,
                           std::string_view tableFileName, const Leftovers& found) {
  const auto isTableFile = [&](const std::filesystem::path& path) {
    return IsRecordedTableFile(path, tableFileName, found);
  };
  for (const auto& replacement : record.replacements) {
    if (!isTableFile(replacement.target) ||
        replacement.temporary != TemporaryPathFor(replacement.target))
      return false;
  }
  for (const auto& patch : record.patches) {
    if (!isTableFile(patch.target))
      return false;
  }
  for (const auto& removal : record.removals) {
    if (!isTableFile(removal.target) &&
        !(removal.target.is_absolute() && !fileSystem.Status(removal.target).exists))
      return false;
  }
  return true;
}

// Does every step of a committed change again; each is done already or does what the commit
// would have done.
void RollForward(FileSystem& fileSystem, const std::filesystem::path& folder,
                 std::string_view tableFileName, const Leftovers& found,
                 const FileTransactionRecord& record,
                 std::set<std::filesystem::path>& changedFolders) {
  const auto locate = [&](const std::filesystem::path& path) {
    return path.is_absolute() ? path : folder / path;
  };
  for (const auto& replacement : record.replacements) {
    const std::filesystem::path temporary = locate(replacement.temporary);
    const std::filesystem::path target = locate(replacement.target);
    if (fileSystem.Status(temporary).exists) {  // else renamed before the crash
      fileSystem.Rename(temporary, target);
      changedFolders.insert(target.parent_path());
    }
  }
  std::map<std::filesystem::path, std::unique_ptr<File>> patched;
  for (const auto& patch : record.patches) {
    std::unique_ptr<File>& file = patched[locate(patch.target)];
    if (file == nullptr)
      file = fileSystem.Open(locate(patch.target), OpenMode::kReadWrite);
    file->WriteAt(patch.offset, patch.newBytes);
  }
  for (const auto& [path, file] : patched)
    file->Sync();
  for (const auto& removal : record.removals) {
    if (IsRecordedTableFile(removal.target, tableFileName, found) &&
        RemoveIfPresent(fileSystem, locate(removal.target)))
      changedFolders.insert(locate(removal.target).parent_path());
  }
}

}  // namespace

RecoveryOutcome PendingRecovery(FileSystem& fileSystem, const std::filesystem::path& folder,
                                std::string_view tableFileName) {
  const Leftovers found = FindLeftovers(fileSystem, folder, tableFileName);
  if (found.Empty())
    return RecoveryOutcome::kNothingToDo;
  // The same judgement as RecoverTable's, made without the lock: a holder of the table may be in
  // the middle of a change, which this then reports as interrupted.
  for (const auto& recordPath : found.records) {
    const std::optional<FileTransactionRecord> record = ReadRecord(fileSystem, recordPath);
    if (record && ChangesOnlyTableFiles(fileSystem, *record, tableFileName, found))
      return RecoveryOutcome::kRolledForward;
  }
  return RecoveryOutcome::kRolledBack;
}

RecoveryOutcome RecoverTable(FileSystem& fileSystem, const std::filesystem::path& folder,
                             std::string_view tableFileName) {
  Leftovers found = FindLeftovers(fileSystem, folder, tableFileName);
  if (found.Empty())
    return RecoveryOutcome::kNothingToDo;

  // A holder of the table may be in the middle of a change: its files are not leftovers.
  std::unique_ptr<File> table;
  if (found.tableEntry) {
    table = OpenToLock(fileSystem, folder / *found.tableEntry);
    if (!table->TryLock(LockMode::kExclusive))
      return RecoveryOutcome::kTableInUse;
    found = FindLeftovers(fileSystem, folder, tableFileName);
    if (found.Empty())
      return RecoveryOutcome::kNothingToDo;
  }

  RecoveryOutcome outcome = RecoveryOutcome::kRolledBack;
  std::set<std::filesystem::path> changedFolders;
  for (const auto& recordPath : found.records) {
    const std::optional<FileTransactionRecord> record = ReadRecord(fileSystem, recordPath);
    if (record && ChangesOnlyTableFiles(fileSystem, *record, tableFileName, found)) {
      RollForward(fileSystem, folder, tableFileName, found, *record, changedFolders);
      outcome = RecoveryOutcome::kRolledForward;
    }
  }
  // Whatever staged file is still there belongs to no committed change.
  for (const auto& temporary : found.temporaries)
    if (RemoveIfPresent(fileSystem, temporary))
      changedFolders.insert(temporary.parent_path());
  for (const auto& changed : changedFolders)
    fileSystem.SyncFolder(changed);
  // The record goes last, once what it describes is durable.
  if (!found.records.empty()) {
    for (const auto& recordPath : found.records)
      RemoveIfPresent(fileSystem, recordPath);
    fileSystem.SyncFolder(folder);
  }
  return outcome;
}

}  // namespace engine
