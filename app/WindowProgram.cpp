// The entry point of the window module (zipfix-window.so), which the program loads when it is
// started without arguments: the window layer and the main window, and Qt behind them.

#include <cstdio>
#include <string>

#include "app/CommandLine.h"
#include "app/ProgramIcon.h"
#include "app/WindowStartup.h"
#include "platform/Application.h"
#include "platform/Display.h"

extern "C" __attribute__((visibility("default"))) int ZipfixRunWindow(int argc, char* argv[]) {
  // Qt would abort without a display, with a message about its platform plugins that does not
  // say what to do.
  if (!DisplayAvailable()) {
    const std::string message = NoDisplayMessage(argc > 0 ? argv[0] : "zipfix");
    std::fwrite(message.data(), 1, message.size(), stderr);
    return 1;
  }

  return RunMainWindow(argc, argv, [](TApplication& application) {
    application.SetIcon(ProgramIconPictures());
    application.SetVersion(ZIPFIX_VERSION);
    application.SetDesktopEntry("zipfix");
  });
}
