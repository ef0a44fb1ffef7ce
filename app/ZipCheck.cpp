#include "app/ZipCheck.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/FieldChangeRequest.h"
#include "app/RestructureNames.h"
#include "app/TableRestructure.h"
#include "app/ZipCodeRewrite.h"
#include "common/ErrorMessages.h"
#include "engine/EngineCalls.h"
#include "engine/EngineErrors.h"
#include "engine/RepeatedKeys.h"
#include "engine/Table.h"

namespace {

constexpr std::uint32_t kProgressRecords = 65536;

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The number a text holds to its end, if any. A plus sign is allowed, as the field change allows
// it (and drops it).
bool ParseNumber(std::string_view text, double& value) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-'))
      return false;
  }
  if (text.empty())
    return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

// The keys of the primary index the repair makes, over the first field as the field change leaves
// it: the five-character code when the first field is Zip, else the first field's own value.
// Empty when the index cannot key on the field, which the engine's check of the index refuses.
std::unique_ptr<TRepeatedKeys> PrimaryKeys(bool firstIsZip, const FieldDescriptor& first,
                                           std::uint32_t records) {
  try {
    if (firstIsZip)
      return std::make_unique<TRepeatedKeys>('C', 5, records);
    return std::make_unique<TRepeatedKeys>(first.typeLetter, first.units1, records);
  } catch (const EDatabaseError&) {
    return nullptr;
  }
}

// The number of a value of one to nine digits with nothing but spaces around them, the usual form
// of a code, and how many digits it has; nothing for any other value, which the general rules
// read. Read by hand because the check reads one per record.
std::optional<std::int32_t> PlainDigits(std::string_view stored, std::size_t& digits) {
  std::size_t at = 0;
  while (at < stored.size() && stored[at] == ' ')
    ++at;
  const std::size_t first = at;
  std::int32_t value = 0;
  for (; at < stored.size() && at - first < 10 && stored[at] >= '0' && stored[at] <= '9'; ++at)
    value = value * 10 + (stored[at] - '0');
  digits = at - first;
  if (digits == 0 || digits > 9)
    return std::nullopt;
  for (; at < stored.size(); ++at) {
    if (stored[at] != ' ')
      return std::nullopt;
  }
  return value;
}

// The text the field change makes of a number that is not whole, for the pass's refusal to quote:
// the shortest that reads back as the same number, without an exponent.
std::string_view ShortestText(double number, std::array<char, 32>& buffer) {
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::fixed);
  return error == std::errc() ? std::string_view(buffer.data(), end) : std::string_view();
}

}  // namespace

void ZipCheckFault::Add(std::uint32_t record) {
  ++count;
  if (firstRecords.size() < kZipCheckExamples)
    firstRecords.push_back(record);
}

bool ZipCheckReport::RepairWouldStop() const {
  if (!pendingChange.empty())
    return true;
  if (zipIsText)
    return false;
  return !refusal.empty() || !folderWritable || freeBytes < neededBytes || readOnly ||
         !IsParadoxOrDbase(tableType) || blankOrUnreadable.count > 0 || tooLong.count > 0 ||
         repeatedKeys.count > 0;
}

