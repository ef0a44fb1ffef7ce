// What the rebuilds write, read by independent readers: Debian's python3-dbfread and GDAL's
// ogrinfo read every record of a restructured and indexed table with the right values and types,
// and Perl's XBase (index_dump) walks the new tag in ascending order with the right record
// numbers, also through a tree of several levels; the table dBASE 5 wrote keeps its tag and its
// memo references through a restructure of another field.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>

#include "support/Dbfread.h"
#include "support/RestructureRequests.h"
#include "support/TestCommands.h"
#include "support/TestTableWriter.h"

namespace {

using zipfixtest::AddIndex;
using zipfixtest::CommandLines;
using zipfixtest::CommandSucceeds;
using zipfixtest::DbfreadRecord;
using zipfixtest::DbfreadTable;
using zipfixtest::EngineMessage;
using zipfixtest::PythonHas;
using zipfixtest::ReadWithDbfread;
using zipfixtest::RestructureRequest;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;
using zipfixtest::ZipToText;

// Every field as name:type+length, then every record, deleted ones after the others with a
// leading '*', each value as its Python type and text.
std::vector<std::string> DbfreadRows(const TestFolder& folder, const std::string& table) {
  const DbfreadTable read = ReadWithDbfread(folder / table);
  std::string fields;
  for (const std::string& field : read.fields)
    fields += (fields.empty() ? "" : " ") + field;
  // The field definitions form the first row, so one comparison against an expected list checks
  // the structure and the values together.
  std::vector<std::string> rows{fields};
  const auto add = [&](const DbfreadRecord& record, const char* mark) {
    std::string row = mark;
    for (std::size_t i = 0; i < record.size(); ++i) {
      std::string text = record[i].text;
      // Cuts trailing NULs. For a text that is empty or all NULs, find_last_not_of returns npos,
      // and npos + 1 wraps to 0, so the whole text is erased.
      text.erase(text.find_last_not_of('\0') + 1);
      // None is written without a type, so an unset value ("None") stays distinct from an empty
      // string ("str ").
      row += (i == 0 ? "" : "|") + (record[i].IsNone() ? "None" : record[i].type + " " + text);
    }
    rows.push_back(row);
  };
  // Rows therefore don't follow record numbers once a record is deleted: a deleted record 3 of
  // four comes out last.
  for (const DbfreadRecord& record : read.records)
    add(record, "");
  for (const DbfreadRecord& record : read.deleted)
    add(record, "*");
  return rows;
}

// The field definitions and values ogrinfo reports, without its other lines. GDAL leaves deleted
// records out, and a blank date unset.
std::vector<std::string> OgrinfoFieldsAndValues(const std::filesystem::path& table) {
  std::vector<std::string> kept;
  for (const std::string& line : CommandLines("ogrinfo -ro -al '" + table.string() + "'")) {
    // Matches lines such as "ID: Integer (7.0)". The search for ": " comes first, so front() is
    // not called on an empty line.
    const bool definition = line.find(": ") != std::string::npos &&
                            line.find('(') != std::string::npos && line.front() != ' ' &&
                            line.rfind("Layer", 0) != 0;
    // Matches the indented lines of a feature, such as "  ID (Integer) = 1".
    const bool value = line.rfind("  ", 0) == 0 && line.find(" = ") != std::string::npos;
    if (definition || value)
      kept.push_back(line);
  }
  return kept;
}

// Without a tag the lines are the names of the tags in the file; with one they are its entries in
// index order, the key followed by a space and the record number.
std::vector<std::string> IndexDump(const std::filesystem::path& mdx, const std::string& tag = "") {
  return CommandLines("index_dump '" + mdx.string() + "'" + (tag.empty() ? "" : " " + tag));
}

// A failed ASSERT returns from this helper alone. The calling test is marked as failed but runs
// on.
void Restructure(const RestructureRequest& request, const TestFolder& folder) {
  const EngineResult result = request.Run(folder.Path());
  ASSERT_EQ(result, 0) << EngineMessage(result);
}

// Zip goes from number to text first and the index on ID comes second, so both readers see a file
// that was rebuilt twice.
TEST(RebuildInterop, IndependentReadersReadARestructuredAndIndexedTable) {
  if (!PythonHas("dbfread"))
    GTEST_SKIP() << "python3-dbfread is not installed";
  if (!CommandSucceeds("command -v ogrinfo"))
    GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  TestFolder folder;
  // The values cover a whole number, one with a zero decimal, a negative rate, a deleted record
  // and blanks in a number, a date and the field to be converted.
  TestTableWriter::Dbase4(
      {{"ID", 'N', 7}, {"Zip", 'N', 7, 1}, {"CITY", 'C', 20}, {"RATE", 'N', 8, 2}, {"DUE", 'D', 8}})
      .Add({"1", "2134", "BOSTON", "1.50", "20240131"})
      .Add({"2", "501.0", "HOLTSVILLE", "-3.25", "19991231"})
      .Add({"3", "94102", "SAN FRANCISCO", "0.00", "20000229"}, true)
      .Add({"4", "", "NOWHERE", "", ""})
      .WriteTo(folder / "zip.dbf");
  Restructure(ZipToText(folder.Path()), folder);
  Restructure(AddIndex(1), folder);

  // The blank Zip of record 4 reads as an empty string because the field is text by now, while its
  // blank RATE and DUE read as None. 501.0 has become 501.
  EXPECT_EQ(
      DbfreadRows(folder, "zip.dbf"),
      (std::vector<std::string>{"ID:N7 Zip:C5 CITY:C20 RATE:N8 DUE:D8",
                                "int 1|str 2134|str BOSTON|float 1.5|date 2024-01-31",
                                "int 2|str 501|str HOLTSVILLE|float -3.25|date 1999-12-31",
                                "int 4|str |str NOWHERE|None|None",
                                "*int 3|str 94102|str SAN FRANCISCO|float 0.0|date 2000-02-29"}));
  // Records 1, 2 and 4 are listed. Record 4 has no DUE line, and its blank Zip shows as (null).
  EXPECT_EQ(OgrinfoFieldsAndValues(folder / "zip.dbf"),
            (std::vector<std::string>{
                "ID: Integer (7.0)", "Zip: String (5.0)", "CITY: String (20.0)", "RATE: Real (8.2)",
                "DUE: Date (10.0)", "  ID (Integer) = 1", "  Zip (String) = 2134",
                "  CITY (String) = BOSTON", "  RATE (Real) = 1.50", "  DUE (Date) = 2024/01/31",
                "  ID (Integer) = 2", "  Zip (String) = 501", "  CITY (String) = HOLTSVILLE",
                "  RATE (Real) = -3.25", "  DUE (Date) = 1999/12/31", "  ID (Integer) = 4",
                "  Zip (String) = (null)", "  CITY (String) = NOWHERE", "  RATE (Real) = (null)"}));
}

// Builds one tag on a number field and one on a text field over the same records, then compares
// the full walk of both with an order worked out here.
TEST(RebuildInterop, IndexDumpWalksTheNewTagsOfATableOf100000Records) {
  if (!CommandSucceeds("command -v index_dump"))
    GTEST_SKIP() << "index_dump (libdbd-xbase-perl) is not installed";
  TestFolder folder;
  constexpr std::uint32_t kRecords = 100000;
  std::vector<std::uint32_t> ids(kRecords);
  std::iota(ids.begin(), ids.end(), 1u);
  // Shuffled IDs keep record order from matching key order, so a tag that merely followed the
  // records would fail. The fixed seed repeats the same order on each run.
  std::shuffle(ids.begin(), ids.end(), std::mt19937(4));
  std::vector<std::string> zips(kRecords);
  TestTableWriter writer = TestTableWriter::Dbase4({{"ID", 'N', 7}, {"Zip", 'N', 5}});
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    // 7919 shares no factor with 100000, so the values 0 to 99999 come up once each: 501 for i =
    // 0, 8420 for i = 1. The largest product, about 792 million, fits in 32 bits.
    zips[i] = std::to_string((i * 7919u + 501u) % 100000u);
    // Marks 11112 records as deleted, the first one among them.
    writer.Add({std::to_string(ids[i]), zips[i]}, i % 9 == 0);
  }
  writer.WriteTo(folder / "zip.dbf");
  Restructure(ZipToText(folder.Path()), folder);
  Restructure(AddIndex(1), folder);
  // Starts from the request for the ID index and turns it into a plain index on Zip, neither
  // primary nor unique. Key fields count from 1, so 2 is Zip.
  RestructureRequest byZip = AddIndex(1);
  byZip.indexDescriptors[0].primary = 0;
  byZip.indexDescriptors[0].unique = 0;
  byZip.indexDescriptors[0].keyFields[0] = 2;
  Restructure(byZip, folder);

