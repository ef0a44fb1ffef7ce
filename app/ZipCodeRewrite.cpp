#include "app/ZipCodeRewrite.h"

#include <string>

#include "engine/EngineCalls.h"
#include "engine/EngineErrors.h"
#include "engine/Table.h"

namespace {

[[noreturn]] void RefuseLongCode(const TTable& table, std::int32_t value, std::uint32_t record) {
  std::uint16_t deleted = 0;
  CheckEngineResult(GetRecordDeleted(table.CursorHandle(), deleted));
  throw LongZipCodeError(value, record, deleted != 0);
}

// Whether a text field's stored bytes are code as writing it would store it: padded with spaces.
bool HoldsCode(std::string_view stored, std::string_view code) {
  return stored.starts_with(code) &&
         stored.find_first_not_of(' ', code.size()) == std::string_view::npos;
}

}  // namespace

EConvertError LongZipCodeError(std::int32_t value, std::uint32_t record, bool deleted) {
  // A deleted record is rewritten like any other, but the user who goes looking for it by its
  // number needs to know that most programs do not show it.
  return EConvertError("Zip code " + std::to_string(value) + " in record " +
                       std::to_string(record) + (deleted ? " (deleted)" : "") +
                       " does not fit in five characters");
}

std::string_view FormatZipCode(std::int32_t value, std::array<char, kZipCodeCapacity>& code) {
  // Written from the right; the magnitude is taken unsigned so that -2147483648 has one.
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  std::size_t start = code.size();
  do {
    code[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (code.size() - start < 5)
    code[--start] = '0';
  if (value < 0)
    code[--start] = '-';
  return {code.data() + start, code.size() - start};
}

void RewriteZipCodes(TTable& table, TField& zip,
                     const std::function<void(std::uint32_t)>& recordsDone) {
  std::uint32_t record = 0;
  std::array<char, kZipCodeCapacity> buffer;
  const auto size = static_cast<std::size_t>(zip.Size());
  table.MoveFirst();
  while (!table.AtEnd()) {
    ++record;
    const std::int32_t value = zip.ReadAsInteger();
    const std::string_view code = FormatZipCode(value, buffer);
    // Only a negative value gives more than five characters. Cutting it to the field would store
    // a code that looks valid and is wrong (-42 as "-0004"), so the pass stops instead.
    if (code.size() > size)
      RefuseLongCode(table, value, record);
    // A record that holds its code already would be written with the bytes it has.
    if (!HoldsCode(zip.StoredBytes(), code)) {
      table.BeginEdit();
      zip.WriteValue(code);
      table.PostRecord();
    }
    if (record % kRewriteProgressRecords == 0 && recordsDone)
      recordsDone(record);
    table.MoveNext();
  }
}
