#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/rebuild/RestructureRequestView.h"
#include "core/session/DbfFailures.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "core/session/NameResolution.h"
#include "core/session/OpenTableFile.h"
#include "engine/EngineHandles.h"
#include "storage/FileSystem.h"

namespace engine {

class TableChange;
class TableCursor;

// Whether holding a table first finishes or undoes a change to it that a crash interrupted (an
// open, a restructure), or leaves the folder as it is (an analysis, which writes nothing).
enum class TableRecovery { kRecover, kLeaveAsFound };

// A table file held by this process, and the files found beside it for that very file.
struct HeldTableFile {
  std::shared_ptr<OpenTableFile> file;
  TableFiles files;
};

// The engine's one process-wide session: it stands for the engine library and is the engine's
// only global state. It holds whether the engine has started, the databases (folders) connected
// so far, which stay connected until the process ends, the open cursors, the table files open in
// this process, the live address loans, the last failure that CheckEngineResult reads, the file
// system in use and the restructure observer. Engine calls run on one thread.
class EngineSession {
 public:
  static EngineSession& Instance();
  ~EngineSession();

  bool Started() const { return started_; }
  void Start() { started_ = true; }

  FileSystem& Files() const { return *fileSystem_; }

  // The database handle of folder, connecting it on first use; it stays valid for good.
  EngineDatabase ConnectDatabase(const std::filesystem::path& folder);
  // The folder of a database; nullptr for a handle that names none.
  const std::filesystem::path* DatabaseFolder(EngineDatabase database) const;

  EngineCursor AddCursor(std::unique_ptr<TableCursor> cursor);
  TableCursor* FindCursor(EngineCursor cursor) const;  // nullptr when none
  // Forgets the cursor and hands it back to be closed.
  std::unique_ptr<TableCursor> RemoveCursor(EngineCursor cursor);

  // Finds tableName's files in folder and holds the table file the path names at the time of the
  // lock: resolve, recover an interrupted change when asked (never for a table this process has
  // open, whose change is its own), lock, and when another program replaced the file in between,
  // all of it again, kTableOpenTries times in all. The files returned are those found for the
  // file held. Throws as AcquireTableFile and ResolveTableFiles do, and EngineFailure
  // (kTableLocked) when every try found the table replaced.
  HeldTableFile HoldTable(const std::filesystem::path& folder, std::string_view tableName,
                          bool exclusive, TableRecovery recovery);
  static constexpr int kTableOpenTries = 5;

  // Whether a cursor or a rebuild of this process has the table file open. Nothing may then open
  // the file a second time to lock it: closing that descriptor would drop the process's locks.
  bool HasTableFileOpen(const std::filesystem::path& table) const;
  // The files of the table as a cursor of this process that has it open names them (from the
  // folder its open was given, as a user typed it); nullptr when no cursor has it open.
  const TableFiles* CursorFilesOf(const std::filesystem::path& table) const;

  // The change under way on a table file (as a cursor names it), or nullptr.
  TableChange* ChangeOf(const std::filesystem::path& table) const;
  EngineTableChange AddChange(const std::filesystem::path& table,
                              std::unique_ptr<TableChange> change);
  TableChange* FindChange(EngineTableChange change) const;  // nullptr when none
  // Forgets the change and hands it back to be ended; nullptr when the handle names none.
  std::unique_ptr<TableChange> RemoveChange(EngineTableChange change);

  // Table files that committed changes replaced, kept open until CloseReplacedFiles: closing the
  // last descriptor of a replaced file is when the file system frees its space, which on a large
  // table takes a while, and the caller has an outcome to tell first. They are apart from the
  // open tables: a later open of the table finds its new file.
  void KeepReplacedFile(std::unique_ptr<File> file);
  void CloseReplacedFiles() noexcept { replacedFiles_.clear(); }
  // The same, their last close left to the file system's own process where it can make it.
  void CloseReplacedFilesInBackground() noexcept {
    fileSystem_->CloseInBackground(std::move(replacedFiles_));
    replacedFiles_.clear();
  }

