// scripts/run as a newcomer starts it on a machine without a display, in a checkout whose build
// exists: it must do its job there too, showing the repair from the shell on the sample street
// data, and end with status 0. The sample it repaired is then read by python3-dbfread and set
// beside a fresh copy of the same sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestCommands.h"
#include "support/TestFolder.h"

namespace fs = std::filesystem;
using zipfixtest::CommandLines;
using zipfixtest::kPython;
using zipfixtest::PythonHas;
using zipfixtest::TestFolder;

namespace {

using Lines = std::vector<std::string>;

TEST(RunScript, WithoutADisplayItRepairsTheSampleFromTheShellAndSaysHowToSeeTheWindow) {
  const fs::path source = ZIPFIX_SOURCE_DIR;
  // Status 0 is checked by CommandLines, as for every command it runs.
  const Lines lines = CommandLines("cd '" + source.string() +
                                   "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
                                   "scripts/run </dev/null");

  // Before this come the lines of the build, which depend on what was left to build.
  const Lines expected = {
      "build/street-data/zip.dbf: 300 street records with numeric Zip codes",
      "No display to show the window on, so here is the repair from the shell instead:",
      "$ build/zipfix --check build/street-data",
      "build/street-data: dBASE III+/IV table, 300 records, 0 deleted",
      "  Zip (stored as Zip): N(5,0), a number",
      "  codes the repair would change: 31",
      "  blank or unreadable codes: none",
      "  codes that do not fit five characters: none",
      "  repeated values in the first field (ID): none",
      "  index tags: none",
      "  ready for the repair",
      "$ build/zipfix --fix build/street-data",
      "build/street-data: Done - street data zip codes now have the correct format.",
      "$ build/zipfix --check build/street-data",
      "build/street-data: dBASE III+/IV table, 300 records, 0 deleted",
      "  Zip (stored as Zip): C(5), text",
      "  Street data zip codes are already in the correct format.",
      "  index tags: ID",
      // One line of the script's, wrapped here.
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      "To see the window, run scripts/run in a desktop session, or over 'ssh -X' from one; a "
      "virtual X server (xvfb-run) shows it to no one.",
  };
  const auto first = std::find(lines.begin(), lines.end(), expected.front());
  ASSERT_NE(first, lines.end()) << testing::PrintToString(lines);
  EXPECT_EQ(Lines(first, lines.end()), expected);

  if (!PythonHas("dbfread"))
    GTEST_SKIP() << "python3-dbfread is not installed";
  TestFolder fresh;
  CommandLines("'" + (source / "build/zipfix-street-data").string() + "' '" +
               fresh.Path().string() + "'");
  // Every code of the fresh sample, padded to five digits, is what the repaired one holds.
  const Lines compared =
      CommandLines(std::string(kPython) + " -c \"" +
                   "import dbfread, sys\n"
                   "repaired = dbfread.DBF(sys.argv[1])\n"
                   "fresh = dbfread.DBF(sys.argv[2])\n"
                   "print(*(f.name + ':' + f.type + str(f.length) for f in repaired.fields))\n"
                   "codes = [r['Zip'] for r in repaired]\n"
                   "print(len(codes), codes == ['%05d' % r['Zip'] for r in fresh])\n" +
                   "\" '" + (source / "build/street-data/zip.dbf").string() + "' '" +
                   (fresh.Path() / "zip.dbf").string() + "'");
  EXPECT_EQ(compared, (Lines{"ID:N7 Zip:C5 CITY:C28 STATE:C2 COUNTY:C25 LATITUDE:N10 LONGITUDE:N11",
                             "300 True"}));
  EXPECT_TRUE(fs::exists(source / "build/street-data/zip.mdx"));
}

}  // namespace
