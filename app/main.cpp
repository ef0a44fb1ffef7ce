#include "app/ProgramIcon.h"
#include "app/frmMain.h"
#include "platform/Application.h"

int main(int argc, char* argv[]) {
  TApplication application(argc, argv);
  try {
    Application->Initialize();
    Application->SetIcon(ProgramIconPictures());
    Application->SetVersion(ZIPFIX_VERSION);
    Application->SetDesktopEntry("zipfix");
    Application->SetTitle("Quorvel Zip code file repair utility");
    TMainForm* MainForm = nullptr;
    Application->CreateForm(MainForm);
    Application->Run();
  } catch (...) {
    // Only the making of the window can fail here; the event loop shows its own errors.
    HandleCurrentException(nullptr);
    return 1;
  }
  return 0;
}