  std::uint32_t Lend(std::span<std::byte> block);
  void EndLoan(std::uint32_t reference);
  std::span<std::byte> Resolve(std::uint32_t reference, std::size_t bytes) const;

  // Keeps a failure for CheckEngineResult and returns its code.
  EngineResult Fail(EngineResult code, std::vector<EngineErrorEntry> entries);
  EngineResult LastFailureCode() const { return lastFailureCode_; }
  const std::vector<EngineErrorEntry>& LastFailureEntries() const { return lastFailureEntries_; }

  using RestructureObserver = std::function<void(const RestructureRequestView&)>;
  void SetRestructureObserver(RestructureObserver observer) { observer_ = std::move(observer); }
  const RestructureObserver& Observer() const { return observer_; }

 private:
  friend class ScopedFileSystem;
  EngineSession();

  // Opens a table file for a cursor and takes its lock: exclusive keeps out every other open, a
  // shared open keeps out exclusive ones, in this process and in any other that locks. A file
  // the file system will not let us write opens read-only. Throws EngineFailure (kTableLocked)
  // or FileError.
  //
  // A lock holds the file that was opened, and another program may have renamed a new table over
  // the path in between (a repair's commit): a repair of that stale copy would later be renamed
  // over the new table and lose what was written to it. So once locked, the file is checked to be
  // the one the path still leads to; when it is not, it is closed and nullptr returned, and
  // HoldTable finds the table's files afresh and tries again.
  std::shared_ptr<OpenTableFile> AcquireTableFile(const std::filesystem::path& table,
                                                  bool exclusive);

  // Whether the path still leads to the open file.
  bool LeadsTo(const std::filesystem::path& table, File& file);

  std::uint32_t NextHandle();

  bool started_ = false;
  FileSystem* fileSystem_;
  std::uint32_t lastHandle_ = 0;
  std::map<std::filesystem::path, EngineDatabase> databasesByFolder_;
  std::map<EngineDatabase, std::filesystem::path> databaseFolders_;
  // Before the cursors, so that the cursors, which may read a change's staged files, go first.
  struct ChangeEntry {
    std::filesystem::path table;
    std::unique_ptr<TableChange> change;
  };
  std::map<EngineTableChange, ChangeEntry> changes_;
  std::map<EngineCursor, std::unique_ptr<TableCursor>> cursors_;
  std::map<std::filesystem::path, std::weak_ptr<OpenTableFile>> openFiles_;
  std::vector<std::unique_ptr<File>> replacedFiles_;
  std::uint32_t lastLoan_ = 0;
  std::map<std::uint32_t, std::span<std::byte>> loans_;
  EngineResult lastFailureCode_ = 0;
  std::vector<EngineErrorEntry> lastFailureEntries_;
  RestructureObserver observer_;
};

// Puts another file system under the engine for its lifetime (tests: fault injection), then puts
// back the one before.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& files);
  ~ScopedFileSystem();

  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// Runs one engine entry point: refuses at once while the engine has not started, turns every
// failure the body throws into a result code with its entries kept in the session, and returns
// 0 when the body returns.
template <typename Body>
EngineResult RunEngineCall(Body&& body) {
  EngineSession& session = EngineSession::Instance();
  if (!session.Started())
    return session.Fail(kEngineNotStarted, {});
  try {
    body(session);
    return kResultOk;
  } catch (const EngineFailure& failure) {
    return session.Fail(failure.Code(), failure.Entries());
  } catch (const DbfFormatError& error) {
    const EngineFailure failure = TableFileFailure(error);
    return session.Fail(failure.Code(), failure.Entries());
  } catch (const FileError& error) {
    return session.Fail(ResultForFileError(error), {{ResultForFileError(error), error.what(), {}}});
  } catch (const std::bad_alloc&) {
    return session.Fail(kOutOfMemory, {});
  } catch (const std::exception& error) {
    return session.Fail(kInternalError, {{kInternalError, error.what(), {}}});
  }
}

}  // namespace engine
