// The repair command: "Fix Zips" on zip.dbf in the folder that the folder list shows. The repair
// itself is RepairZipTable (app/ZipRepair.h); the command gives it the window as the table's owner
// and adds what the operator sees: the message for each outcome, shown while the table is still
// held when nothing was changed, the hourglass while the table changes, and, for a failure once it
// has begun to change, the default error box after the clean-up.

#include "app/ZipRepair.h"
#include "app/frmMain.h"
#include "platform/Application.h"
#include "platform/Screen.h"

void TMainForm::btnFixItClick(TComponent* /*Sender*/) {
  ZipRepairOptions options;
  options.owner = this;
  // The open phase's cause stays unsaid: the operator is told the one likely reason.
  options.beforeRelease = [](const ZipRepairResult& result) {
    ShowMessage(ZipRepairMessage(result.outcome));
  };
  bool changing = false;
  options.progress = [&changing](const ZipRepairProgress& progress) {
    if (progress.step == ZipRepairStep::Restructuring) {
      Screen->SetCursor(crHourGlass);
      changing = true;
    }
  };

  const ZipRepairResult result = [&] {
    try {
      return RepairZipTable(DirectoryListBox1->FolderPath(), options);
    } catch (...) {
      // The table is closed and its object gone by now; the exception goes on to the error box.
      if (changing)
        Screen->SetCursor(crDefault);
      throw;
    }
  }();
  if (result.outcome != ZipRepairOutcome::Repaired)
    return;
  Screen->SetCursor(crDefault);
  ShowMessage(ZipRepairMessage(result.outcome));
  ReleaseReplacedTable();
}
