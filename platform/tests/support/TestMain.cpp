// The main of the window tests: one application object for the whole test program, on Qt's
// offscreen platform unless the environment names another.
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/Application.h"
#include "support/TestFolder.h"

namespace {

// The offscreen platform has no window manager to pass size limits, raising or keyboard grabs
// to, and says so each time.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (!message.startsWith(QStringLiteral("This plugin does not support")))
    std::fprintf(stderr, "Qt %d: %s\n", static_cast<int>(type), qPrintable(message));
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(QuietMessages);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt keeps its runtime files in XDG_RUNTIME_DIR and warns when none is set, as in a container
  // or after su: the tests then get a private one for their run.
  std::optional<zipfixtest::TestFolder> runtime;
  if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set == nullptr || *set == '\0') {
    runtime.emplace();
    setenv("XDG_RUNTIME_DIR", runtime->Path().c_str(), 1);
  }
  testing::InitGoogleTest(&argc, argv);
  TApplication application(argc, argv);
  Application->Initialize();
  return RUN_ALL_TESTS();
}
