#pragma once

// What the tests of a table held against other programs share, on each system's kind of hold
// (Linux's locks, Windows' sharing): the table as the program sets it up, and a table change
// walked through as the repair makes one.

#include <functional>
#include <memory>

#include "engine/Table.h"
#include "support/TestFolder.h"

namespace zipfixtest {

// The table "Zip.dbf" in folder, set up as the program sets it up and not yet opened.
std::unique_ptr<TTable> MakeTable(const TestFolder& folder, bool exclusive);

// A change of the table "Zip.dbf" in folder made as the repair makes one: the table opened for
// exclusive use and the change begun, the table closed, its field Zip turned to text by a
// restructure, the table reopened and closed, and the change committed or rolled back. Between
// the steps, while the change holds the table, expectHeld runs with what has just happened.
void WalkTableChange(const TestFolder& folder, bool commit,
                     const std::function<void(const char* when)>& expectHeld);

}  // namespace zipfixtest
