#pragma once

#include <cstdint>

#include "app/FieldChangeRequest.h"
#include "platform/Button.h"
#include "platform/DirectoryListBox.h"
#include "platform/DriveComboBox.h"
#include "platform/Form.h"
#include "platform/Label.h"

class TField;
class TTable;

// The main window. The user chooses the street data folder with the drive selector and the
// folder list; "Fix Zips" is enabled exactly when the folder the list last moved to holds
// zip.dbf, and starts the repair of that table. "Close" and Esc end the program.
//
// The window holds no state of its own: the chosen folder is the folder list's FolderPath, and
// whether the repair can start is btnFixIt's Enabled.
class TMainForm : public TForm {
 public:
  explicit TMainForm(TComponent* Owner);

  TDirectoryListBox* DirectoryListBox1 = nullptr;
  TDriveComboBox* DriveComboBox1 = nullptr;
  TLabel* Label1 = nullptr;
  TButton* btnFixIt = nullptr;
  TButton* btnClose = nullptr;

  // The folder list moved: the file test on zip.dbf in its new folder sets btnFixIt's Enabled.
  void DirectoryListBox1Change(TComponent* Sender);
  // The window's first focus: the folder list goes to the program's own folder.
  void FormActivate(TComponent* Sender);
  void btnCloseClick(TComponent* Sender);
  // The repair command, on zip.dbf in the folder list's folder: reads only FolderPath and changes
  // nothing in the window. Its outcome is one message, or the default error box for a failure
  // once the table has begun to change.
  void btnFixItClick(TComponent* Sender);

 private:
  friend class RestructureRoutinesFixture;  // the tests of the two routines below

  // The repair command's restructure routines under the window's own names: they forward to the
  // repair module's RestructureTableField and AddTablePrimaryIndex (app/TableRestructure.h, where
  // their contracts are), which the repair runs wherever it is started from.
  static void RestructureField(TTable& table, TField& field, FieldChangeRequest request);
  static void AddPrimaryIndex(TTable& table, std::uint16_t fieldCount);
};