  std::vector<std::string> tags = IndexDump(folder / "zip.mdx");
  // Sorted because the order in which the tags are listed is not what is being tested.
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<std::string>{"ID", "ZIP"}));

  // ID: one entry per record, deleted ones included, in ascending order of the IDs.
  std::vector<std::uint32_t> byId(kRecords);
  // Inverts the shuffle: byId[k - 1] is the number of the record whose ID is k. If ids[0] were 42,
  // byId[41] would be 1.
  for (std::uint32_t i = 0; i < kRecords; ++i)
    byId[ids[i] - 1] = i + 1;
  const std::vector<std::string> idLines = IndexDump(folder / "zip.mdx", "ID");
  // Has to be an ASSERT, since the loop below indexes idLines up to kRecords.
  ASSERT_EQ(idLines.size(), kRecords);
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    const std::string& line = idLines[i];
    // Compares what follows the last space, the record number, so the way the key is printed
    // doesn't matter. ASSERT stops at the first wrong entry.
    ASSERT_EQ(line.substr(line.rfind(' ') + 1), std::to_string(byId[i])) << "entry " << i;
  }

  // Zip: the text the restructure made, padded to five characters, in ascending order.
  std::vector<std::string> expected;
  // Four spaces are enough, as the shortest value has one digit. Record 1 holds 501 and gives "501
  // ", a space and "1".
  for (std::uint32_t i = 0; i < kRecords; ++i)
    expected.push_back((zips[i] + "    ").substr(0, 5) + " " + std::to_string(i + 1));
  // Keys compare as text, so "10   " comes before "2    ". The record number starts at position 6,
  // after the key and its space, and compares as a number.
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    const int byKey = a.compare(0, 5, b, 0, 5);
    return byKey != 0 ? byKey < 0 : std::stoul(a.substr(6)) < std::stoul(b.substr(6));
  });
  EXPECT_EQ(IndexDump(folder / "zip.mdx", "ZIP"), expected);
}

