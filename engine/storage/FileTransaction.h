#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/FileSystem.h"

namespace engine {

// A change to the files of one table (the table file, its .mdx, its .dbt) that reaches the disk
// all at once: after a crash at any instant, the next RecoverTable leaves every file wholly as it
// was or wholly as the change makes it.
//
// The caller stages the change, then commits it:
//   - Replace gives an empty file, created beside the target, for the target's new contents;
//   - Patch overwrites a few bytes of a file in place (a header flag of a table that must not
//     be copied);
//   - Remove deletes a file.
// Targets are the table's own files: "<stem>.<extension>" in the table's folder, matched without
// regard to letter case. A target that is a symbolic link is changed at the file it resolves to,
// and the link stays. A replaced file keeps its permission bits, and its owner and group where
// the process may set them; a new file takes the table file's. A read-only target is refused
// before anything is written.
//
// Commit flushes everything it writes. Nothing reaches a target before Commit; Abort, or
// destroying an uncommitted transaction, removes what was staged and leaves every target as it
// was. A failure of Commit before its commit point aborts; one after it leaves the change to
// RecoverTable, and the error says so.
//
// The caller holds the table open and locked (exclusive) for the whole transaction, and reopens
// it only after the transaction is destroyed: a replaced file is a new file, and the transaction
// holds the lock on each new file until then, so that no one else's recovery steps in while a
// commit is under way. Errors are FileError, with a message a user can act on.
class FileTransaction {
 public:
  // folder and tableFileName name the table, as the engine opens it ("zip.dbf").
  FileTransaction(FileSystem& fileSystem, std::filesystem::path folder, std::string tableFileName);
  ~FileTransaction();

  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;

  // An empty file, open for reading and writing, that becomes target at Commit. target need not
  // exist. The file stays valid until Commit or Abort. A target staged already is staged afresh:
  // the file given before loses its name at once but stays open and readable until Commit or
  // Abort, so that the new contents can be made from it; a failure on the way leaves the
  // transaction fit only to be aborted.
  File& Replace(const std::filesystem::path& target);

  // The file staged for target so far, or nullptr when target is not being replaced.
  File* StagedFor(const std::filesystem::path& target);

  // Writes bytes at offset of file (open for writing, and kept open by the caller until Commit
  // returns) at Commit. The bytes must lie within the file and be a few: at most 64 KiB.
  void Patch(File& file, std::uint64_t offset, std::span<const std::byte> bytes);

  // Deletes target at Commit; nothing to do when it does not exist.
  void Remove(const std::filesystem::path& target);

  // Makes the staged change durable: on return every target is changed and flushed.
  void Commit();

  // Removes what was staged; no target changes. Does nothing after Commit.
  void Abort() noexcept;

  // Whether a Commit that failed got past its commit point: the change is made, and RecoverTable
  // finishes it.
  bool LeftForRecovery() const { return stage_ == Stage::kLeftForRecovery; }

 private:
  enum class Stage {
    kStaging,
    kCommitting,
    kCommitted,
    kAborted,
    kLeftForRecovery,  // past the commit point, but not finished
  };
  struct StagedReplacement;
  struct StagedPatch {
    File* file;
    std::filesystem::path target;  // resolved
    std::uint64_t offset;
    std::vector<std::byte> oldBytes;
    std::vector<std::byte> newBytes;
  };

  void RequireStaging() const;
  void RequireTableFile(const std::filesystem::path& target) const;
  void RequireNotStaged(const std::filesystem::path& resolvedTarget) const;
  void RequireWritable(const std::filesystem::path& resolvedTarget, const FileStatus& status);
  void TakeOwnerAndMode(const std::filesystem::path& temporary, const FileStatus& model);
  std::filesystem::path RecordedPath(const std::filesystem::path& resolved) const;
  void CommitAlone();
  void CommitWithRecord();
  void FinishWithRecord();
  void CloseNewFiles() noexcept;

  FileSystem& fileSystem_;
  std::filesystem::path folder_;
  std::filesystem::path resolvedFolder_;
  std::string tableFileName_;
  std::filesystem::path recordPath_;
  Stage stage_ = Stage::kStaging;
  bool recordCreated_ = false;
  std::vector<std::unique_ptr<StagedReplacement>> replacements_;
  std::vector<std::unique_ptr<File>> retired_;  // staged afresh since: nameless, still readable
  std::vector<StagedPatch> patches_;
  std::vector<std::filesystem::path> removals_;  // resolved
};

// What RecoverTable found and did.
enum class RecoveryOutcome {
  kNothingToDo,    // no recovery record and no leftovers
  kRolledBack,     // a change that had not reached its commit point: leftovers removed
  kRolledForward,  // a committed change, finished from its recovery record
  kTableInUse,     // leftovers, but another holder has the table locked: left to it
};

// What RecoverTable would do now, found without doing it: nothing is written and nothing locked.
// kRolledBack and kRolledForward say what the next recovery will do; kTableInUse is not given.
RecoveryOutcome PendingRecovery(FileSystem& fileSystem, const std::filesystem::path& folder,
                                std::string_view tableFileName);

// Finishes or undoes a change to the table's files that a crash interrupted, and removes its
// leftovers. The engine calls it before it opens a table; when there is nothing to do it costs a
// folder listing and a look at where each of the table's files leads. It takes the table's lock
// while it works, and leaves a table that someone holds alone. Errors are FileError; the files are
// then as they were, or further along the same change, and the next call goes on from there.
RecoveryOutcome RecoverTable(FileSystem& fileSystem, const std::filesystem::path& folder,
                             std::string_view tableFileName);

// Whether fileName is one that a change to a table leaves while it works (a staged file, a
// recovery record, the mark of an index behind its table), which a folder listing shown to a user
// may leave out.
bool IsFileTransactionLeftover(std::string_view fileName);

}  // namespace engine
