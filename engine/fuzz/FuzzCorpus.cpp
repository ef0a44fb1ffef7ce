// Writes the fuzzer's starting corpus: valid tables of every level and kind of field, made by the
// tests' table writer. Usage: table_fuzz_corpus <folder>; the folder is emptied first.

#include <filesystem>
#include <iostream>

#include "support/TestTableWriter.h"

using zipfixtest::TestField;
using zipfixtest::TestTableWriter;

// Builds six small tables in the folder given as its argument, each by a chain that starts from a
// field list, adds rows with their values in field order and ends in WriteTo. With a wrong number
// of arguments it returns 2 before it touches the disk.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: table_fuzz_corpus <folder>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  // A missing folder is no error for remove_all, so a first run works too.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);

  const std::vector<TestField> street = {
      {"ID", 'N', 7}, {"Zip", 'N', 5}, {"CITY", 'C', 28}, {"ST", 'C', 2}, {"LAT", 'N', 12, 6}};
  TestTableWriter::Dbase3(street)
      .Add({"1", "2134", "BOSTON", "MA", "42.358894"})
      .Add({"2", "501", "HOLTSVILLE", "NY", "40.815400"}, true)
      .Add({"3", "", "", "", "*****"})
      .WriteTo(folder / "dbase3.dbf");
  // The second row leaves fields empty and has "?" as its logical, which reads as blank.
  TestTableWriter::Dbase4({{"NAME", 'C', 10},
                           {"DUE", 'D', 8},
                           {"OK", 'L', 1},
                           {"NOTES", 'M', 10},
                           {"RATE", 'F', 10, 3}})
      .ProductionIndexFlag(1)
      .WithoutEndMarker()
      .Add({"ALPHA", "20240131", "T", "         1", "1.500"})
      .Add({"BRAVO", "", "?", "", "-2.250"})
      .WriteTo(folder / "dbase4.dbf");
  // A length of 300 is more than one byte holds: it is 1 * 256 + 44.
  TestTableWriter(0x8B, {{"Zip", 'C', 5}, {"NOTE", 'C', 300}})
      .Add({"02134", "a long note"})
      .WriteTo(folder / "dbase5.dbf");
  // The first name has 17 characters, too long for the 10 bytes of the shorter descriptor.
  TestTableWriter::Dbase7({{"A_LONG_FIELD_NAME", 'C', 6},
                           {"COUNT", 'I', 4},
                           {"RATE", 'O', 8},
                           {"SEQ", '+', 4},
                           {"WHEN", '@', 8},
                           {"BIN", 'B', 10}})
      .Trailer(std::vector<std::byte>(16, std::byte{0}))
      .Add({"ABC", "-5", "2.5", "1", "", ""})
      .Add({"", "", "", "2", "", ""})
      .WriteTo(folder / "dbase7.dbf");
  TestTableWriter::VisualFoxPro(
      {{"ID", 'I', 4}, {"AMOUNT", 'B', 8}, {"NAME", 'C', 8}, {"PRICE", 'Y', 8}, {"STAMP", 'T', 8}})
      .Add({"7", "3.25", "FOX", "", ""})
      .WriteTo(folder / "foxpro.dbf");
  // The same fields with no rows, so that a walk is at its end from the start.
  TestTableWriter::Dbase3(street).WriteTo(folder / "empty.dbf");
  return 0;
}
