#pragma once

// The engine's cursor entry points behind the table component: open and close a table, move
// through its records, read, edit and post the current record. Like every engine call they
// return a result for CheckEngineResult. The per-record calls take the cursor object that
// CursorObject gives for an open handle, so a walk does no handle look-up per record.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/session/TableCursor.h"
#include "dbf/DbfField.h"
#include "engine/EngineCalls.h"

namespace engine {

// Starts the engine when it has not started yet, then opens tableName in folder (the current
// folder when empty).
EngineResult OpenCursor(std::string_view folder, std::string_view tableName, bool exclusive,
                        EngineCursor& cursor);
// Closes the cursor: a pending edit is dropped, what was posted is flushed to the disk.
EngineResult CloseCursor(EngineCursor cursor);
// The object of an open cursor; nullptr for a handle that names none.
TableCursor* CursorObject(EngineCursor cursor);

EngineResult CursorMoveFirst(TableCursor& cursor);
EngineResult CursorMoveNext(TableCursor& cursor);
EngineResult CursorRecord(TableCursor& cursor, std::span<const std::byte>& record);
EngineResult CursorBeginEdit(TableCursor& cursor);
EngineResult CursorPost(TableCursor& cursor);

// What the per-record paths of the table component ask between engine calls; none of them can
// fail, so they return their answer at once. They are defined here, where the table component
// can have them inlined: a walk asks several of them per record.
// The table's fields, in their order; they live as long as the cursor.
inline const std::vector<DbfField>& CursorFields(const TableCursor& cursor) {
  return cursor.Fields();
}
inline bool CursorAtEnd(const TableCursor& cursor) {
  return cursor.AtEnd();
}
// Moves to the next record when that needs no post and no read, and says whether it did.
inline bool CursorStepWithinWindow(TableCursor& cursor) {
  return cursor.StepWithinWindow();
}
// Begins the edit, or posts it, when that can neither be refused nor fail, and says whether it
// did; else CursorBeginEdit or CursorPost does it, or reports why not.
inline bool CursorBeginEditWithinWindow(TableCursor& cursor) {
  return cursor.BeginEditWithinWindow();
}
inline bool CursorPostWithinWindow(TableCursor& cursor) {
  return cursor.PostWithinWindow();
}
// The current record when it is at hand without reading the file (CursorRecord reads it), else
// empty; while editing, the record being edited.
inline std::span<const std::byte> CursorRecordAtHand(TableCursor& cursor) {
  return cursor.RecordAtHand();
}
// The record being edited; empty when no edit is in progress.
inline std::span<std::byte> CursorEditRecord(TableCursor& cursor) {
  return cursor.Editing() ? cursor.EditBuffer() : std::span<std::byte>();
}

}  // namespace engine
