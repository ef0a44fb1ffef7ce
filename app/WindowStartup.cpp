#include "app/WindowStartup.h"

#include "app/frmMain.h"
#include "platform/Application.h"

int RunMainWindow(int& argc, char** argv, void (*describeProgram)(TApplication&)) {
  TApplication application(argc, argv);
  try {
    Application->Initialize();
    if (describeProgram != nullptr)
      describeProgram(application);
    Application->SetTitle(kApplicationTitle);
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
