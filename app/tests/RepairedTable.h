#pragma once

// What the tests of "Fix Zips" read back from a table through the engine, on every system, and
// the street table most of them start from.

#include <string>
#include <vector>

#include "support/TestTableWriter.h"

using Lines = std::vector<std::string>;

// What the engine reads in the table: each field as name, type and size, and each record as the
// texts of its fields joined by '|'; whether it has a primary index.
struct TableContents {
  std::string fields;
  Lines records;
  bool primaryIndex = false;
};

TableContents ReadTable(const std::string& folder);

// The street table most tests start from: an ID, a numeric Zip of five digits and a city.
zipfixtest::TestTableWriter StreetTable();
