/*
 * Opens zip.dbf in a folder through the engine and flattens its fields and records into strings,
 * plus a primary index flag, so that a test can compare a whole table at once. The writer for the
 * street table is built here too.
 */
#include "RepairedTable.h"

#include "engine/EngineCalls.h"
#include "engine/Table.h"

using zipfixtest::TestTableWriter;

TableContents ReadTable(const std::string& folder) {
  TTable table(nullptr);
  table.SetDatabaseName(folder);
  table.SetTableName("zip.dbf");
  table.OpenTable();
  TableContents contents;
  for (int i = 0; i < table.CountFields(); ++i) {
    const TField* field = table.Fields(i);
    // A type other than text or float becomes "?", so it shows up in the comparison. A text Zip of
    // size 5 after another field adds " Zip:C5".
    const char* type = field->DataType() == ftString  ? "C"
                       : field->DataType() == ftFloat ? "N"
                                                      : "?";
    contents.fields +=
        (i > 0 ? " " : "") + field->FieldName() + ":" + type + std::to_string(field->Size());
  }
  for (table.MoveFirst(); !table.AtEnd(); table.MoveNext()) {
    std::string record;
    for (int i = 0; i < table.CountFields(); ++i)
      record += (i > 0 ? "|" : "") + table.Fields(i)->Text();
    contents.records.push_back(record);
  }
  CursorProperties properties{};
  CheckEngineResult(GetCursorProperties(table.CursorHandle(), properties));
  contents.primaryIndex = properties.hasPrimaryIndex == kEngineTrue;
  return contents;
}

TestTableWriter StreetTable() {
  return TestTableWriter::Dbase4({{"ID", 'N', 4}, {"Zip", 'N', 5}, {"CITY", 'C', 12}});
}
