#include "platform/Files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/WindowTesting.h"

namespace fs = std::filesystem;

namespace {

using zipfixtest::TestFolder;

TEST(FileExists, MatchesTheNameIgnoringCaseAndOnlyFiles) {
  TestFolder folder;
  folder.MakeFile("lower/zip.dbf");
  folder.MakeFile("upper/ZIP.DBF");
  folder.MakeFile("mixed/Zip.Dbf");
  folder.MakeFolder("folder/zip.dbf");
  folder.MakeFile("other/zip.dbf.bak");
  folder.MakeFile("other/zipxdbf");
  folder.MakeFile("linked/target.dbf");
  fs::create_symlink("target.dbf", folder.Path().string() + "/linked/ZIP.dbf");
  folder.MakeFolder("dangling");
  fs::create_symlink("missing.dbf", folder.Path().string() + "/dangling/zip.dbf");
  // The exact spelling wins: here it is a folder, so the file of another case does not count.
  folder.MakeFolder("exact-folder/zip.dbf");
  folder.MakeFile("exact-folder/ZIP.DBF");
  folder.MakeFile("ambiguous/ZIP.DBF");
  folder.MakeFile("ambiguous/Zip.dbf");

  struct Case {
    const char* folder;
    bool expected;
  };
  const Case cases[] = {
      {"lower", true},     {"upper", true},           {"mixed", true},     {"folder", false},
      {"other", false},    {"linked", true},          {"dangling", false}, {"exact-folder", false},
      {"ambiguous", true}, {"no-such-folder", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(folder.Path().string() + "/" + c.folder + "/zip.dbf"), c.expected)
        << c.folder;
  }
}

TEST(FileExists, UnreadableFolderGivesFalse) {
  if (geteuid() == 0)
    GTEST_SKIP() << "the superuser reads every folder";
  TestFolder folder;
  folder.MakeFile("locked/ZIP.DBF");
  fs::permissions(folder.Path().string() + "/locked", fs::perms::none);
  EXPECT_FALSE(FileExists(folder.Path().string() + "/locked/zip.dbf"));
  fs::permissions(folder.Path().string() + "/locked", fs::perms::owner_all);
}

TEST(FilePaths, ExtractFilePathKeepsTheLastSeparator) {
  EXPECT_EQ(ExtractFilePath("/opt/quorvel/zipfix"), "/opt/quorvel/");
  EXPECT_EQ(ExtractFilePath("/zipfix"), "/");
  EXPECT_EQ(ExtractFilePath("zipfix"), "");
  EXPECT_EQ(JoinPath("/data", "zip.dbf"), "/data/zip.dbf");
  EXPECT_EQ(JoinPath("/", "zip.dbf"), "/zip.dbf");
}

TEST(FilePaths, NativeFolderPathIsAbsoluteAndNormal) {
  const std::string current = fs::current_path().string();
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"", ""},
      {"/", "/"},
      {"//", "/"},
      {"/data/", "/data"},
      {"/data//streets///", "/data/streets"},
      {"/data/./streets/../roads", "/data/roads"},
      {"/..", "/"},
      {"streets", current + "/streets"},
      {".", current},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NativeFolderPath(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
