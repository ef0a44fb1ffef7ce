#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/EngineErrors.h"

namespace engine {
struct DbfField;
class TableCursor;
}  // namespace engine

// The kind of value a field holds, as the table component presents it.
enum TFieldType : int {
  ftUnknown = 0,
  ftString = 1,    // character field; a TStringField
  ftFloat = 2,     // decimal number (N, F, O)
  ftInteger = 3,   // long integer (I)
  ftAutoInc = 4,   // auto-increment long (+)
  ftBoolean = 5,   // logical (L)
  ftDate = 6,      // date (D)
  ftDateTime = 7,  // timestamp (@)
  ftMemo = 8,      // memo (M)
  ftBlob = 9,      // binary or OLE memo (B, G)
};

// The refusal of ReadAsInteger: "'<text>' is not a valid integer value".
EConvertError NotAnIntegerError(std::string_view text);

// One field of an open table, valid while its table stays open. Values are read from and written
// to the table's current record.
class TField {
 public:
  virtual ~TField() = default;

  TFieldType DataType() const { return dataType_; }
  // Zero-based position in the table's field order; also the index of the field's descriptor.
  int FieldPosition() const { return position_; }
  const std::string& FieldName() const;
  // Characters of a text field; the stored width of any other field.
  int Size() const;

  // The value as text: a character value without its trailing pad spaces; empty when blank.
  std::string Text() const;
  // The value's bytes as the record stores them, padding included: for a walk that looks at every
  // record and allocates nothing. Valid until the cursor moves or the record is edited.
  std::string_view StoredBytes() const;
  // The text converted to a signed 32-bit integer: leading spaces, an optional sign, then
  // decimal digits to the end; "$", "x", "X", "0x" or "0X" in place of the sign reads hexadecimal.
  // Anything else raises EConvertError "'<text>' is not a valid integer value".
  std::int32_t ReadAsInteger() const;
  // Stores text in the record being edited (after BeginEdit), cut to the field's size and padded
  // as stored. A number field takes a decimal number that fits its width and decimal places and
  // stores it right-aligned; a text that is not one raises EConvertError, and the record keeps
  // its value. Without an edit in progress, EDatabaseError.
  void WriteValue(std::string_view text);

 protected:
  // Made by the table when it opens: cursor is its open cursor and column the field's place in the
  // record, both living as long as the open table.
  TField(engine::TableCursor& cursor, const engine::DbfField& column, TFieldType dataType,
         int position);

 private:
  std::span<const std::byte> CurrentRecord() const;
  // ReadAsInteger by the general rules, for the values it does not read by hand.
  std::int32_t ReadByTheRules() const;

  engine::TableCursor& cursor_;
  const engine::DbfField& column_;
  TFieldType dataType_;
  int position_;
};

// A character field; its size is its length in characters.
class TStringField : public TField {
 public:
  TStringField(engine::TableCursor& cursor, const engine::DbfField& column, int position);
};

// A field of any other kind; DataType tells which.
class TDataField : public TField {
 public:
  TDataField(engine::TableCursor& cursor, const engine::DbfField& column, TFieldType dataType,
             int position);
};
