#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/session/NameResolution.h"
#include "core/session/OpenTableFile.h"
#include "storage/FileSystem.h"
#include "storage/FileTransaction.h"

namespace engine {

// Several changes to one table that reach its files together, at Commit, or not at all: a
// restructure, the posts of a pass over the records, an index added. The table stays locked, in
// both lock families, from before the change begins until it ends, also while no cursor has it
// open. Every change made meanwhile is staged in one FileTransaction: the table's own files are not
// written until Commit, which flushes what was staged once and moves it into place in one step
// that a crash cannot split. Ending without Commit, or a crash at any instant before the commit
// point, leaves every file as it was, and the next open removes what was staged.
//
// While the change is under way the engine sees the table's files through Files(): a file system in
// which each of the table's files reads as the change has it so far. Opening one of them for
// writing stages a copy first, so nothing reaches the table's own files before Commit.
class TableChange {
 public:
  // held is the table file, open and locked exclusively, from the cursor that begins the change;
  // the change keeps it so until it ends.
  TableChange(FileSystem& fileSystem, std::filesystem::path folder, TableFiles files,
              std::shared_ptr<OpenTableFile> held);
  ~TableChange();

  TableChange(const TableChange&) = delete;
  TableChange& operator=(const TableChange&) = delete;

  // The table's files as the change has them: staged where a step replaced them.
  FileSystem& Files();
  // The names of the table's files, a production index staged by the change among them.
  TableFiles Names();
  const std::filesystem::path& Folder() const { return folder_; }
  const std::filesystem::path& TableName() const { return files_.table; }
  bool ReadOnly() const { return held_->readOnly; }
  FileTransaction& Transaction() { return transaction_; }

  // The table file for a cursor opened during the change, which must open it exclusively and be
  // the only one: its staged contents when a step has replaced it (or when the cursor may write,
  // a staged copy), else the held file for reading. The change counts the cursor as open while the
  // result lives.
  std::shared_ptr<OpenTableFile> OpenForCursor(bool exclusive);
  bool CursorOpen() const { return !cursor_.expired(); }

  // A step failed partway: the change can only be rolled back.
  void MarkBroken() { broken_ = true; }
  bool Broken() const { return broken_; }

  // Makes every staged change durable and moves it into place (FileTransaction::Commit).
  void Commit();
  // Removes what was staged; the table's files stay as they were.
  void Rollback() noexcept;
  // After Commit: the table file the change held, which the commit has replaced, with its locks;
  // nullptr when the commit let go of it already.
  std::unique_ptr<File> TakeReplacedFile();

 private:
  class StagedView;

  FileSystem& fileSystem_;
  std::filesystem::path folder_;
  TableFiles files_;
  std::shared_ptr<OpenTableFile> held_;
  FileTransaction transaction_;
  std::unique_ptr<StagedView> view_;
  std::weak_ptr<OpenTableFile> cursor_;
  bool broken_ = false;
};

}  // namespace engine
