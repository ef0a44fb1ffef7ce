// The table rebuilds against the floor of the machine, copying the table file once with large
// reads and writes and flushing it to the disk: the restructure of Zip to five-character text
// (every record converted into a new file, flushed and moved into place), and the primary index
// over the first field (every key sorted into a new .mdx, the header patched in place). Beside
// them, the same restructure done by GDAL (ogrinfo with OGR SQL's ALTER TABLE) on a copy of the
// same table, when gdal-bin is installed.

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
#include "app/TableRestructure.h"
#include "engine/Table.h"

namespace {

constexpr int kRuns = 5;
constexpr int kGdalRuns = 1;  // GDAL takes tens of times as long: one run tells the ratio

// The table opened as the repair opens it, for one of the repair's own rebuilds.
std::unique_ptr<TTable> OpenExclusive(const std::filesystem::path& folder) {
  auto table = std::make_unique<TTable>(nullptr);
  table->SetDatabaseName(folder.string());
  table->SetTableName("Zip.dbf");
  table->SetExclusive(true);
  table->OpenTable();
  return table;
}

// The restructure the repair asks for, through the repair's routine: Zip a text field of five
// characters, every other field as it was.
void RestructureZip(const std::filesystem::path& folder) {
  const std::unique_ptr<TTable> table = OpenExclusive(folder);
  RestructureTableField(*table, *table->FieldNamed("Zip"), TextFieldRequest(5));
}

// The index the repair asks for, through the repair's routine: primary, unique and maintained,
// over the first field.
void AddPrimaryIndex(const std::filesystem::path& folder) {
  const std::unique_ptr<TTable> table = OpenExclusive(folder);
  AddTablePrimaryIndex(*table, 1);
  table->CloseTable();
}

}  // namespace

void RunRebuildBenchmarks(const BenchSettings& settings) {
  const std::filesystem::path original = settings.folder / "rebuild-original.dbf";
  WriteStreetTable(original, settings.records);
  const std::filesystem::path work = settings.folder / "rebuild";

  const double floor = BestPreparedSeconds(
      kRuns, [&] { std::filesystem::remove(settings.folder / "floor.dbf"); },
      [&] { CopyFile(original, settings.folder / "floor.dbf", true); });

  const double restructure = BestPreparedSeconds(
      kRuns, [&] { FreshCopy(original, work); }, [&] { RestructureZip(work); });
  const std::filesystem::path restructured = settings.folder / "rebuild-restructured.dbf";
  CopyFile(work / "zip.dbf", restructured, false);

  const double index = BestPreparedSeconds(
      kRuns, [&] { FreshCopy(restructured, work); }, [&] { AddPrimaryIndex(work); });

  ReportValue("copy_floor_s", floor, 3);
  ReportValue("restructure_s", restructure, 3);
  ReportRatio("restructure_vs_floor", restructure / floor);
  ReportValue("index_s", index, 3);
  ReportRatio("index_vs_floor", index / floor);

  if (!settings.gdal) {
    std::printf("gdal_alter_vs_restructure: skipped, left out by --no-gdal\n");
    std::fflush(stdout);
  } else if (!HaveCommand("ogrinfo")) {
    std::printf("gdal_alter_vs_restructure: skipped, ogrinfo (gdal-bin) is not installed\n");
    std::fflush(stdout);
  } else {
    const std::string command =
        "ogrinfo -q '" + (work / "zip.dbf").string() +
        "' -sql 'ALTER TABLE zip ALTER COLUMN Zip TYPE character(5)' >/dev/null 2>&1";
    const double gdal = BestPreparedSeconds(
        kGdalRuns, [&] { FreshCopy(original, work); },
        [&] {
          if (std::system(command.c_str()) != 0)
            throw std::runtime_error("ogrinfo could not alter the Zip column");
        });
    ReportValue("gdal_alter_s", gdal, 3);
    ReportRatio("gdal_alter_vs_restructure", gdal / restructure);
  }
  std::filesystem::remove_all(work);
}
