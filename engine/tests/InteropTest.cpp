// The engine against independent readers and writers of dBASE tables: what the engine writes reads
// back the same through Debian's python3-dbfread, and tables that shapelib's tools and python3-dbf
// write open and read right in the engine.

#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "engine/Table.h"
#include "support/Dbfread.h"
#include "support/TestCommands.h"
#include "support/TestTableAccess.h"
#include "support/TestTableWriter.h"

namespace {

using zipfixtest::CommandOutput;
using zipfixtest::DbfreadTable;
using zipfixtest::JoinedValues;
using zipfixtest::OpenTestTable;
using zipfixtest::PythonHas;
using zipfixtest::PythonOutput;
using zipfixtest::ReadWithDbfread;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

// Every record as "value|value|...", deleted ones marked with a leading "*".
std::vector<std::string> EngineRows(TTable& table) {
  // The walk uses the table's own cursor and leaves it at the end, so a caller has to move it
  // before reading a field again.
  std::vector<std::string> rows;
  for (table.MoveFirst(); !table.AtEnd(); table.MoveNext()) {
    std::string row;
    for (int i = 0; i < table.CountFields(); ++i)
      row += (i == 0 ? "" : "|") + table.Fields(i)->Text();
    rows.push_back(row);
  }
  return rows;
}

// Writes a table, edits every record through the engine, closes it, and then has dbfread report
// live and deleted records. The deleted second record is edited like the others, since the walk
// visits it too.
TEST(Interop, WhatTheEngineWritesReadsBackThroughDbfread) {
  if (!PythonHas("dbfread"))
    GTEST_SKIP() << "python3-dbfread is not installed";
  TestFolder folder;
  TestTableWriter::Dbase4({{"ID", 'N', 7},
                           {"Zip", 'C', 5},
                           {"CITY", 'C', 28},
                           {"RATE", 'N', 8, 2},
                           {"DUE", 'D', 8},
                           {"OK", 'L', 1}})
      .Add({"1", "2134", "BOSTON", "1.00", "20240131", "F"})
      .Add({"2", "501", "HOLTSVILLE", "", "", ""}, true)
      .Add({"3", "94102", "SAN FRANCISCO", "-3.25", "19991231", "T"})
      .WriteTo(folder / "zip.dbf");
  {
    const auto table = OpenTestTable(folder, "Zip.dbf");
    char code[16];
    int n = 0;
    for (table->MoveFirst(); !table->AtEnd(); table->MoveNext(), ++n) {
      table->BeginEdit();
      // A precision of 5 pads with zeros to at least five digits: 2134 becomes 02134 and 501
      // becomes 00501, while 94102 stays as it is.
      std::snprintf(code, sizeof code, "%.5d", table->FieldNamed("Zip")->ReadAsInteger());
      table->FieldNamed("Zip")->WriteValue(code);
      table->FieldNamed("RATE")->WriteValue(n == 1 ? "12.5" : "0.75");
      // The three records between them cover an emptied date, a leap day, and both logical values
      // given as a word and as a letter: False and Y.
      table->FieldNamed("DUE")->WriteValue(n == 0 ? "" : "20000229");
      table->FieldNamed("OK")->WriteValue(n == 2 ? "False" : "Y");
      table->PostRecord();
    }
  }
  // The block above has closed the table by now, so the separate Python process reads finished
  // files.
  const DbfreadTable read = ReadWithDbfread(folder / "zip.dbf");
  std::string rows;
  for (const auto& record : read.records)
    rows += JoinedValues(record, "") + "\n";
  // Deleted records come in a list of their own and are appended after the live ones, which puts
  // record 2 last in the expected text.
  for (const auto& record : read.deleted)
    rows += "*" + JoinedValues(record, "") + "\n";
  EXPECT_EQ(rows,
            "1|02134|BOSTON|0.75||True\n"
            "3|94102|SAN FRANCISCO|0.75|2000-02-29|False\n"
            "*2|00501|HOLTSVILLE|12.5|2000-02-29|True\n");
}

// Creates a table with shapelib's command line tools and reads it through the engine. Zip is
// numeric here, so it comes back as 2134 with no leading zero.
TEST(Interop, TablesThatShapelibWritesReadInTheEngine) {
#ifdef _WIN32
  GTEST_SKIP() << "shapelib's tools are Linux programs, which a Windows program cannot start";
#endif
  if (::access("/usr/bin/dbfcreate", X_OK) != 0 || ::access("/usr/bin/dbfadd", X_OK) != 0)
    GTEST_SKIP() << "shapelib's dbfcreate and dbfadd are not installed";
  TestFolder folder;
  const std::string file = (folder / "ZIP.DBF").string();
  // Each -n takes a name, a width and a number of decimals; -s takes a name and a width. The
  // single quotes keep the path and names with spaces whole in the shell.
  CommandOutput("/usr/bin/dbfcreate '" + file + "' -n ID 7 0 -s CITY 28 -n Zip 5 0 -n LAT 12 6");
  CommandOutput("/usr/bin/dbfadd '" + file + "' 1 BOSTON 2134 42.358894");
  CommandOutput("/usr/bin/dbfadd '" + file + "' 2 'SAN FRANCISCO' 94102 37.779300");
  CommandOutput("/usr/bin/dbfadd '" + file + "' 3 '' 0 -0.5");
  const auto table = OpenTestTable(folder, "Zip.dbf");
  // LAT has six decimals, so -0.5 was stored as -0.500000, and the engine shows the digits as they
  // stand in the file. The empty city stays an empty text.
  EXPECT_EQ(EngineRows(*table),
            (std::vector<std::string>{"1|BOSTON|2134|42.358894", "2|SAN FRANCISCO|94102|37.779300",
                                      "3||0|-0.500000"}));
  // EngineRows left the cursor at the end. The lower-case name also shows that field lookup
  // ignores case.
  table->MoveFirst();
  EXPECT_EQ(table->FieldNamed("zip")->ReadAsInteger(), 2134);
}

// Has python3-dbf write the same three records in three table formats, each in a folder of its
// own, and expects the engine to read equal rows and report the right table type.
TEST(Interop, TablesThatPythonDbfWritesReadInTheEngine) {
  if (!PythonHas("dbf"))
    GTEST_SKIP() << "python3-dbf is not installed";
  struct WriterCase {
    const char* dbfType;
    const char* tableType;
  };
  // Both db3 and clp tables are reported as DBASE; vfp alone is FOXPRO.
  for (const WriterCase& c :
       {WriterCase{"db3", "DBASE"}, WriterCase{"clp", "DBASE"}, WriterCase{"vfp", "FOXPRO"}}) {
    TestFolder folder;
    // The table type is spliced into the script's source, while the path travels as an argument
    // and arrives as sys.argv[1]. Indexing starts at 0, so table[1], the one deleted, is
    // HOLTSVILLE.
    PythonOutput(folder.Path(),
                 R"(
import datetime, dbf, sys
table = dbf.Table(sys.argv[1], 'ID N(7,0); CITY C(28); ZIP N(5,0); DUE D; OK L',
                  dbf_type=')" +
                     std::string(c.dbfType) + R"(')
table.open(dbf.READ_WRITE)
table.append((1, 'BOSTON', 2134, datetime.date(2024, 1, 31), True))
table.append((2, 'HOLTSVILLE', 501, None, False))
table.append((3, 'SAN FRANCISCO', 94102, datetime.date(1999, 12, 31), None))
dbf.delete(table[1])
table.close()
)",
                 {(folder / "zip.dbf").string()});
    const auto table = OpenTestTable(folder, "Zip.dbf");
    CursorProperties properties;
    CheckEngineResult(GetCursorProperties(table->CursorHandle(), properties));
    EXPECT_STREQ(properties.tableType, c.tableType) << c.dbfType;
    // None comes back as empty text for the date in row 2 and for the logical field in row 3, so
    // an unset logical stays distinct from False. The deleted record keeps its place.
    EXPECT_EQ(EngineRows(*table),
              (std::vector<std::string>{"1|BOSTON|2134|20240131|True", "2|HOLTSVILLE|501||False",
                                        "3|SAN FRANCISCO|94102|19991231|"}))
        << c.dbfType;
  }
}

}  // namespace