TEST(RebuildInterop, TheDbase5TableKeepsItsTagAndMemosThroughARestructure) {
  if (!CommandSucceeds("command -v index_dump") || !PythonHas("dbfread"))
    GTEST_SKIP() << "index_dump (libdbd-xbase-perl) or python3-dbfread is not installed";
  TestFolder folder;
  zipfixtest::CopyDbase5Fixture(folder.Path());
  // Changes ID, which is neither the field behind NAMETAG nor the memo field, so tag and memos
  // have to survive a change in record layout. The table is asked for in lower case although its
  // files are named in upper case.
  Restructure(zipfixtest::ModifyField(
                  folder.Path(), "ID",
                  [](FieldDescriptor& id) {
                    id.fieldType = kFieldTypeText;
                    id.units1 = 4;
                  },
                  "testgen.dbf"),
              folder);
  // NAME is ten characters wide, so the key is padded to ten before the space and the record
  // number.
  EXPECT_EQ(IndexDump(folder / "TESTGEN.MDX", "NAMETAG"),
            (std::vector<std::string>{"ALPHA      1", "BRAVO      2"}));
  // The memo texts come out only if the references in the rebuilt records still lead to the right
  // blocks.
  EXPECT_EQ(
      DbfreadRows(folder, "TESTGEN.DBF"),
      (std::vector<std::string>{"ID:C4 NAME:C10 NOTES:M10", "str 1|str ALPHA|str first memo note",
                                "str 2|str BRAVO|str second"}));
}

}  // namespace
