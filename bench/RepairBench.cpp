// The whole repair as "Fix Zips" and "zipfix --fix" run it, RepairZipTable, without the window,
// timed step by step (open for exclusive use and find Zip; restructure; reopen and the rewrite
// pass; the primary index; the last close) through its progress reports, against the floor of
// copying the table file once and flushing it. Beside it, when gdal-bin is installed, the closest
// GDAL does on a copy of the same table: ALTER TABLE to make Zip text, then an UPDATE through the
// SQLite dialect to pad the codes (GDAL has no primary index to add).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "BenchFiles.h"
#include "BenchReport.h"
#include "StreetTable.h"
#include "TableBenchmarks.h"
#include "app/ZipRepair.h"
#include "engine/Table.h"

namespace {

constexpr int kRuns = 3;

// Seconds since the last lap.
class Stopwatch {
 public:
  double Lap() {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return seconds;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The Zip code of the first record, as the engine reads it.
std::string FirstZip(const std::filesystem::path& folder) {
  TTable table(nullptr);
  table.SetDatabaseName(folder.string());
  table.SetTableName("Zip.dbf");
  table.OpenTable();
  table.MoveFirst();
  return table.FieldNamed("Zip")->Text();
}

// The seconds of each step of one repair.
struct RepairPhases {
  double open = 0;
  double restructure = 0;
  double rewrite = 0;
  double index = 0;
  double close = 0;
  double Total() const { return open + restructure + rewrite + index + close; }
};

// Runs the repair that "Fix Zips" runs on folder, its steps timed by the laps its progress
// reports mark: each step is timed from its start to the start of the next.
RepairPhases RunRepair(const std::filesystem::path& folder) {
  RepairPhases phases;
  Stopwatch watch;
  ZipRepairOptions options;
  options.progress = [&](const ZipRepairProgress& progress) {
    switch (progress.step) {
      case ZipRepairStep::Restructuring:
        phases.open = watch.Lap();
        break;
      case ZipRepairStep::Rewriting:
        if (progress.recordsDone == 0)  // the step's start, not a count on the way
          phases.restructure = watch.Lap();
        break;
      case ZipRepairStep::Indexing:
        phases.rewrite = watch.Lap();
        break;
      case ZipRepairStep::Closing:
        phases.index = watch.Lap();
        break;
    }
  };
  const ZipRepairResult result = RepairZipTable(folder.string(), options);
  phases.close = watch.Lap();
  // Freeing the replaced table comes after "Done", as in the program; the floor frees nothing.
  ReleaseReplacedTable();
  if (result.outcome != ZipRepairOutcome::Repaired)
    throw std::runtime_error(std::string("the repair did not run: ") +
                             ZipRepairMessage(result.outcome) + " " + result.cause);
  return phases;
}

}  // namespace

void RunRepairBenchmarks(const BenchSettings& settings) {
  const std::filesystem::path original = settings.folder / "repair-original.dbf";
  WriteStreetTable(original, settings.records);
  const std::filesystem::path work = settings.folder / "repair";

  const double floor = BestPreparedSeconds(
      kRuns, [&] { std::filesystem::remove(settings.folder / "floor.dbf"); },
      [&] { CopyFile(original, settings.folder / "floor.dbf", true); });

  RepairPhases best;
  for (int run = 0; run < kRuns; ++run) {
    FreshCopy(original, work);
    const RepairPhases phases = RunRepair(work);
    if (run == 0 || phases.Total() < best.Total())
      best = phases;
  }
  if (FirstZip(work) != "00501")
    throw std::runtime_error("the repair did not pad the first code: " + FirstZip(work));

  // Four decimals: a table of a thousand records is copied in well under a millisecond.
  ReportValue("repair_copy_floor_s", floor, 4);
  ReportValue("repair_open_s", best.open, 3);
  ReportValue("repair_restructure_s", best.restructure, 3);
  ReportValue("repair_rewrite_s", best.rewrite, 3);
  ReportValue("repair_index_s", best.index, 3);
  ReportValue("repair_close_s", best.close, 3);
  ReportValue("repair_s", best.Total(), 4);
  ReportRatio("repair_vs_floor", best.Total() / floor);

  if (!settings.gdal) {
    std::printf("gdal_repair_vs_repair: skipped, left out by --no-gdal\n");
    std::fflush(stdout);
  } else if (!HaveCommand("ogrinfo")) {
    std::printf("gdal_repair_vs_repair: skipped, ogrinfo (gdal-bin) is not installed\n");
    std::fflush(stdout);
  } else {
    // Appended rather than "'" + text, which GCC 12 at -O3 warns of falsely (-Wrestrict).
    std::string table(1, '\'');
    table += (work / "zip.dbf").string();
    table += '\'';
    const std::string alter =
        "ogrinfo -q " + table +
        " -sql 'ALTER TABLE zip ALTER COLUMN Zip TYPE character(5)' >/dev/null 2>&1";
    const std::string pad = "ogrinfo -q " + table +
                            " -dialect SQLite -sql \"UPDATE zip SET Zip = printf('%05d', "
                            "CAST(Zip AS INTEGER))\" >/dev/null 2>&1";
    FreshCopy(original, work);
    Stopwatch watch;
    if (std::system(alter.c_str()) != 0)
      throw std::runtime_error("ogrinfo could not alter the Zip column");
    if (std::system(pad.c_str()) != 0)
      throw std::runtime_error("ogrinfo could not pad the codes");
    const double gdal = watch.Lap();
    if (FirstZip(work) != "00501")
      throw std::runtime_error("GDAL did not pad the first code: " + FirstZip(work));
    ReportValue("gdal_repair_s", gdal, 3);
    ReportRatio("gdal_repair_vs_repair", gdal / best.Total());
  }
  std::filesystem::remove_all(work);
}
