// The rewrite pass on its own: its codes against the formatted print they stand for, and what it
// says about a code that does not fit.

#include "app/ZipCodeRewrite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "engine/EngineErrors.h"
#include "support/TestTableAccess.h"
#include "support/TestTableWriter.h"

namespace {

using zipfixtest::OpenTestTable;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

std::string Printed(std::int32_t value) {
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.5d", value);
  return printed;
}

TEST(ZipCodeRewrite, FormatsEveryValueAsTheFormattedPrintDoes) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  std::array<char, kZipCodeCapacity> code{};
  for (const std::int32_t value :
       {0,      1,      9,       10,         42,          501,  2134,     9999, 10000,
        94102,  99999,  100000,  999999,     1000000,     -1,   -9,       -42,  -9999,
        -10000, -99999, -100000, 1000000000, -1000000000, kMax, kMax - 1, kMin, kMin + 1})
    EXPECT_EQ(FormatZipCode(value, code), Printed(value)) << value;
  // A sweep over every width and digit, in steps that touch every digit position.
  for (std::int64_t value = kMin; value <= kMax; value += 999983)
    ASSERT_EQ(FormatZipCode(static_cast<std::int32_t>(value), code),
              Printed(static_cast<std::int32_t>(value)))
        << value;
  for (std::int32_t value = -200000; value <= 200000; ++value)
    ASSERT_EQ(FormatZipCode(value, code), Printed(value)) << value;
}

TEST(ZipCodeRewrite, ACodeThatDoesNotFitNamesItsRecordAndWhetherItIsDeleted) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "not deleted");
    TestFolder folder;
    TestTableWriter::Dbase3({{"Zip", 'C', 5}})
        .Add({"501"})
        .Add({"-42"}, deleted)
        .Add({"7"})
        .WriteTo(folder / "zip.dbf");
    const auto table = OpenTestTable(folder);
    try {
      RewriteZipCodes(*table, *table->FieldNamed("Zip"));
      FAIL() << "the pass went through";
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("Zip code -42 in record 2") +
                                               (deleted ? " (deleted)" : "") +
                                               " does not fit in five characters");
    }
    table->CloseTable();
    table->OpenTable();
    TField* zip = table->FieldNamed("Zip");
    table->MoveFirst();
    EXPECT_EQ(zip->Text(), "00501");
    table->MoveNext();
    EXPECT_EQ(zip->Text(), "-42");
    table->MoveNext();
    EXPECT_EQ(zip->Text(), "7");
  }
}

// The field change writes sound codes padded already, so the pass must leave a record that holds
// its code alone: on a table the engine may not write, it goes through until the first record that
// needs a post, and stops there.
TEST(ZipCodeRewrite, PostsOnlyTheRecordsWhoseCodeChanges) {
  for (const bool allPadded : {true, false}) {
    SCOPED_TRACE(allPadded ? "all padded" : "one to pad");
    TestFolder folder;
    TestTableWriter::Dbase3({{"Zip", 'C', 5}})
        .Add({"00501"})
        .Add({allPadded ? "02134" : " 2134"})
        .Add({"00000"})
        .WriteTo(folder / "zip.dbf");
    std::filesystem::permissions(folder / "zip.dbf", std::filesystem::perms::owner_read);
    const auto table = OpenTestTable(folder);
    if (allPadded) {
      EXPECT_NO_THROW(RewriteZipCodes(*table, *table->FieldNamed("Zip")));
      continue;
    }
    EXPECT_THROW(RewriteZipCodes(*table, *table->FieldNamed("Zip")), EDBEngineError);
    table->MoveFirst();
    table->MoveNext();
    EXPECT_EQ(table->FieldNamed("Zip")->StoredBytes(), " 2134");
  }
}

}  // namespace
