#include "Field.h"

#include "CursorCalls.h"
#include "DbfField.h"
#include "FieldValues.h"
#include "IntegerText.h"
#include "TableCursor.h"
#include "TableState.h"

TField::TField(TTable& table, const engine::DbfField& column, TFieldType dataType, int position)
    : table_(table), column_(column), dataType_(dataType), position_(position) {}

TStringField::TStringField(TTable& table, const engine::DbfField& column, int position)
    : TField(table, column, ftString, position) {}

TDataField::TDataField(TTable& table, const engine::DbfField& column, TFieldType dataType,
                       int position)
    : TField(table, column, dataType, position) {}

const std::string& TField::FieldName() const {
  return column_.name;
}

int TField::Size() const {
  return column_.length;
}

std::span<const std::byte> TField::CurrentRecord() const {
  engine::TableCursor& cursor = *table_.state_->cursor;
  std::span<const std::byte> record = cursor.RecordAtHand();
  if (record.empty())
    CheckEngineResult(engine::CursorRecord(cursor, record));
  return record;
}

std::string TField::Text() const {
  return engine::FieldText(column_, CurrentRecord());
}

std::int32_t TField::ReadAsInteger() const {
  const std::span<const std::byte> record = CurrentRecord();
  // Text-stored values are converted in place, so a walk that reads them allocates nothing.
  std::string decoded;
  std::string_view text;
  if (engine::IsTextStored(column_.kind)) {
    text = engine::StoredText(column_, record);
  } else {
    decoded = engine::FieldText(column_, record);
    text = decoded;
  }
  if (const auto value = engine::ParseInteger(text))
    return *value;
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

void TField::WriteValue(std::string_view text) {
  engine::TableCursor& cursor = *table_.state_->cursor;
  if (!cursor.Editing())
    throw EDatabaseError("Table is not in edit mode: field '" + column_.name +
                         "' can be written only after BeginEdit");
  engine::StoreText(column_, text, cursor.EditBuffer());
}
