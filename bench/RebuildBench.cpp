// The table rebuilds against the floor of the machine, copying the table file once with large
// reads and writes and flushing it to the disk: the restructure of Zip to five-character text
// (every record converted into a new file, flushed and moved into place), and the primary index
// over the first field (every key sorted into a new .mdx, the header patched in place). Beside
// them, the same restructure done by GDAL (ogrinfo with OGR SQL's ALTER TABLE) on a copy of the
// same table, when gdal-bin is installed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "BenchReport.h"
#include "StreetTable.h"
#include "TableBenchmarks.h"
#include "engine/AddressLoan.h"
#include "engine/EngineCalls.h"
#include "engine/Table.h"

namespace {

constexpr int kRuns = 5;
constexpr int kGdalRuns = 1;  // GDAL takes tens of times as long: one run tells the ratio

// The restructure the repair asks for: Zip a text field of five characters, every other field and
// member as the engine describes it.
void RestructureZip(const std::filesystem::path& folder) {
  TTable table(nullptr);
  table.SetDatabaseName(folder.string());
  table.SetTableName("Zip.dbf");
  table.SetExclusive(true);
  table.OpenTable();
  std::vector<FieldDescriptor> fields(static_cast<std::size_t>(table.CountFields()));
  CheckEngineResult(GetFieldDescriptors(table.CursorHandle(), fields));
  EngineDatabase database = EngineDatabase::None;
  CheckEngineResult(GetCursorDatabase(table.CursorHandle(), kObjectKindDatabase, database));
  const std::size_t zip = static_cast<std::size_t>(table.FieldNamed("Zip")->FieldPosition());
  table.CloseTable();

  std::vector<std::uint32_t> operations(fields.size(), kOperationKeep);
  operations[zip] = kOperationModify;
  fields[zip].fieldType = kFieldTypeText;
  fields[zip].units1 = 5;
  const AddressLoan operationLoan(operations.data(), operations.size() * sizeof operations[0]);
  const AddressLoan fieldLoan(fields.data(), fields.size() * sizeof fields[0]);
  TableRestructureDescriptor descriptor;
  std::memset(&descriptor, 0, sizeof descriptor);
  std::strcpy(descriptor.tableName, "Zip.dbf");
  std::strcpy(descriptor.tableType, "DBASE");
  descriptor.fieldCount = static_cast<std::uint16_t>(fields.size());
  descriptor.fieldOperations = operationLoan.Reference();
  descriptor.fieldDescriptors = fieldLoan.Reference();
  CheckEngineResult(RestructureTable(database, 1, &descriptor, 0, 0, 0, 0));
}

// The index the repair asks for: primary, unique and maintained, over the first field.
void AddPrimaryIndex(const std::filesystem::path& folder) {
  TTable table(nullptr);
  table.SetDatabaseName(folder.string());
  table.SetTableName("Zip.dbf");
  table.SetExclusive(true);
  table.OpenTable();
  EngineDatabase database = EngineDatabase::None;
  CheckEngineResult(GetCursorDatabase(table.CursorHandle(), kObjectKindDatabase, database));
  table.CloseTable();

  std::uint32_t operation = kOperationAdd;
  IndexDescriptor index;
  std::memset(&index, 0, sizeof index);
  index.primary = kEngineTrue;
  index.unique = kEngineTrue;
  index.maintained = kEngineTrue;
  index.keyFieldCount = 1;
  index.keyFields[0] = 1;
  const AddressLoan operationLoan(&operation, sizeof operation);
  const AddressLoan indexLoan(&index, sizeof index);
  TableRestructureDescriptor descriptor;
  std::memset(&descriptor, 0, sizeof descriptor);
  std::strcpy(descriptor.tableName, "Zip.dbf");
  std::strcpy(descriptor.tableType, "DBASE");
  descriptor.indexCount = 1;
  descriptor.indexOperations = operationLoan.Reference();
  descriptor.indexDescriptors = indexLoan.Reference();
  CheckEngineResult(RestructureTable(database, 1, &descriptor, 0, 0, 0, 0));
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

  if (!HaveCommand("ogrinfo")) {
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
