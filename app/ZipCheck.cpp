#include "app/ZipCheck.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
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

// Spaces trimmed off both ends; by hand, since the check trims two values per record.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

// Whether two short texts are the same; a call of memcmp per record costs more than the loop.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i])
      return false;
  }
  return true;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::uint32_t FirstFour(std::string_view text) {
  std::uint32_t four = 0;
  std::memcpy(&four, text.data(), 4);
  return four;
}

// Whether a value the field change made is a code as the pass writes it: five digits. The first
// four are looked at together: a byte is a digit when it differs from '0' only in the low bits
// and by less than ten.
bool IsFiveDigitCode(std::string_view text) {
  if (text.size() != 5 || !IsDigit(text[4]))
    return false;
  constexpr std::uint32_t kEveryByte = 0x01010101;
  constexpr std::uint32_t kTopBits = kEveryByte * 0x80;
  const std::uint32_t distance = FirstFour(text) ^ (kEveryByte * '0');
  return ((((distance & ~kTopBits) + kEveryByte * 0x76) | distance) & kTopBits) == 0;
}

// Whether the Zip value as stored reads as code already, so that the pass leaves it as it is.
bool StoredAsCode(std::string_view stored, std::string_view code) {
  // A code has no spaces: a value of its width holds it only byte for byte.
  if (stored.size() == 5 && code.size() == 5)
    return FirstFour(stored) == FirstFour(code) && stored[4] == code[4];
  return SameText(Trimmed(stored), code);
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

// What the repair makes of one record's Zip value: the code the pass writes, or why it cannot.
struct ZipCodeReading {
  enum class Fault { kNone, kUnreadable, kTooLong };
  Fault fault = Fault::kNone;
  std::string_view code;   // with kNone
  std::int32_t value = 0;  // with kTooLong, the number the pass reads
};

// The pass's reading of the text the field change made of a value (its converted value, without
// the padding): an optional sign and decimal digits, as ReadAsInteger reads them. The field change
// leaves nothing else that reads as an integer (a blank, a decimal point), and no more than five
// characters.
ZipCodeReading ReadConvertedCode(std::string_view text,
                                 std::array<char, kZipCodeCapacity>& buffer) {
  ZipCodeReading reading;
  // A sound code comes out of the field change as the pass would write it: five digits.
  if (IsFiveDigitCode(text)) {
    reading.code = text;
    return reading;
  }
  std::string_view digits = text;
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+'))
    digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) {
    reading.fault = ZipCodeReading::Fault::kUnreadable;
    return reading;
  }
  std::int32_t value = 0;
  for (const char digit : digits)
    value = value * 10 + (digit - '0');
  value = negative ? -value : value;
  reading.code = FormatZipCode(value, buffer);
  if (reading.code.size() > 5) {
    reading.fault = ZipCodeReading::Fault::kTooLong;
    reading.value = value;
  }
  return reading;
}

// The reading of a value as the table stores it, for the records whose value the field change
// refuses and for a table whose field change is refused as a whole: only to count them, since
// the repair stops before the pass.
ZipCodeReading ReadStoredCode(std::string_view stored, std::array<char, kZipCodeCapacity>& buffer) {
  ZipCodeReading reading;
  double number = 0;
  if (!ParseNumber(Trimmed(stored), number) || std::trunc(number) != number) {
    reading.fault = ZipCodeReading::Fault::kUnreadable;
  } else if (number < 0 || number > 99999) {
    reading.fault = ZipCodeReading::Fault::kTooLong;
  } else {
    reading.code = FormatZipCode(static_cast<std::int32_t>(number), buffer);
  }
  return reading;
}

