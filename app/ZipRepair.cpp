#include "app/ZipRepair.h"

#include <exception>
#include <memory>

#include "app/FieldChangeRequest.h"
#include "app/TableRestructure.h"
#include "app/ZipCodeRewrite.h"
#include "common/ErrorMessages.h"
#include "engine/EngineCalls.h"
#include "engine/Table.h"

const char* ZipRepairMessage(ZipRepairOutcome outcome) {
  switch (outcome) {
    case ZipRepairOutcome::Repaired:
      return "Done - street data zip codes now have the correct format.";
    case ZipRepairOutcome::AlreadyRight:
      return "Street data zip codes are already in the correct format.";
    case ZipRepairOutcome::CouldNotOpen:
      return "Error opening table.  In use?";
  }
  return "";
}

void ReleaseReplacedTable() {
  CloseReplacedTableFiles();
}

void ReleaseReplacedTableInBackground() {
  CloseReplacedTableFilesInBackground();
}

ZipRepairResult RepairZipTable(const std::string& folder, const ZipRepairOptions& options) {
  // Owned by options.owner as a component, and destroyed by this pointer on every way out.
  auto table = std::make_unique<TTable>(options.owner);
  TField* zip = nullptr;
  const auto stop = [&](ZipRepairResult result) {
    if (options.beforeRelease)
      options.beforeRelease(result);
    table->CloseTable();
    return result;
  };

  std::uint32_t recordCount = 0;
  std::exception_ptr openFailure;
  try {
    table->SetDatabaseName(folder);
    table->SetTableName("Zip.dbf");
    table->SetExclusive(true);
    table->OpenTable();
    zip = table->FieldNamed("Zip");
    CursorProperties properties{};
    CheckEngineResult(GetCursorProperties(table->CursorHandle(), properties));
    recordCount = properties.recordCount;
  } catch (...) {
    // Whatever the cause (held by another program, missing, no Zip field, no engine), nothing
    // has been changed.
    openFailure = std::current_exception();
  }
  if (openFailure != nullptr)
    return stop({ZipRepairOutcome::CouldNotOpen, ExceptionMessage(openFailure)});
  if (zip->DataType() == ftString)
    return stop({ZipRepairOutcome::AlreadyRight, {}});

  ZipRepairProgress progress;
  progress.recordCount = recordCount;
  const auto report = [&](ZipRepairStep step) {
    progress.step = step;
    if (options.progress)
      options.progress(progress);
  };

  // The three steps are one change of the table: their files reach the disk together when the
  // change commits, after the last close, or not at all. The table stays locked throughout.
  EngineTableChange change = EngineTableChange::None;
  std::exception_ptr failure;
  try {
    CheckEngineResult(BeginTableChange(table->CursorHandle(), change));
    report(ZipRepairStep::Restructuring);
    // The field change writes a sound code (0 to 99999) in its final form, padded with zeros, so
    // that each record's bytes are written once: the pass then posts only the records whose code
    // it would write differently, and refuses what it refuses, in the same order as before.
    const std::uint32_t otherValues =
        RestructureTableField(*table, *zip, TextFieldRequest(5), kConversionZeroFilledText);
    report(ZipRepairStep::Rewriting);
    // The field object died with the close inside the restructure: look it up again.
    table->OpenTable();
    // Where every code came out padded, the pass would read each record and find nothing to write
    // or refuse.
    if (otherValues != 0) {
      RewriteZipCodes(*table, *table->FieldNamed("Zip"), [&](std::uint32_t records) {
        progress.recordsDone = records;
        report(ZipRepairStep::Rewriting);
      });
    }
    report(ZipRepairStep::Indexing);
    AddTablePrimaryIndex(*table, 1);
    report(ZipRepairStep::Closing);
  } catch (...) {
    failure = std::current_exception();
  }

  // A close that fails after a failed repair must not hide why the repair stopped; after a repair
  // that went through, the close (its last flush to the disk) is what failed, and must be heard of
  // instead of success.
  try {
    table->CloseTable();
  } catch (...) {
    if (failure == nullptr)
      failure = std::current_exception();
  }
  table.reset();
  if (change != EngineTableChange::None) {
    if (failure == nullptr) {
      try {
        CheckEngineResult(CommitTableChange(change));
      } catch (...) {
        failure = std::current_exception();
      }
    } else {
      // The failure that stopped the repair is the one to tell; the roll back removes only what
      // was staged, and what it cannot remove the table's next open does.
      RollbackTableChange(change);
    }
  }
  if (failure != nullptr)
    std::rethrow_exception(failure);
  return {ZipRepairOutcome::Repaired, {}};
}
