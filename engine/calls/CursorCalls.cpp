#include "calls/CursorCalls.h"

#include "common/Utf8Path.h"
#include "core/indexes/DeletionFlags.h"
#include "core/indexes/TableTags.h"
#include "core/rebuild/TableChange.h"
#include "core/session/EngineSession.h"
#include "core/session/NameResolution.h"
#include "core/session/TableCursor.h"
#include "storage/FileTransaction.h"

namespace engine {

namespace {

// Runs body on the cursor's current record, naming the record in any failure; past the last
// record there is none to name.
template <typename Body>
void AtCurrentRecord(TableCursor& cursor, Body&& body) {
  // The record at hand needs no read, which could fail in its turn.
  const auto current = [&] {
    return RecordContext(cursor.RecordNumber(), IsDeletedRecord(cursor.RecordAtHand()));
  };
  try {
    body();
  } catch (EngineFailure& failure) {
    if (!cursor.AtEnd())
      failure.AddContext(current());
    throw;
  } catch (const FileError& error) {
    std::vector<std::string> context{TableContext(cursor.Files().table)};
    if (!cursor.AtEnd())
      context.push_back(current());
    throw EngineFailure(ResultForFileError(error), error.what(), std::move(context));
  }
}

}  // namespace

EngineResult OpenCursor(std::string_view folder, std::string_view tableName, bool exclusive,
                        EngineCursor& cursor) {
  cursor = EngineCursor::None;
  EngineSession::Instance().Start();
  return RunEngineCall([&](EngineSession& session) {
    const std::filesystem::path folderPath = folder.empty() ? "." : PathFromUtf8(folder);
    const EngineDatabase database = session.ConnectDatabase(folderPath);
    // A change of this process under way on the table: the table as the change has it so far,
    // read and written through the change's files.
    const TableFiles named = ResolveTableFiles(session.Files(), folderPath, tableName);
    if (TableChange* change = session.ChangeOf(named.table)) {
      std::shared_ptr<OpenTableFile> file = change->OpenForCursor(exclusive);
      cursor = session.AddCursor(std::make_unique<TableCursor>(
          change->Files(), std::move(file), database, change->Names(), exclusive));
      return;
    }
    HeldTableFile held =
        session.HoldTable(folderPath, tableName, exclusive, TableRecovery::kRecover);
    cursor = session.AddCursor(std::make_unique<TableCursor>(
        session.Files(), std::move(held.file), database, std::move(held.files), exclusive));
  });
}

EngineResult CloseCursor(EngineCursor cursor) {
  return RunEngineCall([&](EngineSession& session) {
    const std::unique_ptr<TableCursor> closing = session.RemoveCursor(cursor);
    if (!closing)
      throw EngineFailure(kInvalidHandle, "The cursor is not open.");
    closing->Close();
  });
}

}  // namespace engine

EngineResult BeginTableChange(EngineCursor cursor, EngineTableChange& change) {
  using namespace engine;
  change = EngineTableChange::None;
  return RunEngineCall([&](EngineSession& session) {
    TableCursor* table = session.FindCursor(cursor);
    if (table == nullptr)
      throw EngineFailure(kInvalidHandle, "The cursor handle does not name an open table.");
    if (!table->Exclusive())
      throw EngineFailure(kNotSupported,
                          "A table is changed as one unit only while it is open for exclusive use.",
                          {TableContext(table->Files().table)});
    if (session.ChangeOf(table->Files().table) != nullptr)
      throw EngineFailure(kTableLocked, "The table is being changed already.",
                          {TableContext(table->Files().table)});
    const std::filesystem::path& path = table->Files().table;
    auto unit = std::make_unique<TableChange>(session.Files(), path.parent_path(), table->Files(),
                                              table->OpenFile());
    table->RefuseChanges(kTableLocked,
                         "The table is being changed as one unit: its changes go through a cursor "
                         "opened after the change began.");
    change = session.AddChange(path, std::move(unit));
  });
}

namespace {

// Ends a change, which needs every cursor on its table closed: a cursor may be reading what the
// change staged.
std::unique_ptr<engine::TableChange> EndTableChange(engine::EngineSession& session,
                                                    EngineTableChange change) {
  using namespace engine;
  const TableChange* found = session.FindChange(change);
  if (found == nullptr)
    throw EngineFailure(kInvalidHandle, "The handle does not name a table change under way.");
  if (found->CursorOpen())
    throw EngineFailure(kTableLocked, "The table must be closed before its change ends.",
                        {TableContext(found->TableName())});
  return session.RemoveChange(change);
}

}  // namespace

EngineResult CommitTableChange(EngineTableChange change) {
  return engine::RunEngineCall([&](engine::EngineSession& session) {
    const std::unique_ptr<engine::TableChange> ending = EndTableChange(session, change);
    if (ending->Broken())
      throw engine::EngineFailure(engine::kInvalidParameter,
                                  "A step of the table's change failed, so the change cannot be "
                                  "committed; the table is left as it was.",
                                  {engine::TableContext(ending->TableName())});
    ending->Commit();
#ifndef _WIN32
    // Here the replaced table is freed at its last close; Windows' fallback rename leaves the
    // holder on the new file instead, which must not stay held.
    session.KeepReplacedFile(ending->TakeReplacedFile());
#endif
  });
}

EngineResult CloseReplacedTableFiles() {
  return engine::RunEngineCall(
      [](engine::EngineSession& session) { session.CloseReplacedFiles(); });
}

EngineResult CloseReplacedTableFilesInBackground() {
  return engine::RunEngineCall(
      [](engine::EngineSession& session) { session.CloseReplacedFilesInBackground(); });
}

EngineResult RollbackTableChange(EngineTableChange change) {
  return engine::RunEngineCall(
      [&](engine::EngineSession& session) { EndTableChange(session, change)->Rollback(); });
}

namespace engine {

TableCursor* CursorObject(EngineCursor cursor) {
  return EngineSession::Instance().FindCursor(cursor);
}

EngineResult CursorMoveFirst(TableCursor& cursor) {
  return RunEngineCall(
      [&](EngineSession&) { AtCurrentRecord(cursor, [&] { cursor.MoveFirst(); }); });
}

EngineResult CursorMoveNext(TableCursor& cursor) {
  return RunEngineCall(
      [&](EngineSession&) { AtCurrentRecord(cursor, [&] { cursor.MoveNext(); }); });
}

EngineResult CursorRecord(TableCursor& cursor, std::span<const std::byte>& record) {
  return RunEngineCall(
      [&](EngineSession&) { AtCurrentRecord(cursor, [&] { record = cursor.Record(); }); });
}

EngineResult CursorBeginEdit(TableCursor& cursor) {
  return RunEngineCall(
      [&](EngineSession&) { AtCurrentRecord(cursor, [&] { cursor.BeginEdit(); }); });
}

EngineResult CursorPost(TableCursor& cursor) {
  return RunEngineCall([&](EngineSession&) { AtCurrentRecord(cursor, [&] { cursor.Post(); }); });
}

}  // namespace engine
