/*
 * Checks how a requested table name is matched to what a folder holds when letter case differs.
 * FindEntry is tried on plain lists of names, then ResolveTableFiles on real files, where it must
 * also find the companions beside the table. A refusal arrives as a thrown EngineFailure, so those
 * tests compare its code and its text. No state passes between tests: each one that needs files
 * fills its own TestFolder.
 */
#include "core/session/NameResolution.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "storage/FileSystem.h"
#include "support/TestTableWriter.h"

namespace {

using engine::EngineFailure;

struct EntryCase {
  const char* what;
  // The order matters only where several entries differ in case alone. A found of nullopt means
  // that no entry matches, which is a normal result and not a failure.
  std::vector<std::string> entries;
  const char* name;
  std::optional<std::string> found;
};

TEST(NameResolution, FindsAnEntryWithoutRegardToLetterCase) {
  const EntryCase cases[] = {
      {"the exact spelling", {"zip.dbf"}, "zip.dbf", "zip.dbf"},
      {"another case", {"ZIP.DBF"}, "Zip.dbf", "ZIP.DBF"},
      {"mixed case", {"readme", "zIP.dBf"}, "Zip.dbf", "zIP.dBf"},
      {"the exact spelling wins over others",
       {"ZIP.DBF", "Zip.dbf", "zip.dbf"},
       "Zip.dbf",
       "Zip.dbf"},
      {"none", {"zip.dbt", "zipdbf", "zip.dbf.bak"}, "Zip.dbf", std::nullopt},
      {"an empty folder", {}, "Zip.dbf", std::nullopt},
  };
  for (const EntryCase& c : cases)
    EXPECT_EQ(engine::FindEntry(c.entries, c.name, "/data"), c.found) << c.what;
}

TEST(NameResolution, RefusesAnAmbiguousNameNamingBothEntries) {
  // Neither spelling equals "Zip.dbf", so the preference for an exact match cannot settle it. With
  // "Zip.dbf" also in the list, the call would return that entry, as in the test above.
  const std::vector<std::string> entries = {"ZIP.DBF", "readme", "zip.DBF"};
  try {
    engine::FindEntry(entries, "Zip.dbf", "/data");
    FAIL() << "accepted";
  } catch (const EngineFailure& failure) {
    EXPECT_EQ(failure.Code(), engine::kAmbiguousName);
    EXPECT_STREQ(failure.what(),
                 "More than one file matches 'Zip.dbf' without regard to letter case: 'ZIP.DBF' "
                 "and 'zip.DBF'.");
    EXPECT_EQ(failure.Entries()[0].context, std::vector<std::string>{"Folder: /data"});
  }
}

// The temporary stream is destroyed at the end of the statement, so the file is closed before the
// next step. One byte is enough because these tests resolve names and never open a table.
void Touch(const std::filesystem::path& path) {
  std::ofstream(path) << "x";
}

TEST(NameResolution, FindsTheTableAndItsCompanionsBeside) {
  zipfixtest::TestFolder folder;
  Touch(folder / "ZIP.DBF");
  Touch(folder / "zip.Mdx");
  Touch(folder / "Zip.DBT");
  std::filesystem::create_directory(folder / "zip.cdx");  // a folder is no companion
  // The name comes without an extension and must still lead to ZIP.DBF; each companion keeps its
  // own spelling on disk.
  const auto files = engine::ResolveTableFiles(engine::FileSystem::System(), folder.Path(), "Zip");
  EXPECT_EQ(files.table, folder / "ZIP.DBF");
  EXPECT_EQ(files.mdx, folder / "zip.Mdx");
  EXPECT_EQ(files.dbt, folder / "Zip.DBT");
  EXPECT_FALSE(files.fpt.has_value());
  EXPECT_FALSE(files.cdx.has_value());
  EXPECT_FALSE(files.HasFoxProCompanion());
}

TEST(NameResolution, RefusesWhatNamesNoTable) {
  zipfixtest::TestFolder folder;
  Touch(folder / "zip.dbf");
  Touch(folder / "ZIP.MDX");
  // Neither index file is spelled "zip.mdx", so asking for zip.dbf finds its table exactly and
  // fails only at the companion. Where the file system ignores case, this line rewrites ZIP.MDX
  // instead.
  Touch(folder / "Zip.Mdx");
  std::filesystem::create_directory(folder / "folder.dbf");
  struct RefusalCase {
    const char* what;
    std::filesystem::path folder;
    const char* name;
    EngineResult code;
    // A fragment of the expected message. It tells apart cases that share a code, such as a
    // missing table and a folder named like one.
    const char* saying;
  };
  const RefusalCase cases[] = {
  // Two names that differ in case alone cannot both be in one folder on Windows.
#ifndef _WIN32
      {"an ambiguous companion", folder.Path(), "zip.dbf", engine::kAmbiguousName,
       "matches 'zip.mdx'"},
#endif
      {"a missing table", folder.Path(), "streets.dbf", engine::kTableNotFound,
       "no file named 'streets.dbf'"},
      {"a folder named like a table", folder.Path(), "folder.dbf", engine::kTableNotFound,
       "'folder.dbf' is not a file"},
      {"a missing folder", folder / "gone", "zip.dbf", engine::kFolderNotFound, "gone"},
      {"no name", folder.Path(), "", engine::kInvalidTableName, "No table name"},
      {"a path for a name", folder.Path(), "../zip.dbf", engine::kInvalidTableName,
       "not the name of a file"},
  };
  for (const RefusalCase& c : cases) {
    try {
      engine::ResolveTableFiles(engine::FileSystem::System(), c.folder, c.name);
      // ADD_FAILURE, unlike FAIL, does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EngineFailure& failure) {
      EXPECT_EQ(failure.Code(), c.code) << c.what << ": " << failure.what();
      EXPECT_NE(std::string(failure.what()).find(c.saying), std::string::npos)
          << c.what << ": " << failure.what();
    }
  }
}

}  // namespace
