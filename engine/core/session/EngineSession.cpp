/*
 * Keeps the process-wide maps of handles, open files and loans, and the last failure.
 * RunEngineCall hands an entry point's body the session and records through Fail what the body
 * throws. A table is opened through HoldTable, which resolves its files, recovers an interrupted
 * change if asked, then has AcquireTableFile lock the file and LeadsTo confirm that the path still
 * names it. Lookups by path compare absolute, lexically normalised paths, so a path stored as a
 * key must be normalised in the same way.
 */
#include "core/session/EngineSession.h"

#include <cerrno>

#include "core/rebuild/TableChange.h"
#include "core/session/TableCursor.h"

namespace engine {

namespace {

// Separates a refusal to write, after which a read-only open is worth trying, from other failures
// such as ENOENT, which must reach the caller.
bool RefusesWriting(const FileError& error) {
  const int number = error.ErrorNumber();
  return number == EACCES || number == EPERM || number == EROFS;
}

}  // namespace

EngineSession& EngineSession::Instance() {
  static EngineSession session;
  return session;
}

EngineSession::EngineSession() : fileSystem_(&FileSystem::System()) {}

// Defined here because the header only declares TableCursor and TableChange, and destroying their
// unique_ptrs needs the complete types.
EngineSession::~EngineSession() = default;

std::uint32_t EngineSession::NextHandle() {
  // Cursors and databases draw from one series, so a handle of one kind never names the other.
  ++lastHandle_;
  // Zero is skipped on wrap-around: after 0xFFFFFFFF comes 1.
  if (lastHandle_ == 0)
    ++lastHandle_;
  return lastHandle_;
}

EngineDatabase EngineSession::ConnectDatabase(const std::filesystem::path& folder) {
  // Normalised as text only: with /data as the current folder, "a/../b" and "b" both become
  // /data/b and share one handle. Symbolic links are not followed.
  const std::filesystem::path key = std::filesystem::absolute(folder).lexically_normal();
  const auto known = databasesByFolder_.find(key);
  if (known != databasesByFolder_.end())
    return known->second;
  const auto database = static_cast<EngineDatabase>(NextHandle());
  // Both maps receive the pair and neither ever drops it, so a pointer from DatabaseFolder stays
  // valid as long as the session.
  databasesByFolder_.emplace(key, database);
  databaseFolders_.emplace(database, key);
  return database;
}

const std::filesystem::path* EngineSession::DatabaseFolder(EngineDatabase database) const {
  const auto found = databaseFolders_.find(database);
  return found == databaseFolders_.end() ? nullptr : &found->second;
}

EngineCursor EngineSession::AddCursor(std::unique_ptr<TableCursor> cursor) {
  const auto handle = static_cast<EngineCursor>(NextHandle());
  cursors_.emplace(handle, std::move(cursor));
  return handle;
}

TableCursor* EngineSession::FindCursor(EngineCursor cursor) const {
  const auto found = cursors_.find(cursor);
  return found == cursors_.end() ? nullptr : found->second.get();
}

std::unique_ptr<TableCursor> EngineSession::RemoveCursor(EngineCursor cursor) {
  const auto found = cursors_.find(cursor);
  if (found == cursors_.end())
    return nullptr;
  // Taken out before the erase, which would otherwise destroy the cursor together with its map
  // entry.
  std::unique_ptr<TableCursor> removed = std::move(found->second);
  cursors_.erase(found);
  return removed;
}

std::shared_ptr<OpenTableFile> EngineSession::AcquireTableFile(const std::filesystem::path& table,
                                                               bool exclusive) {
  // A second descriptor of a file that this process has open would share the process's record
  // locks, and closing it would drop them: open tables in this process are settled here instead.
  const std::filesystem::path key = std::filesystem::absolute(table).lexically_normal();
  const auto known = openFiles_.find(key);
  if (known != openFiles_.end()) {
    // The map holds weak references, so it does not keep a file open. An entry whose last holder
    // is gone stays until the same path is opened again, and is dropped below.
    if (std::shared_ptr<OpenTableFile> open = known->second.lock()) {
      // Only a shared request for a file held shared may reuse it; an exclusive wish on either
      // side is refused.
      if (exclusive || open->exclusive)
        throw EngineFailure(kTableLocked, "The table is already open in this program.",
                            {TableContext(table)});
      return open;
    }
    openFiles_.erase(known);
  }

  // Entered in openFiles_ only at the very end, so a throw or a failed check on the way leaves no
  // entry behind.
  auto open = std::make_shared<OpenTableFile>();
  open->exclusive = exclusive;
  // Root may write any file, so a file without a write bit is taken at its word.
  open->readOnly = (fileSystem_->Status(table).mode & 0222) == 0;
  if (!open->readOnly) {
    try {
      open->file = fileSystem_->Open(table, OpenMode::kReadWrite);
    } catch (const FileError& error) {
      // Mode bits alone do not settle it: access rights or a read-only mount can still refuse the
      // open. Only then is the read-only open below tried.
      if (!RefusesWriting(error))
        throw;
      open->readOnly = true;
    }
  }
  if (open->readOnly)
    open->file = fileSystem_->Open(table, OpenMode::kReadOnly);
  if (!open->file->TryLock(exclusive ? LockMode::kExclusive : LockMode::kShared))
    throw EngineFailure(kTableLocked,
                        exclusive ? "Another program has the table open."
                                  : "Another program has the table open for its exclusive use.",
                        {TableContext(table)});
  if (!LeadsTo(table, *open->file))
    return nullptr;
  openFiles_[key] = open;
  return open;
}

bool EngineSession::LeadsTo(const std::filesystem::path& table, File& file) {
  // Without an identity there is nothing to compare, so the file counts as the right one.
  const std::optional<FileIdentity> locked = file.Identity();
  if (!locked)
    return true;
  // A path that names nothing at the moment also counts as replaced, and HoldTable then looks the
  // name up afresh.
  const FileStatus named = fileSystem_->Status(table);
  return named.exists && named.identity == *locked;
}

HeldTableFile EngineSession::HoldTable(const std::filesystem::path& folder,
                                       std::string_view tableName, bool exclusive,
                                       TableRecovery recovery) {
  // Only a null from AcquireTableFile leads to another try, and there is no pause between tries.
  // Anything thrown, such as a lock held by another program, ends the loop at once.
  for (int tries = 0; tries < kTableOpenTries; ++tries) {
    TableFiles files = ResolveTableFiles(*fileSystem_, folder, tableName);
    // A change that a crash interrupted is finished or undone before anyone reads the table; its
    // files may then be others. A table this process has open is in no such state, and must not
    // be opened again to be recovered.
    if (recovery == TableRecovery::kRecover && !HasTableFileOpen(files.table) &&
        RecoverTable(*fileSystem_, folder, files.table.filename().string()) !=
            RecoveryOutcome::kNothingToDo)
      files = ResolveTableFiles(*fileSystem_, folder, tableName);
    // Empty when another program replaced the table between the open and the lock.
    if (std::shared_ptr<OpenTableFile> file = AcquireTableFile(files.table, exclusive))
      return {std::move(file), std::move(files)};
  }
  throw EngineFailure(kTableLocked,
                      "Another program replaced the table file each time it was opened: it is "
                      "being changed, so try again when that program has finished.",
                      {TableContext(folder / tableName)});
}

void EngineSession::KeepReplacedFile(std::unique_ptr<File> file) {
  if (file != nullptr)
    replacedFiles_.push_back(std::move(file));
}

bool EngineSession::HasTableFileOpen(const std::filesystem::path& table) const {
  // An entry can outlive its file, so finding the key is not enough: the weak reference must still
  // be live.
  const auto known = openFiles_.find(std::filesystem::absolute(table).lexically_normal());
  return known != openFiles_.end() && !known->second.expired();
}

const TableFiles* EngineSession::CursorFilesOf(const std::filesystem::path& table) const {
  const std::filesystem::path key = std::filesystem::absolute(table).lexically_normal();
  for (const auto& [handle, cursor] : cursors_) {
    if (std::filesystem::absolute(cursor->Files().table).lexically_normal() == key)
      return &cursor->Files();
  }
  return nullptr;
}

TableChange* EngineSession::ChangeOf(const std::filesystem::path& table) const {
  // AddChange stored its path normalised, so only the argument needs it here.
  const std::filesystem::path key = std::filesystem::absolute(table).lexically_normal();
  for (const auto& [handle, entry] : changes_)
    if (entry.table == key)
      return entry.change.get();
  return nullptr;
}

EngineTableChange EngineSession::AddChange(const std::filesystem::path& table,
                                           std::unique_ptr<TableChange> change) {
  const auto handle = static_cast<EngineTableChange>(NextHandle());
  changes_.emplace(
      handle, ChangeEntry{std::filesystem::absolute(table).lexically_normal(), std::move(change)});
  return handle;
}

TableChange* EngineSession::FindChange(EngineTableChange change) const {
  const auto found = changes_.find(change);
  return found == changes_.end() ? nullptr : found->second.change.get();
}

std::unique_ptr<TableChange> EngineSession::RemoveChange(EngineTableChange change) {
  const auto found = changes_.find(change);
  if (found == changes_.end())
    return nullptr;
  std::unique_ptr<TableChange> removed = std::move(found->second.change);
  changes_.erase(found);
  return removed;
}

std::uint32_t EngineSession::Lend(std::span<std::byte> block) {
  // Zero and references still on loan are passed over: from 0xFFFFFFFF, with loan 1 running, the
  // next reference is 2.
  do {
    ++lastLoan_;
  } while (lastLoan_ == 0 || loans_.count(lastLoan_) != 0);
  // Only the address range is kept, not the bytes, so the lender must call EndLoan before the
  // block goes away.
  loans_.emplace(lastLoan_, block);
  return lastLoan_;
}

void EngineSession::EndLoan(std::uint32_t reference) {
  loans_.erase(reference);
}

std::span<std::byte> EngineSession::Resolve(std::uint32_t reference, std::size_t bytes) const {
  const auto found = loans_.find(reference);
  // An unknown reference and a block that is too short give the same empty span: of 8 bytes lent,
  // asking for 12 yields nothing, asking for 4 yields the first 4.
  if (found == loans_.end() || found->second.size() < bytes)
    return {};
  return found->second.first(bytes);
}

EngineResult EngineSession::Fail(EngineResult code, std::vector<EngineErrorEntry> entries) {
  // Replaces the earlier failure completely. A call that succeeds does not clear it, so the kept
  // failure may be older than the last call.
  lastFailureCode_ = code;
  lastFailureEntries_ = std::move(entries);
  return code;
}

// Remembers the file system in use at construction, so nested scopes must end in reverse order for
// each to put back the right one.
ScopedFileSystem::ScopedFileSystem(FileSystem& files)
    : previous_(EngineSession::Instance().fileSystem_) {
  // A replaced file is closed through the file system that opened it, which is not this one.
  EngineSession::Instance().CloseReplacedFiles();
  EngineSession::Instance().fileSystem_ = &files;
}

ScopedFileSystem::~ScopedFileSystem() {
  // Must come before the switch back, while the file system that opened these files is still
  // installed.
  EngineSession::Instance().CloseReplacedFiles();
  EngineSession::Instance().fileSystem_ = previous_;
}

}  // namespace engine
