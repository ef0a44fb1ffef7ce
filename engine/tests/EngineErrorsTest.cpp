/*
 * Checks how EDBEngineError builds its message from a code, the code's text and a list of entries.
 * The texts are taken in order, the code's first and then each entry's text followed by its
 * context lines; they are trimmed, blanks and repeats are dropped, and the rest are joined by line
 * breaks. When nothing is left, the code in hexadecimal stands in.
 */
#include "engine/EngineErrors.h"

#include <gtest/gtest.h>

namespace {

struct CompositionCase {
  const char* what;
  EngineResult code;
  std::string codeText;
  std::vector<EngineErrorEntry> entries;
  std::string message;
};

TEST(EngineErrorMessage, ComposesTheEnginesTextsByTheRules) {
  // In the read-only case the two entries bring four texts, of which one survives: both entry
  // texts repeat the code's text in another case, and "table: X" repeats "Table: x".
  const CompositionCase cases[] = {
      {"code text alone", 0x0101, "Table does not exist.", {}, "Table does not exist."},
      {"entry text then its context, in order",
       0x0202,
       "The table header is corrupt.",
       {{0x0202, "The record length is wrong.", {"Table: /a/zip.dbf", "Record: 5"}}},
       "The table header is corrupt.\nThe record length is wrong.\nTable: /a/zip.dbf\nRecord: 5"},
      {"texts are trimmed",
       0x0301,
       "  The table is in use. \n",
       {{0x0301, "\tAnother program has it open.  ", {" Table: x "}}},
       "The table is in use.\nAnother program has it open.\nTable: x"},
      {"empty and blank texts are left out",
       0x0301,
       "",
       {{0x0301, "   ", {"", "Table: x"}}},
       "Table: x"},
      {"a text equal to an earlier one ignoring case is left out",
       0x0401,
       "The table is read-only.",
       {{0x0401, "THE TABLE IS READ-ONLY.", {"Table: x"}},
        {0x0401, "the table is read-only.", {"table: X"}}},
       "The table is read-only.\nTable: x"},
      {"texts that differ only beyond trimming are equal",
       0x0401,
       "Read-only",
       {{0x0401, " read-only  ", {}}},
       "Read-only"},
      {"no text at all", 0x0A1F, "", {}, "Engine error $0A1F"},
      {"no text at all, small code", 0x0007, " ", {{0x0007, "", {" "}}}, "Engine error $0007"},
      {"no text at all, large code", 0xFFFF, "", {}, "Engine error $FFFF"},
  };
  for (const CompositionCase& c : cases) {
    const EDBEngineError error(c.code, c.codeText, c.entries);
    EXPECT_EQ(error.what(), c.message) << c.what;
    EXPECT_EQ(error.Code(), c.code) << c.what;
    // Dropping a text from the message does not drop its entry; the error keeps the full list.
    EXPECT_EQ(error.Entries().size(), c.entries.size()) << c.what;
  }
}

TEST(EngineErrorMessage, EngineNotStartedNamesTheCodeInFourUpperCaseDigits) {
  EXPECT_STREQ(
      EDBEngineError::EngineNotStarted(0x0801).what(),
      "An error occurred while attempting to initialize the database engine (error $0801)");
  EXPECT_STREQ(
      EDBEngineError::EngineNotStarted(0xBEEF).what(),
      "An error occurred while attempting to initialize the database engine (error $BEEF)");
}

TEST(EngineErrorMessage, EngineErrorsAreDatabaseErrors) {
  try {
    // Caught by the base type, so an error outside that hierarchy would escape the handler and
    // fail the test.
    throw EDBEngineError(0x0101, "Table does not exist.", {});
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Table does not exist.");
  }
}

}  // namespace
