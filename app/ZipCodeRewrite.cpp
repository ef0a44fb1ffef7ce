#include "app/ZipCodeRewrite.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/EngineErrors.h"
#include "engine/Table.h"

void RewriteZipCodes(TTable& table, TField& zip,
                     const std::function<void(std::uint32_t)>& recordsDone) {
  std::uint32_t record = 0;
  table.MoveFirst();
  while (!table.AtEnd()) {
    ++record;
    table.BeginEdit();
    const std::int32_t value = zip.ReadAsInteger();
    char code[16];  // "%.5d" of any 32-bit value: a sign and at most ten digits
    const int length = std::snprintf(code, sizeof code, "%.5d", value);
    // Only a negative value gives more than five characters. Cutting it to the field would store
    // a code that looks valid and is wrong (-42 as "-0004"), so the pass stops instead.
    if (length > zip.Size())
      throw EConvertError("Zip code " + std::to_string(value) + " in record " +
                          std::to_string(record) + " does not fit in five characters");
    zip.WriteValue(std::string_view(code, static_cast<std::size_t>(length)));
    table.PostRecord();
    if (record % kRewriteProgressRecords == 0 && recordsDone)
      recordsDone(record);
    table.MoveNext();
  }
}
