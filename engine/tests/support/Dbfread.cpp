/*
 * Runs a small Python script over a table file and parses what it prints into fields, live records
 * and deleted records. ReadWithDbfread undoes the script's two separators, 0x1f between values and
 * 0x1e between a value's type and its text. DbfreadLines then flattens the result through
 * JoinedValues, so that a test can compare a whole table as text.
 */
#include "support/Dbfread.h"

#include <cstddef>

#include "support/TestCommands.h"

namespace zipfixtest {

namespace {

// Fields on the first line; then one line per record, '+' or '*' (deleted) and its values, each
// its type and text. The separators are control characters no test value holds.
constexpr const char* kReader =
    "import dbfread, sys\n"
    "t = dbfread.DBF(sys.argv[1], load=True)\n"
    "unit, part = chr(31), chr(30)\n"
    "print(unit.join(f.name + ':' + f.type + str(f.length) for f in t.fields))\n"
    "for mark, records in (('+', t.records), ('*', t.deleted)):\n"
    "    for r in records:\n"
    "        print(mark + unit.join(type(v).__name__ + part + str(v) for v in r.values()))\n";

// Keeps empty parts, so n separators give n + 1 parts: "a||b" split at '|' gives "a", "" and "b",
// and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos)
      return parts;
    start = end + 1;
  }
}

}  // namespace

DbfreadTable ReadWithDbfread(const std::filesystem::path& table) {
  // The script stands in double quotes and the path in single quotes, so neither may contain its
  // own kind of quote.
  const std::vector<std::string> lines =
      CommandLines(std::string(kPython) + " -c \"" + kReader + "\" '" + table.string() + "'");
  DbfreadTable read;
  if (lines.empty())
    return read;
  read.fields = Split(lines.front(), '\x1f');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    DbfreadRecord record;
    // A record without values prints only its mark; splitting the empty rest would give it one
    // empty value.
    if (line.size() > 1) {
      for (const std::string& value : Split(line.substr(1), '\x1f')) {
        const std::size_t split = value.find('\x1e');
        record.push_back({value.substr(0, split),
                          split == std::string::npos ? std::string() : value.substr(split + 1)});
      }
    }
    (line.front() == '*' ? read.deleted : read.records).push_back(std::move(record));
  }
  return read;
}

std::string JoinedValues(const DbfreadRecord& record, const std::string& none) {
  std::string joined;
  for (std::size_t i = 0; i < record.size(); ++i)
    joined += (i == 0 ? "" : "|") + (record[i].IsNone() ? none : record[i].text);
  return joined;
}

std::vector<std::string> DbfreadLines(const std::filesystem::path& table, const std::string& none) {
  const DbfreadTable read = ReadWithDbfread(table);
  std::string fields;
  for (const std::string& field : read.fields)
    fields += (fields.empty() ? "" : " ") + field;
  // The fields line is there even when nothing was read, so the result is never empty.
  std::vector<std::string> lines{fields};
  for (const DbfreadRecord& record : read.records)
    lines.push_back(JoinedValues(record, none));
  for (const DbfreadRecord& record : read.deleted)
    lines.push_back("*" + JoinedValues(record, none));
  return lines;
}

}  // namespace zipfixtest
