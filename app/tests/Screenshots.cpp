// zipfix-screenshots: writes pictures of the main window at rest, the message dialog and the
// default error box, for anyone reviewing the look. Run by scripts/screenshots, which gives it a
// virtual X server with a window manager when it can (frames and title bars included), or Qt's
// offscreen platform (the windows' insides only).
//
// Usage: zipfix-screenshots <folder>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "app/frmMain.h"
#include "app/zipfix.xpm"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/qt/Native.h"
#include "support/WindowTesting.h"

namespace {

using zipfixtest::TestFolder;

// The window as the screen shows it, frame included where a window manager draws one.
QPixmap Picture(QWidget* window) {
  QTest::qWait(400);  // lets the window manager frame it and the window paint
  if (QGuiApplication::platformName() == QStringLiteral("xcb"))
    return window->screen()->grabWindow(0, window->frameGeometry().x(), window->frameGeometry().y(),
                                        window->frameGeometry().width(),
                                        window->frameGeometry().height());
  return window->grab();
}

bool Save(const QPixmap& picture, const QString& file) {
  const bool saved = picture.save(file);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
  return saved;
}

// Runs action, which brings up a modal box, and saves a picture of the box before closing it.
bool SaveModalBox(const std::function<void()>& action, const QString& file) {
  bool saved = false;
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr || !box->isVisible())
      return;
    timer.stop();
    saved = Save(Picture(box), file);
    QTest::keyClick(box, Qt::Key_Escape);
  });
  timer.start();
  action();
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);

  TApplication application(argc, argv);
  Application->Initialize();
  Application->SetIcon(zipfix_xpm);
  Application->SetTitle("Quorvel Zip code file repair utility");

  // A street data folder with the table, as an operator would see it.
  TestFolder streets;
  const std::string data = streets.MakeFolder("Quorvel/StreetData");
  streets.MakeFolder("Quorvel/StreetData/2023");
  streets.MakeFolder("Quorvel/StreetData/2024");
  streets.MakeFolder("Quorvel/StreetData/Archive");
  streets.MakeFile("Quorvel/StreetData/zip.dbf");
  Application->SetExeName(JoinPath(data, "zipfix"));

  TMainForm* MainForm = nullptr;
  Application->CreateForm(MainForm);
  MainForm->Show();
  QtWidget(MainForm)->activateWindow();
  if (!QTest::qWaitForWindowActive(QtWidget(MainForm)))
    std::fprintf(stderr, "The main window got no focus; it is pictured as it stands.\n");

  bool saved = Save(Picture(QtWidget(MainForm)), folder + "/main-window.png");
  saved &=
      SaveModalBox([] { ShowMessage("Done - street data zip codes now have the correct format."); },
                   folder + "/message-dialog.png");
  saved &= SaveModalBox(
      [] {
        Application->ShowException("Field altering can only occur on Paradox or dBASE tables");
      },
      folder + "/error-box.png");
  return saved ? 0 : 1;
}