ZipCheckReport CheckZipTable(
    const std::string& folder,
    const std::function<void(std::uint32_t done, std::uint32_t total)>& progress) {
  ZipCheckReport report;
  EnginePendingChange pending = EnginePendingChange::kNone;
  CheckEngineResult(GetPendingTableChange(folder, "Zip.dbf", pending));
  switch (pending) {
    case EnginePendingChange::kNone:
      break;
    case EnginePendingChange::kUndone:
      report.pendingChange =
          "an interrupted change to the table was never completed: the next --fix, or the next "
          "open in the window, removes what it left and finds the table as it was before it";
      return report;
    case EnginePendingChange::kFinished:
      report.pendingChange =
          "an interrupted change to the table was completed but not yet put wholly in place: the "
          "next --fix, or the next open in the window, finishes it";
      return report;
    case EnginePendingChange::kIndexRebuilt:
      report.pendingChange =
          "changes to the table were cut short before its index was brought up to date: the next "
          "--fix, or the next open in the window, rebuilds the index";
      return report;
  }

  TTable table(nullptr);
  table.SetDatabaseName(folder);
  table.SetTableName("Zip.dbf");
  table.SetExclusive(false);
  table.OpenTable();
  const EngineCursor cursor = table.CursorHandle();

  CursorProperties properties{};
  CheckEngineResult(GetCursorProperties(cursor, properties));
  report.tableType = std::string(TableTypeName(properties));
  report.versionByte = properties.versionByte;
  report.readOnly = properties.readOnly == kEngineTrue;
  report.records = properties.recordCount;
  CheckEngineResult(GetIndexTagNames(cursor, report.indexTags));

  TField& zip = *table.FieldNamed("Zip");
  std::vector<FieldDescriptor> descriptors(static_cast<std::size_t>(table.CountFields()));
  CheckEngineResult(GetFieldDescriptors(cursor, descriptors));
  const FieldDescriptor& zipDescriptor = descriptors[static_cast<std::size_t>(zip.FieldPosition())];
  report.zipName = zip.FieldName();
  report.zipTypeLetter = zipDescriptor.typeLetter;
  report.zipWidth = zipDescriptor.units1;
  report.zipDecimals = zipDescriptor.units2;
  report.zipIsText = zip.DataType() == ftString;

  if (!report.zipIsText) {
    TableRoom room;
    CheckEngineResult(GetTableRoom(cursor, room));
    report.folderWritable = room.folderWritable;
    report.freeBytes = room.freeBytes;
    report.neededBytes = room.neededBytes;
  }
  std::string primaryTag;  // the name the repair's index would take
  if (!report.zipIsText) {
    // The repair's own two requests, checked by the engine and not carried out.
    try {
      CheckTableFieldRestructure(table, zip, TextFieldRequest(5));
      primaryTag = CheckTablePrimaryIndex(table, 1);
    } catch (...) {
      report.refusal = ErrorBoxText(CurrentExceptionMessage());
    }
  }

  TField& first = *table.Fields(0);
  report.firstField = first.FieldName();
  const bool firstIsZip = &first == &zip;
  std::unique_ptr<TRepeatedKeys> keys;
  if (!report.zipIsText)
    keys = PrimaryKeys(firstIsZip, descriptors.front(), report.records);

  // The first refusal of the pass, in its own words. The field change's refusals came from the
  // engine's analysis above, which converts every value as the field change does: when it passed,
  // every value reads here as a number (or a blank) that fits five characters.
  std::optional<EConvertError> passRefusal;
  std::string keyRefusal;  // of the first value that cannot be a key
  std::uint32_t record = 0;
  std::array<char, kZipCodeCapacity> codeBuffer;
  std::array<char, 32> textBuffer;
  // The current record's key of the new index: the first field's value, or the code when Zip is
  // first (none when the pass cannot write one).
  const auto addKey = [&](std::string_view code) {
    if (!keys)
      return;
    try {
      if (!firstIsZip)
        keys->Add(first.StoredBytes(), record);
      else if (!code.empty())
        keys->Add(code, record);
    } catch (const EConvertError&) {
      // The index build, which comes after the pass, stops on a value that cannot be a key.
      try {
        keys->RefuseUnkeyableValue(primaryTag, report.firstField, table);
      } catch (const EDatabaseError& error) {
        keyRefusal = ErrorBoxText(error.what());
      }
      keys.reset();
    }
  };
  for (table.MoveFirst(); !table.AtEnd(); table.MoveNext()) {
    ++record;
    const bool deleted = table.RecordDeleted();
    if (deleted)
      ++report.deleted;
    if (progress && record % kProgressRecords == 0)
      progress(record, report.records);
    if (report.zipIsText)
      continue;

    const std::string_view stored = zip.StoredBytes();
    std::string_view code;
    std::size_t digits = 0;
    if (const std::optional<std::int32_t> plain = PlainDigits(stored, digits);
        plain && *plain <= 99999) {
      // The usual code: its code is its digits padded to five, so only one of five digits stays.
      if (digits != 5)
        ++report.codesToChange;
      if (firstIsZip)
        code = FormatZipCode(*plain, codeBuffer);
      addKey(code);
      continue;
    }

    // The field change turns the number into its shortest text, which the pass then reads as a
    // whole number and writes as its code, which must fit five characters too.
    const std::string_view value = Trimmed(stored);
    double number = 0;
    const bool parsed = ParseNumber(value, number);
    const bool whole = parsed && std::trunc(number) == number;
    if (!whole) {
      report.blankOrUnreadable.Add(record);
      if (!passRefusal)
        passRefusal = NotAnIntegerError(parsed ? ShortestText(number, textBuffer) : value);
    } else if (number < 0 || number > 99999) {
      report.tooLong.Add(record);
      // The field change fits "-9999" to "-1" in five characters; the pass's code of them is
      // longer.
      if (!passRefusal && number >= -9999 && number < 0)
        passRefusal = LongZipCodeError(static_cast<std::int32_t>(number), record, deleted);
    } else {
      code = FormatZipCode(static_cast<std::int32_t>(number), codeBuffer);
      if (value != code)
        ++report.codesToChange;
    }
    addKey(code);
  }
  if (keys) {
    std::vector<std::uint32_t> repeats;  // the first kZipCheckExamples record numbers
    keys->Finish([&](std::uint32_t, std::uint32_t repeated) {
      ++report.repeatedKeys.count;
      const auto at = std::lower_bound(repeats.begin(), repeats.end(), repeated);
      if (repeats.size() < kZipCheckExamples) {
        repeats.insert(at, repeated);
      } else if (at != repeats.end()) {
        repeats.insert(at, repeated);
        repeats.pop_back();
      }
    });
    report.repeatedKeys.firstRecords = std::move(repeats);
  }
  // --fix's refusal of the first value it would stop on, in its words.
  if (report.refusal.empty()) {
    if (passRefusal) {
      report.refusal = ErrorBoxText(passRefusal->what());
    } else if (!keyRefusal.empty()) {
      report.refusal = keyRefusal;
    } else if (keys) {
      try {
        keys->RefuseFirstRepeat(primaryTag, table);
      } catch (const EDatabaseError& error) {
        report.refusal = ErrorBoxText(error.what());
      }
    }
  }
  table.CloseTable();
  return report;
}
