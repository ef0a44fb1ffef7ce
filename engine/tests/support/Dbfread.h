#pragma once

// Tables read by Debian's python3-dbfread, the independent reader most tests check the engine's
// tables against. Callers skip their test when PythonHas("dbfread") is false.

#include <filesystem>
#include <string>
#include <vector>

namespace zipfixtest {

// One value as dbfread gives it: its Python type ("int", "str", "date", "NoneType") and str() of
// it.
struct DbfreadValue {
  std::string type;
  std::string text;

  bool IsNone() const { return type == "NoneType"; }
};

using DbfreadRecord = std::vector<DbfreadValue>;

struct DbfreadTable {
  std::vector<std::string> fields;  // each as name:type+length ("Zip:C5")
  std::vector<DbfreadRecord> records;
  std::vector<DbfreadRecord> deleted;
};

// The table file at path, read whole; a failing read fails the test.
DbfreadTable ReadWithDbfread(const std::filesystem::path& table);

// The record's values as text joined by '|', a None value as none.
std::string JoinedValues(const DbfreadRecord& record, const std::string& none);

// The table at path as lines: its fields as name:type+length joined by spaces, then each record
// as JoinedValues, then each deleted record the same with a leading '*'.
std::vector<std::string> DbfreadLines(const std::filesystem::path& table, const std::string& none);

}  // namespace zipfixtest
