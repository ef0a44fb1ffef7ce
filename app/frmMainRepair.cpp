// The repair command: "Fix Zips" on zip.dbf in the folder that the folder list shows.
//
// It has two phases. The open phase (open the table for exclusive use, find Zip, test its type)
// changes nothing: any failure in it is reported as the table being in use, and a text Zip as
// already repaired. The repair phase changes the file in place, step after step, with no undo:
// Zip becomes five-character text, every code is rewritten padded with zeros, and the table gets
// a primary index over its first field. A failure there stops the repair where it is and leaves
// the command, after the clean-up, for the default error box; what was done stays done.

#include <exception>
#include <memory>

#include "app/FieldChangeRequest.h"
#include "app/ZipCodeRewrite.h"
#include "app/frmMain.h"
#include "engine/Table.h"
#include "platform/Application.h"
#include "platform/Screen.h"

void TMainForm::btnFixItClick(TComponent* /*Sender*/) {
  // Owned by the window as a component, and destroyed by this pointer on every way out.
  auto table = std::make_unique<TTable>(this);
  TField* zip = nullptr;

  try {
    table->SetDatabaseName(DirectoryListBox1->FolderPath());
    table->SetTableName("Zip.dbf");
    table->SetExclusive(true);
    table->OpenTable();
    zip = table->FieldNamed("Zip");
    if (zip->DataType() == ftString) {
      // Shown while the table is still held, so that nothing changes it under the message.
      ShowMessage("Street data zip codes are already in the correct format.");
      table->CloseTable();
      return;
    }
  } catch (...) {
    // Whatever the cause (held by another program, missing, no Zip field, no engine), the user
    // is told the one likely reason; nothing has been changed.
    ShowMessage("Error opening table.  In use?");
    table->CloseTable();
    return;
  }

  std::exception_ptr failure;
  try {
    Screen->SetCursor(crHourGlass);
    RestructureField(*table, *zip, TextFieldRequest(5));
    // The field object died with the close inside RestructureField: look it up again.
    table->OpenTable();
    RewriteZipCodes(*table, *table->FieldNamed("Zip"));
    AddPrimaryIndex(*table, 1);
  } catch (...) {
    failure = std::current_exception();
  }

  // The clean-up, on every path and in this order. A close that fails after a failed repair
  // must not hide why the repair stopped; after a repair that went through, the close (its last
  // flush to the disk) is what failed, and the user must hear of it instead of "Done".
  try {
    table->CloseTable();
  } catch (...) {
    if (failure == nullptr)
      failure = std::current_exception();
  }
  table.reset();
  Screen->SetCursor(crDefault);
  if (failure != nullptr)
    std::rethrow_exception(failure);

  ShowMessage("Done - street data zip codes now have the correct format.");
}
