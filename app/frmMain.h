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
  friend class RepairBenchmark;             // times the repair's steps one by one, no window

  // The repair command's restructure routines. They work only on what they are given, so they
  // are static: no member of the window is within their reach. Each refuses with EDatabaseError
  // before it changes anything, and raises EDBEngineError when the engine fails.

  // Has the engine rebuild table, open for exclusive use, with field's definition changed as
  // request says (a zero member keeps what the field has) and every other field as it was.
  // The table is closed afterwards, also when the rebuild fails; a refusal, or an engine failure
  // before the rebuild, leaves it open.
  static void RestructureField(TTable& table, TField& field, FieldChangeRequest request);
  // Has the engine add to table, open for exclusive use, a primary, unique, maintained index on
  // its first fieldCount fields (1 to 16). The table is open again afterwards, also when the
  // engine's rebuild fails; only a failure to reopen it, which is then the failure raised, leaves
  // it closed.
  static void AddPrimaryIndex(TTable& table, std::uint16_t fieldCount);
};
