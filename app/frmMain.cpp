/*
 * Builds the main window in code and answers its events, except for btnFixItClick, which
 * app/frmMainRepair.cpp defines. The drive selector is tied to the folder list, and the list's
 * change handler decides whether the repair can start. The window is the owner passed to each
 * control, so nothing here deletes them.
 */
#include "app/frmMain.h"

#include "app/TableRestructure.h"
#include "platform/Application.h"
#include "platform/Files.h"

TMainForm::TMainForm(TComponent* Owner) : TForm(Owner) {
  // The stored definition, in design values at 120 pixels per inch.
  SetName("MainForm");
  SetCaption("Fix Quorvel Zip Data");
  SetBounds(500, 229, 395, 298);
  SetDesignClientSize(387, 265);
  SetMinimumSize(387, 265);
  SetPosition(poScreenCenter);
  OnActivate = Handler(this, &TMainForm::FormActivate);

  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetBounds(24, 8, 123, 16);
  Label1->SetCaption("Street data directory:");

  DirectoryListBox1 = new TDirectoryListBox(this);
  DirectoryListBox1->SetName("DirectoryListBox1");
  DirectoryListBox1->SetBounds(24, 72, 337, 113);
  // Anchored on all four sides, the list absorbs resizing: 100 units more width make it 437 wide,
  // while the buttons keep their size and move 100 to the right.
  DirectoryListBox1->SetAnchors(akLeft | akTop | akRight | akBottom);
  DirectoryListBox1->SetItemHeight(16);
  DirectoryListBox1->SetTabOrder(0);
  DirectoryListBox1->OnChange = Handler(this, &TMainForm::DirectoryListBox1Change);
  // The label names the folder list for screen readers; its caption has no accelerator, so the
  // link moves no focus.
  Label1->SetFocusControl(DirectoryListBox1);

  DriveComboBox1 = new TDriveComboBox(this);
  DriveComboBox1->SetName("DriveComboBox1");
  DriveComboBox1->SetBounds(25, 40, 337, 22);
  DriveComboBox1->SetAnchors(akLeft | akTop | akRight);
  DriveComboBox1->SetTabOrder(1);
  DriveComboBox1->SetDirList(DirectoryListBox1);

  btnFixIt = new TButton(this);
  btnFixIt->SetName("btnFixIt");
  btnFixIt->SetBounds(24, 208, 145, 41);
  btnFixIt->SetAnchors(akRight | akBottom);
  btnFixIt->SetCaption("Fix Zips");
  btnFixIt->SetTabOrder(2);
  btnFixIt->OnClick = Handler(this, &TMainForm::btnFixItClick);

  btnClose = new TButton(this);
  btnClose->SetName("btnClose");
  btnClose->SetBounds(216, 208, 145, 41);
  btnClose->SetAnchors(akRight | akBottom);
  btnClose->SetCaption("Close");
  btnClose->SetTabOrder(3);
  btnClose->SetCancel(true);
  btnClose->OnClick = Handler(this, &TMainForm::btnCloseClick);

  ApplyDesign();
}

// Tests presence only: a table that is held elsewhere or already text still enables the button,
// and the repair reports that outcome.
void TMainForm::DirectoryListBox1Change(TComponent* /*Sender*/) {
  btnFixIt->SetEnabled(FileExists(JoinPath(DirectoryListBox1->FolderPath(), "zip.dbf")));
}

void TMainForm::FormActivate(TComponent* /*Sender*/) {
  DirectoryListBox1->SetFolderPath(ExtractFilePath(Application->ExeName()));
}

void TMainForm::btnCloseClick(TComponent* /*Sender*/) {
  Close();
}

// Drops the count RestructureTableField returns, which RepairZipTable uses to decide whether the
// rewrite pass runs. The field object does not survive the call, so look it up again.
void TMainForm::RestructureField(TTable& table, TField& field, FieldChangeRequest request) {
  RestructureTableField(table, field, request);
}

// With a fieldCount of 1, as the repair passes, the key is the first field alone.
void TMainForm::AddPrimaryIndex(TTable& table, std::uint16_t fieldCount) {
  AddTablePrimaryIndex(table, fieldCount);
}
