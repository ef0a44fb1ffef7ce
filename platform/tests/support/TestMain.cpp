// The main of the window tests: one application object for the whole test program, on Qt's
// offscreen platform unless the environment names another.
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "platform/Application.h"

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
  testing::InitGoogleTest(&argc, argv);
  TApplication application(argc, argv);
  Application->Initialize();
  return RUN_ALL_TESTS();
}
