#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "app/ProgramIcon.h"
#include "app/frmMain.h"
#include "platform/Application.h"
#include "platform/Display.h"

int main(int argc, char* argv[]) {
  // With arguments the program works from the shell and never starts the window layer, so that
  // it runs where there is no display.
  if (argc > 1) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return RunCommandLine(argv[0], arguments, ZIPFIX_VERSION);
  }
  // Qt would abort without a display, with a message about its platform plugins that does not
  // say what to do.
  if (!DisplayAvailable()) {
    const std::string message = NoDisplayMessage(argc > 0 ? argv[0] : "zipfix");
    std::fwrite(message.data(), 1, message.size(), stderr);
    return 1;
  }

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
