#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/indexes/TagUpkeep.h"
#include "core/session/NameResolution.h"
#include "dbf/DbfHeader.h"
#include "dbf/RecordWindow.h"
#include "engine/EngineErrors.h"
#include "engine/EngineHandles.h"

namespace engine {

class FileSystem;
class ProductionIndexUpkeep;
struct OpenTableFile;

// One open table as the engine holds it behind a cursor handle: its file and lock, its checked
// header, the position in stored order, the record being edited, and, while it is open
// exclusively, its production index, which every post keeps up to date (an index left behind by a
// crash is rebuilt from the records first). Records are read from a RecordWindow without a copy
// per record; an edit works on a copy that a post writes back. Every failure is an EngineFailure
// or a FileError; nothing here reads outside the file's bounds.
class TableCursor {
 public:
  // A cursor on files.table, in database's folder, which file holds open (and locked exclusively
  // when exclusive): the header is read and checked, and the production index attached.
  TableCursor(FileSystem& fileSystem, std::shared_ptr<OpenTableFile> file, EngineDatabase database,
              TableFiles files, bool exclusive);
  ~TableCursor();

  TableCursor(const TableCursor&) = delete;
  TableCursor& operator=(const TableCursor&) = delete;

  EngineDatabase Database() const { return database_; }
  const TableFiles& Files() const { return files_; }
  const DbfHeader& Header() const { return header_; }
  const std::vector<DbfField>& Fields() const { return header_.fields; }
  // "DBASE" or "FOXPRO".
  std::string_view TypeName() const;
  bool ReadOnly() const;
  bool Exclusive() const { return exclusive_; }

  std::uint32_t TranslationMode() const { return translationMode_; }
  void SetTranslationMode(std::uint32_t mode);

  void MoveFirst();
  void MoveNext();
  bool AtEnd() const { return position_ >= header_.recordCount; }
  std::uint32_t RecordNumber() const { return position_ + 1; }  // 1-based

  // The current record: the edit copy while editing, else the record in the file.
  std::span<const std::byte> Record() {
    if (editing_)
      return editBuffer_;
    if (AtEnd())
      RefuseNoCurrentRecord();
    return window_.Record(position_);
  }

  // The current record when it is at hand without reading the file, else empty; it cannot fail,
  // so the per-record paths of the table component take it before the engine call.
  std::span<const std::byte> RecordAtHand() {
    if (editing_)
      return editBuffer_;
    return AtEnd() ? std::span<const std::byte>() : window_.RecordInWindow(position_);
  }
  // Moves to the next record when that needs no post and no read, and says whether it did.
  bool StepWithinWindow() {
    if (editing_ || AtEnd() || window_.RecordInWindow(position_ + 1).empty())
      return false;
    ++position_;
    return true;
  }

  bool Editing() const { return editing_; }
  void BeginEdit();
  // BeginEdit when it cannot fail, says whether it did: the table takes changes and the record is
  // in the window. Like StepWithinWindow, it spares the per-record paths the engine call.
  bool BeginEditWithinWindow() {
    if (editing_)
      return true;
    const std::span<const std::byte> stored = window_.RecordInWindow(position_);
    if (stored.empty() || changeRefusal_.code != 0 || indexRefusal_.code != 0)
      return false;
    std::copy(stored.begin(), stored.end(), editBuffer_.begin());
    editing_ = true;
    return true;
  }
  // The copy of the current record that the edit changes; only while editing.
  std::span<std::byte> EditBuffer() { return editBuffer_; }
  // Writes the edited record to the file, where it is at once; the cursor stays on it. Does
  // nothing when no edit is pending.
  void Post();
  // Post when nothing can refuse or fail, says whether it did: no index upkeep has to check
  // the change, and an earlier post has mapped the record's window for writing and dated the
  // header.
  bool PostWithinWindow() {
    if (!editing_)
      return true;
    const std::span<std::byte> target = window_.WritableRecord(position_);
    if (target.empty() || !changed_ || !tagUpkeep_.empty())
      return false;
    std::copy(editBuffer_.begin(), editBuffer_.end(), target.begin());
    editing_ = false;
    return true;
  }
  void CancelEdit() { editing_ = false; }
  // Ends the cursor's use of the table: drops a pending edit and flushes what was posted, then
  // the production index, whose mark of being behind then goes.
  void Close();

  // The seam for index maintenance: the upkeep of every tag sees every post before it is written.
  void AddTagUpkeep(std::unique_ptr<TagUpkeep> upkeep);
  // Lets changes through once every index the table arrived with has its upkeep.
  void MarkIndexesMaintained() { indexRefusal_ = {}; }

  // The table file as this cursor holds it: open, and locked as the cursor was opened.
  const std::shared_ptr<OpenTableFile>& OpenFile() const { return file_; }
  // From now on every change through this cursor is refused with code and text (a change that
  // is staged elsewhere must not be bypassed).
  void RefuseChanges(EngineResult code, std::string text);

  // The tags of the table's production index, and whether one is its primary index (0 and false
  // when it has none, or one the engine cannot read).
  std::size_t IndexCount() const { return indexCount_; }
  bool HasPrimaryIndex() const { return hasPrimaryIndex_; }

 private:
  struct Refusal {
    EngineResult code = 0;
    std::string text;
  };

  void AttachIndexes(FileSystem& fileSystem);
  void CountTags(FileSystem& fileSystem);
  void CheckChangesAllowed() const;
  void PostPending();
  [[noreturn]] void RefuseNoCurrentRecord() const;

  EngineDatabase database_;
  TableFiles files_;
  bool exclusive_;
  std::shared_ptr<OpenTableFile> file_;
  DbfHeader header_;
  Refusal changeRefusal_;  // the file or its format allows no change
  Refusal indexRefusal_;   // an index the table arrived with has no upkeep
  RecordWindow window_;
  std::uint32_t position_ = 0;
  bool editing_ = false;
  std::vector<std::byte> editBuffer_;
  bool changed_ = false;
  std::uint32_t translationMode_ = 0;
  std::size_t indexCount_ = 0;
  bool hasPrimaryIndex_ = false;
  std::unique_ptr<ProductionIndexUpkeep>
      indexes_;  // the production index, kept while the table is open
  std::vector<std::unique_ptr<TagUpkeep>> tagUpkeep_;  // they use indexes_
};

}  // namespace engine
