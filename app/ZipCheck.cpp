#include "app/ZipCheck.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/FieldChangeRequest.h"
#include "app/RestructureNames.h"
#include "app/TableRestructure.h"
#include "common/AsciiText.h"
#include "common/ErrorMessages.h"
#include "engine/EngineCalls.h"
#include "engine/Table.h"

namespace {

constexpr std::uint32_t kProgressRecords = 65536;

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The number a text holds to its end, if any.
bool ParseNumber(std::string_view text, double& value) {
  if (text.empty())
    return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

bool IsNumberField(const TField& field) {
  return field.DataType() == ftFloat || field.DataType() == ftInteger ||
         field.DataType() == ftAutoInc;
}

// The keys of the first field, gathered in one block each so that a walk allocates nothing per
// record: a number for a number field (the index keys numbers by value, a blank one as 0), else
// the text the field holds in a slot of the field's width.
class FirstFieldKeys {
 public:
  FirstFieldKeys(bool numeric, std::size_t width, std::uint32_t records)
      : numeric_(numeric), width_(width) {
    if (numeric_)
      numbers_.reserve(records);
    else
      texts_.reserve(records * width_);
  }

  void AddNumber(double key, std::uint32_t record) { numbers_.emplace_back(key, record); }
  void AddText(std::string_view key) {
    const std::size_t start = texts_.size();
    texts_.append(key.substr(0, width_));
    texts_.resize(start + width_, ' ');
  }

  // The records whose key an earlier record has.
  ZipCheckFault Repeats() {
    std::vector<std::uint32_t> repeats;
    if (numeric_) {
      std::sort(numbers_.begin(), numbers_.end());
      for (std::size_t i = 1; i < numbers_.size(); ++i)
        if (numbers_[i].first == numbers_[i - 1].first)
          repeats.push_back(numbers_[i].second);
    } else {
      const std::size_t count = width_ == 0 ? 0 : texts_.size() / width_;
      std::vector<std::uint32_t> order(count);
      for (std::size_t i = 0; i < count; ++i)
        order[i] = static_cast<std::uint32_t>(i);
      const auto key = [&](std::uint32_t i) {
        return std::string_view(texts_).substr(i * width_, width_);
      };
      std::stable_sort(order.begin(), order.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
      for (std::size_t i = 1; i < order.size(); ++i)
        if (key(order[i]) == key(order[i - 1]))
          repeats.push_back(order[i] + 1);
    }
    std::sort(repeats.begin(), repeats.end());
    ZipCheckFault fault;
    for (const std::uint32_t record : repeats)
      fault.Add(record);
    return fault;
  }

 private:
  bool numeric_;
  std::size_t width_;
  std::vector<std::pair<double, std::uint32_t>> numbers_;  // key, record number
  std::string texts_;                                      // record i's key at i * width_
};

// The file of name in folder, matched without regard to letter case as the engine matches it;
// empty when there is none.
std::filesystem::path EntryIgnoringCase(const std::filesystem::path& folder,
                                        std::string_view name) {
  std::error_code error;
  if (std::filesystem::exists(folder / name, error))
    return folder / name;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (engine::EqualIgnoringCase(entry.path().filename().string(), name))
      return entry.path();
  return {};
}

// Whether this user may make files in folder, as the repair does: what the system says, so that
// the verdict is the repair's (root makes files in a folder without write bits).
bool CanWriteFolder(const std::filesystem::path& folder) {
#ifndef _WIN32
  return ::access(folder.c_str(), W_OK) == 0;
#else
  std::error_code error;
  return std::filesystem::is_directory(folder, error);
#endif
}

// Whether the repair could write beside the table, and the room it would need there.
void CheckRoom(const std::filesystem::path& folder, ZipCheckReport& report) {
  const std::filesystem::path table = EntryIgnoringCase(folder, "zip.dbf");
  if (table.empty())
    return;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(table, error);
  const std::filesystem::path home = error ? folder : resolved.parent_path();
  report.folderWritable = CanWriteFolder(home);
  report.neededBytes = std::filesystem::file_size(table, error);
  std::filesystem::path index = resolved;
  index.replace_extension(".mdx");
  const std::filesystem::path indexFile = EntryIgnoringCase(home, index.filename().string());
  if (!indexFile.empty())
    report.neededBytes += std::filesystem::file_size(indexFile, error);
  const std::filesystem::space_info space = std::filesystem::space(home, error);
  report.freeBytes = error ? 0 : space.available;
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

  if (!report.zipIsText)
    CheckRoom(folder, report);
  if (!report.zipIsText) {
    // The repair's own two requests, checked by the engine and not carried out.
    try {
      CheckTableFieldRestructure(table, zip, TextFieldRequest(5));
      CheckTablePrimaryIndex(table, 1);
    } catch (...) {
      report.refusal = ErrorBoxText(CurrentExceptionMessage());
    }
  }

  TField& first = *table.Fields(0);
  report.firstField = first.FieldName();
  const bool firstIsZip = &first == &zip;
  FirstFieldKeys keys(firstIsZip || IsNumberField(first), static_cast<std::size_t>(first.Size()),
                      report.zipIsText ? 0 : report.records);

  std::uint32_t record = 0;
  for (table.MoveFirst(); !table.AtEnd(); table.MoveNext()) {
    ++record;
    std::uint16_t deleted = 0;
    CheckEngineResult(GetRecordDeleted(cursor, deleted));
    if (deleted == kEngineTrue)
      ++report.deleted;
    if (progress && record % kProgressRecords == 0)
      progress(record, report.records);
    if (report.zipIsText)
      continue;

    // The restructure turns the number into its shortest text, which must fit five characters;
    // the pass then reads it as a whole number and writes it with "%.5d", which must too.
    const std::string text = zip.Text();
    const std::string_view value = Trimmed(text);
    double number = 0;
    const bool whole = ParseNumber(value, number) && std::trunc(number) == number;
    if (!whole) {
      report.blankOrUnreadable.Add(record);
    } else if (number < 0 || number > 99999) {
      report.tooLong.Add(record);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "%.5d", static_cast<int>(number));
      if (value != code)
        ++report.codesToChange;
      if (firstIsZip)
        keys.AddNumber(number, record);
    }
    if (firstIsZip)
      continue;
    const std::string key = first.Text();
    if (IsNumberField(first)) {
      double keyNumber = 0;
      keys.AddNumber(ParseNumber(Trimmed(key), keyNumber) ? keyNumber : 0, record);
    } else {
      keys.AddText(key);
    }
  }
  if (!report.zipIsText)
    report.repeatedKeys = keys.Repeats();
  table.CloseTable();
  return report;
}