std::string_view Bytes(const std::byte* record, std::size_t offset, std::size_t length) {
  return {reinterpret_cast<const char*>(record) + offset, length};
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
  TField& first = *table.Fields(0);
  report.firstField = first.FieldName();
  const bool firstIsZip = &first == &zip;
  if (report.zipIsText) {
    for (table.MoveFirst(); !table.AtEnd(); table.MoveNext()) {
      if (table.RecordDeleted())
        ++report.deleted;
    }
    table.CloseTable();
    return report;
  }
  std::unique_ptr<TRepeatedKeys> keys =
      PrimaryKeys(firstIsZip, descriptors.front(), report.records);
  bool unkeyable = false;  // keys refused a value, and was given none after it

  // The first refusal of the pass, in its own words, from the values the field change made.
  std::optional<EConvertError> passRefusal;
  std::array<char, kZipCodeCapacity> codeBuffer;
  // Gathers what one record tells: its deletion mark, the old Zip value and the first field as
  // stored, and the Zip value as the field change makes it (none when it refuses it, or when the
  // field change was not tried). keysBefore, when not 0, only adds again the keys the repeated
  // keys let go of. firstKeysByRun: the caller adds the first field's values as keys itself.
  const auto gather = [&](std::uint32_t record, bool deleted, std::string_view storedZip,
                          std::string_view storedFirst, const std::string_view* madeZip,
                          std::uint32_t keysBefore, bool firstKeysByRun = false) {
    if (keysBefore != 0 && (record >= keysBefore || !keys))
      return;
    // Only a code needs the Zip value read again.
    if (keysBefore != 0 && !firstIsZip) {
      keys->Add(storedFirst, record);
      return;
    }
    const ZipCodeReading reading = madeZip != nullptr
                                       ? ReadConvertedCode(Trimmed(*madeZip), codeBuffer)
                                       : ReadStoredCode(storedZip, codeBuffer);
    if (keysBefore == 0) {
      if (deleted)
        ++report.deleted;
      if (progress && record % kProgressRecords == 0)
        progress(record, report.records);
      switch (reading.fault) {
        case ZipCodeReading::Fault::kUnreadable:
          report.blankOrUnreadable.Add(record);
          if (!passRefusal && madeZip != nullptr)
            passRefusal = NotAnIntegerError(Trimmed(*madeZip));
          break;
        case ZipCodeReading::Fault::kTooLong:
          report.tooLong.Add(record);
          if (!passRefusal && madeZip != nullptr)
            passRefusal = LongZipCodeError(reading.value, record, deleted);
          break;
        case ZipCodeReading::Fault::kNone:
          if (!StoredAsCode(storedZip, reading.code))
            ++report.codesToChange;
          break;
      }
    }
    // The record's key of the new index: the code when Zip is first (none when the pass cannot
    // write one), else the first field's value.
    if (!keys || unkeyable || (firstIsZip && reading.fault != ZipCodeReading::Fault::kNone) ||
        (!firstIsZip && firstKeysByRun))
      return;
    try {
      keys->Add(firstIsZip ? reading.code : storedFirst, record);
    } catch (const EConvertError&) {
      // The index build, which comes after the pass, stops on a value that cannot be a key.
      unkeyable = true;
    }
  };

  // One read of the table: the engine's check of the field change makes every record as the
  // change would, and hands each to the check. When it refuses the change as a whole, before the
  // first record, the table is read here instead, for the counts alone.
  const std::size_t zipOffset = zipDescriptor.offset;
  const std::size_t zipLength = zipDescriptor.length;
  const std::size_t firstOffset = descriptors.front().offset;
  const std::size_t firstLength = descriptors.front().length;
  std::uint32_t visited = 0;
  // The first read of a run of records, as gather reads them: the usual record, a sound code, on
  // a short path, with what it counts held here until the run ends. It runs once per record. The
  // first field's keys, when it is not Zip, are added after it, a run at a time.
  const auto countRun = [&](const RestructuredRecords& records) {
    const std::size_t storedLength = records.storedLength;
    const std::size_t madeLength = records.madeLength;
    const std::size_t zipAt = zipOffset;
    const std::size_t zipBytes = zipLength;
    std::uint32_t deleted = 0;
    std::uint32_t toChange = 0;
    for (std::uint32_t i = 0; i < records.count; ++i) {
      const std::byte* const stored = records.stored + i * storedLength;
      const std::uint32_t number = records.firstNumber + i;
      const bool isDeleted = stored[0] == std::byte{'*'};
      const std::string_view storedZip = Bytes(stored, zipAt, zipBytes);
      if (records.unmade[i]) {
        gather(number, isDeleted, storedZip, Bytes(stored, firstOffset, firstLength), nullptr, 0,
               true);
        continue;
      }
      // The field change keeps every field before Zip as it is, so Zip starts where it did.
      const std::string_view code = Bytes(records.made + i * madeLength, zipAt, 5);
      if (!IsFiveDigitCode(code)) {
        // A view of its own, whose address is taken here only: the short path keeps its view in
        // registers, where one that has been through memory costs a stall per record.
        const std::string_view madeZip = code;
        gather(number, isDeleted, storedZip, Bytes(stored, firstOffset, firstLength), &madeZip, 0,
               true);
        continue;
      }
      deleted += isDeleted ? 1 : 0;
      toChange += StoredAsCode(storedZip, code) ? 0 : 1;
      if (number % kProgressRecords == 0 && progress)
        progress(number, report.records);
      if (firstIsZip && keys && !unkeyable) {
        try {
          keys->Add(code, number);
        } catch (const EConvertError&) {
          unkeyable = true;
        }
      }
    }
    report.deleted += deleted;
    report.codesToChange += toChange;
  };
  const auto visitor = [&](std::uint32_t keysBefore) {
    return [&, keysBefore](const RestructuredRecords& records) {
      visited += records.count;
      if (keysBefore == 0) {
        countRun(records);
        if (firstIsZip || !keys || unkeyable)
          return;
        try {
          keys->AddEach(records.stored + firstOffset, records.storedLength, records.count,
                        records.firstNumber);
        } catch (const EConvertError&) {
          // The index build, which comes after the pass, stops on a value that cannot be a key.
          unkeyable = true;
        }
        return;
      }
      // Only the codes before keysBefore are added again, as the first read made them.
      for (std::uint32_t i = 0; i < records.count; ++i) {
        const RestructuredRecord record = records[i];
        const std::string_view code =
            record.made.empty() ? std::string_view() : Bytes(record.made.data(), zipOffset, 5);
        gather(record.number, record.stored.front() == std::byte{'*'},
               Bytes(record.stored.data(), zipOffset, zipLength),
               Bytes(record.stored.data(), firstOffset, firstLength),
               record.made.empty() ? nullptr : &code, keysBefore);
      }
    };
  };
  const auto readHere = [&](std::uint32_t keysBefore) {
    std::uint32_t record = 0;
    for (table.MoveFirst(); !table.AtEnd(); table.MoveNext()) {
      if (++record == keysBefore)
        break;
      gather(record, table.RecordDeleted(), zip.StoredBytes(), first.StoredBytes(), nullptr,
             keysBefore);
    }
  };
  std::string primaryTag;  // the name the repair's index would take
  // The repair's own two requests, checked by the engine and not carried out.
  try {
    CheckTableFieldRestructure(table, zip, TextFieldRequest(5), kConversionZeroFilledText,
                               visitor(0));
    primaryTag = CheckTablePrimaryIndex(table, 1);
  } catch (...) {
    report.refusal = ErrorBoxText(CurrentExceptionMessage());
  }
  const bool readByEngine = visited > 0;
  if (!readByEngine)
    readHere(0);
  // Keys that came in order until one did not: those before it are added again from a second
  // read, as the first read made them. The first field's stored values are read here up to that
  // record; codes, which the field change makes, are made again by it.
  if (keys && !unkeyable && keys->AddAgainBefore() > 1) {
    const std::uint32_t before = keys->AddAgainBefore();
    if (readByEngine && firstIsZip) {
      try {
        CheckTableFieldRestructure(table, zip, TextFieldRequest(5), kConversionZeroFilledText,
                                   visitor(before));
      } catch (...) {
        // Refused as the first read was.
      }
    } else {
      readHere(before);
    }
  }
  std::string keyRefusal;  // of the first value that cannot be a key
  if (unkeyable) {
    try {
      keys->RefuseUnkeyableValue(primaryTag, report.firstField, table);
    } catch (const EDatabaseError& error) {
      keyRefusal = ErrorBoxText(error.what());
    }
    keys.reset();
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
