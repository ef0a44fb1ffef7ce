#include "calls/CursorCalls.h"

#include "core/EngineSession.h"
#include "core/NameResolution.h"
#include "core/TableCursor.h"
#include "storage/FileTransaction.h"

namespace engine {

namespace {

// Runs body on the cursor's current record, naming the record in any failure; past the last
// record there is none to name.
template <typename Body>
void AtCurrentRecord(TableCursor& cursor, Body&& body) {
  try {
    body();
  } catch (EngineFailure& failure) {
    if (!cursor.AtEnd())
      failure.AddContext(RecordContext(cursor.RecordNumber()));
    throw;
  } catch (const FileError& error) {
    std::vector<std::string> context{TableContext(cursor.Files().table)};
    if (!cursor.AtEnd())
      context.push_back(RecordContext(cursor.RecordNumber()));
    throw EngineFailure(ResultForFileError(error), error.what(), std::move(context));
  }
}

}  // namespace

EngineResult OpenCursor(std::string_view folder, std::string_view tableName, bool exclusive,
                        EngineCursor& cursor) {
  cursor = EngineCursor::None;
  EngineSession::Instance().Start();
  return RunEngineCall([&](EngineSession& session) {
    const std::filesystem::path folderPath = folder.empty() ? "." : folder;
    TableFiles files = ResolveTableFiles(session.Files(), folderPath, tableName);
    // A change that a crash interrupted is finished or undone before anyone reads the table. A
    // table this process has open is in no such state, and must not be opened again to be locked.
    if (!session.HasTableFileOpen(files.table) &&
        RecoverTable(session.Files(), folderPath, files.table.filename().string()) !=
            RecoveryOutcome::kNothingToDo)
      files = ResolveTableFiles(session.Files(), folderPath, tableName);
    const EngineDatabase database = session.ConnectDatabase(folderPath);
    std::shared_ptr<OpenTableFile> file = session.AcquireTableFile(files.table, exclusive);
    cursor = session.AddCursor(std::make_unique<TableCursor>(
        session.Files(), std::move(file), database, std::move(files), exclusive));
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
