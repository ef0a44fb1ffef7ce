#include "engine/Field.h"

#include <optional>

#include "calls/CursorCalls.h"
#include "dbf/DbfErrors.h"
#include "dbf/DbfField.h"
#include "dbf/FieldValues.h"
#include "util/IntegerText.h"

TField::TField(engine::TableCursor& cursor, const engine::DbfField& column, TFieldType dataType,
               int position)
    : cursor_(cursor), column_(column), dataType_(dataType), position_(position) {}

TStringField::TStringField(engine::TableCursor& cursor, const engine::DbfField& column,
                           int position)
    : TField(cursor, column, ftString, position) {}

TDataField::TDataField(engine::TableCursor& cursor, const engine::DbfField& column,
                       TFieldType dataType, int position)
    : TField(cursor, column, dataType, position) {}

const std::string& TField::FieldName() const {
  return column_.name;
}

int TField::Size() const {
  return column_.length;
}

std::span<const std::byte> TField::CurrentRecord() const {
  std::span<const std::byte> record = engine::CursorRecordAtHand(cursor_);
  if (record.empty())
    CheckEngineResult(engine::CursorRecord(cursor_, record));
  return record;
}

std::string TField::Text() const {
  return engine::FieldText(column_, CurrentRecord());
}

EConvertError NotAnIntegerError(std::string_view text) {
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "'" + std::string(text).
  std::string message = "'";
  message.append(text).append("' is not a valid integer value");
  return EConvertError(message);
}

std::string_view TField::StoredBytes() const {
  const std::span<const std::byte> field = CurrentRecord().subspan(column_.offset, column_.length);
  return {reinterpret_cast<const char*>(field.data()), field.size()};
}

namespace {

// The value of a character or number field whose stored bytes are one to nine digits with
// nothing but spaces around them: the usual form of a code, which the general rules read the same
// way (a number's padding trimmed, a character value's leading spaces skipped), read here by hand
// because the rewrite reads one per record. Anything else gives nothing, and the general rules
// decide.
std::optional<std::int32_t> PlainDigits(const engine::DbfField& column,
                                        std::span<const std::byte> record) {
  if (column.kind != engine::FieldKind::kCharacter && column.kind != engine::FieldKind::kNumber &&
      column.kind != engine::FieldKind::kFloat)
    return std::nullopt;
  const auto* at = reinterpret_cast<const char*>(record.data()) + column.offset;
  const char* const end = at + column.length;
  while (at != end && *at == ' ')
    ++at;
  const char* const digits = at;
  std::uint32_t value = 0;  // wraps harmlessly past nine digits, which are refused below
  for (; at != end && static_cast<unsigned>(*at - '0') < 10; ++at)
    value = value * 10 + static_cast<unsigned>(*at - '0');
  if (at == digits || at - digits > 9)
    return std::nullopt;
  for (; at != end; ++at) {
    if (*at != ' ')
      return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t TField::ReadAsInteger() const {
  const std::span<const std::byte> atHand = engine::CursorRecordAtHand(cursor_);
  if (!atHand.empty()) {
    if (const auto value = PlainDigits(column_, atHand))
      return *value;
  }
  return ReadByTheRules();
}

std::int32_t TField::ReadByTheRules() const {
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
  throw NotAnIntegerError(text);
}

void TField::WriteValue(std::string_view text) {
  const std::span<std::byte> record = engine::CursorEditRecord(cursor_);
  if (record.empty())
    throw EDatabaseError("Table is not in edit mode: field '" + column_.name +
                         "' can be written only after BeginEdit");
  try {
    engine::StoreText(column_, text, record);
  } catch (const engine::DbfValueError& error) {
    throw EConvertError(error.what());
  } catch (const engine::DbfUnwritableFieldError& error) {
    throw EDatabaseError(error.what());
  }
}
