/*
 * Opens one table through an engine cursor and hands out its fields and records. Everything that
 * exists only while the table is open sits in one state object, so a non-null state_ is what
 * "open" means. OpenTable builds that object and CloseTable drops it; settings can change only
 * between the two. Record calls reach the cursor through OpenState, which throws on a closed
 * table.
 */
#include "engine/Table.h"

#include "calls/CursorCalls.h"
#include "common/AsciiText.h"
#include "dbf/DbfField.h"
#include "dbf/DbfLayout.h"

// What a TTable holds while it is open: its engine cursor, the cursor's object for the
// per-record calls, and the field objects made from the table's own structure.
class TTable::State {
 public:
  EngineCursor handle = EngineCursor::None;
  // Borrowed from the engine for handle and not deleted here; it must not be used once that handle
  // is closed.
  engine::TableCursor* cursor = nullptr;
  // In the order of the cursor's columns, so an index here is the field's position.
  std::vector<std::unique_ptr<TField>> fields;
};

namespace {

// Groups the stored kinds by the value a caller sees: currency, for instance, is handed out as
// ftFloat, and binary kinds share ftBlob.
TFieldType DataTypeOf(engine::FieldKind kind) {
  using engine::FieldKind;
  switch (kind) {
    case FieldKind::kCharacter:
    case FieldKind::kFoxVarChar:
      return ftString;
    case FieldKind::kNumber:
    case FieldKind::kFloat:
    case FieldKind::kDouble:
    case FieldKind::kFoxDouble:
    case FieldKind::kFoxCurrency:
      return ftFloat;
    case FieldKind::kLong:
    case FieldKind::kFoxInteger:
      return ftInteger;
    case FieldKind::kAutoIncrement:
      return ftAutoInc;
    case FieldKind::kLogical:
      return ftBoolean;
    case FieldKind::kDate:
      return ftDate;
    case FieldKind::kTimestamp:
    case FieldKind::kFoxDateTime:
      return ftDateTime;
    case FieldKind::kMemo:
      return ftMemo;
    case FieldKind::kBinaryMemo:
    case FieldKind::kOleMemo:
    case FieldKind::kFoxPicture:
    case FieldKind::kFoxVarBinary:
    case FieldKind::kFoxNullFlags:
      return ftBlob;
  }
  // Reached only by a kind that no case names.
  return ftUnknown;
}

}  // namespace

TTable::TTable(TComponent* owner) : TComponent(owner) {}

TTable::~TTable() {
  try {
    CloseTable();
  } catch (...) {
    // A destructor cannot report; CloseTable has let go of the table all the same.
  }
}

void TTable::RefuseWhileOpen() const {
  if (Active())
    throw EDatabaseError("Cannot perform this operation on an open table");
}

// Record calls fetch the state through here so that a closed table gives a database error, not a
// null dereference.
TTable::State& TTable::OpenState() const {
  if (!Active())
    throw EDatabaseError("Cannot perform this operation on a closed table");
  return *state_;
}

void TTable::SetDatabaseName(std::string folder) {
  RefuseWhileOpen();
  databaseName_ = std::move(folder);
}

void TTable::SetTableName(std::string name) {
  RefuseWhileOpen();
  tableName_ = std::move(name);
}

void TTable::SetExclusive(bool exclusive) {
  RefuseWhileOpen();
  exclusive_ = exclusive;
}

bool TTable::Active() const {
  return state_ != nullptr;
}

// Opening an open table does nothing. If any step fails, the table stays closed and the exception
// goes on to the caller.
void TTable::OpenTable() {
  if (Active())
    return;
  EngineCursor handle = EngineCursor::None;
  CheckEngineResult(engine::OpenCursor(databaseName_, tableName_, exclusive_, handle));
  // From here the engine cursor is open but no member owns it yet, so a failure must close it by
  // hand.
  try {
    auto state = std::make_unique<State>();
    state->handle = handle;
    state->cursor = engine::CursorObject(handle);
    const std::vector<engine::DbfField>& columns = engine::CursorFields(*state->cursor);
    state->fields.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const int position = static_cast<int>(i);
      const TFieldType type = DataTypeOf(columns[i].kind);
      if (type == ftString)
        state->fields.push_back(
            std::make_unique<TStringField>(*state->cursor, columns[i], position));
      else
        state->fields.push_back(
            std::make_unique<TDataField>(*state->cursor, columns[i], type, position));
    }
    // Comes last, so Active() turns true only once every field exists.
    state_ = std::move(state);
  } catch (...) {
    // Unwinding has already destroyed the local state, so the fields are gone before their cursor
    // closes. The result is ignored to let the first error through.
    engine::CloseCursor(handle);
    throw;
  }
}

void TTable::CloseTable() {
  if (!Active())
    return;
  const EngineCursor handle = state_->handle;
  // The handle is copied out first because this destroys its holder. Fields go before the cursor
  // they refer to, and the table counts as closed even if the engine call then fails.
  state_.reset();
  CheckEngineResult(engine::CloseCursor(handle));
}

// The first match in column order wins. A closed table gives the same "not found" error as an
// unknown name.
TField* TTable::FieldNamed(std::string_view name) const {
  if (Active()) {
    for (const auto& field : state_->fields) {
      if (engine::EqualIgnoringCase(field->FieldName(), name))
        return field.get();
    }
  }
  throw EDatabaseError("Field '" + std::string(name) + "' not found");
}

int TTable::CountFields() const {
  return Active() ? static_cast<int>(state_->fields.size()) : 0;
}

TField* TTable::Fields(int position) const {
  // CountFields is 0 on a closed table, so this check also keeps state_ from being used when null.
  // With 5 fields, positions 0 to 4 pass.
  if (position < 0 || position >= CountFields())
    throw EDatabaseError("Field index " + std::to_string(position) + " is out of range");
  return state_->fields[static_cast<std::size_t>(position)].get();
}

void TTable::MoveFirst() {
  CheckEngineResult(engine::CursorMoveFirst(*OpenState().cursor));
}

void TTable::MoveNext() {
  engine::TableCursor& cursor = *OpenState().cursor;
  // A step within the records already read cannot fail, so the walk skips the engine call.
  if (!engine::CursorStepWithinWindow(cursor))
    CheckEngineResult(engine::CursorMoveNext(cursor));
}

// A closed table counts as at its end, so a loop that runs until AtEnd stops instead of throwing.
bool TTable::AtEnd() const {
  return !Active() || engine::CursorAtEnd(*state_->cursor);
}

bool TTable::RecordDeleted() const {
  engine::TableCursor& cursor = *OpenState().cursor;
  std::span<const std::byte> record = engine::CursorRecordAtHand(cursor);
  // An empty span means the record is not at hand; the engine call then fetches it into the same
  // span, or its failure is raised before front() is read.
  if (record.empty())
    CheckEngineResult(engine::CursorRecord(cursor, record));
  return record.front() == engine::kDeletedRecordFlag;
}

void TTable::BeginEdit() {
  engine::TableCursor& cursor = *OpenState().cursor;
  // Most edits can be neither refused nor fail; only the others need the engine call, which
  // turns a refusal into the engine's error.
  if (!engine::CursorBeginEditWithinWindow(cursor))
    CheckEngineResult(engine::CursorBeginEdit(cursor));
}

void TTable::PostRecord() {
  engine::TableCursor& cursor = *OpenState().cursor;
  if (!engine::CursorPostWithinWindow(cursor))
    CheckEngineResult(engine::CursorPost(cursor));
}

EngineCursor TTable::CursorHandle() const {
  return Active() ? state_->handle : EngineCursor::None;
}
