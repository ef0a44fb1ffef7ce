// The whole repair as "Fix Zips" runs it, without the window: the same calls in the same order
// (open for exclusive use and find Zip; the main window's RestructureField; reopen, find Zip and
// the rewrite pass the command runs; the main window's AddPrimaryIndex; close), timed phase by
// phase against the floor of copying the table file once and flushing it. Beside it, when
// gdal-bin is installed, the closest GDAL does on a copy of the same table: ALTER TABLE to make
// Zip text, then an UPDATE through the SQLite dialect to pad the codes (GDAL has no primary
// index to add).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchFiles.h"
#include "BenchReport.h"
#include "StreetTable.h"
#include "TableBenchmarks.h"
#include "app/FieldChangeRequest.h"
#include "app/ZipCodeRewrite.h"
#include "app/frmMain.h"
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

}  // namespace

// The main window's friend for this benchmark: it reaches the two restructure routines that
// "Fix Zips" calls, so that what is timed is what the button runs.
class RepairBenchmark {
 public:
  struct Phases {
    double open = 0;
    double restructure = 0;
    double rewrite = 0;
    double index = 0;
    double close = 0;
    double Total() const { return open + restructure + rewrite + index + close; }
  };

  static Phases Run(const std::filesystem::path& folder) {
    Phases phases;
    Stopwatch watch;
    auto table = std::make_unique<TTable>(nullptr);
    table->SetDatabaseName(folder.string());
    table->SetTableName("Zip.dbf");
    table->SetExclusive(true);
    table->OpenTable();
    TField* zip = table->FieldNamed("Zip");
    if (zip->DataType() == ftString)
      throw std::runtime_error("the street table is already repaired");
    phases.open = watch.Lap();

    TMainForm::RestructureField(*table, *zip, TextFieldRequest(5));
    phases.restructure = watch.Lap();

    table->OpenTable();
    RewriteZipCodes(*table, *table->FieldNamed("Zip"));
    phases.rewrite = watch.Lap();

    TMainForm::AddPrimaryIndex(*table, 1);
    phases.index = watch.Lap();

    table->CloseTable();
    table.reset();
    phases.close = watch.Lap();
    return phases;
  }
};

void RunRepairBenchmarks(const BenchSettings& settings) {
  const std::filesystem::path original = settings.folder / "repair-original.dbf";
  WriteStreetTable(original, settings.records);
  const std::filesystem::path work = settings.folder / "repair";

  const double floor = BestPreparedSeconds(
      kRuns, [&] { std::filesystem::remove(settings.folder / "floor.dbf"); },
      [&] { CopyFile(original, settings.folder / "floor.dbf", true); });

  RepairBenchmark::Phases best;
  for (int run = 0; run < kRuns; ++run) {
    FreshCopy(original, work);
    const RepairBenchmark::Phases phases = RepairBenchmark::Run(work);
    if (run == 0 || phases.Total() < best.Total())
      best = phases;
  }
  if (FirstZip(work) != "00501")
    throw std::runtime_error("the repair did not pad the first code: " + FirstZip(work));

  ReportValue("repair_copy_floor_s", floor, 3);
  ReportValue("repair_open_s", best.open, 3);
  ReportValue("repair_restructure_s", best.restructure, 3);
  ReportValue("repair_rewrite_s", best.rewrite, 3);
  ReportValue("repair_index_s", best.index, 3);
  ReportValue("repair_close_s", best.close, 3);
  ReportValue("repair_s", best.Total(), 3);
  ReportRatio("repair_vs_floor", best.Total() / floor);

  if (!HaveCommand("ogrinfo")) {
    std::printf("gdal_repair_vs_repair: skipped, ogrinfo (gdal-bin) is not installed\n");
    std::fflush(stdout);
  } else {
    const std::string table = "'" + (work / "zip.dbf").string() + "'";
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
