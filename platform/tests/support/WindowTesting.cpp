/*
 * Lets a test run code that blocks in a modal box. ModalBoxes starts a timer and calls the action;
 * the box's own event loop keeps the timer firing, and its handler reads the box with Read and
 * dismisses it with Close, so that the action can return.
 */
#include "support/WindowTesting.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

namespace fs = std::filesystem;

namespace zipfixtest {

// The old folder is stored before the change; if the change throws, the process is still where it
// was.
CurrentFolder::CurrentFolder(const std::string& folder) : previous_(fs::current_path()) {
  fs::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
  std::error_code error;
  // The overload with an error code does not throw, as an exception leaving a destructor would end
  // the program.
  fs::current_path(previous_, error);
}

namespace {

ModalBox Read(QWidget* widget) {
  ModalBox box;
  box.shown = true;
  box.caption = widget->windowTitle().toStdString();
  box.cursor = Screen->Cursor();
  const QRect frame = widget->frameGeometry();
  box.frame = TRect::FromBounds(frame.x(), frame.y(), frame.width(), frame.height());
  // Two kinds of box are understood: a QMessageBox, and a widget with a label named "text". For
  // others the text stays empty.
  if (auto* messageBox = qobject_cast<QMessageBox*>(widget)) {
    box.text = messageBox->text().toStdString();
    box.anyIcon = messageBox->icon() != QMessageBox::NoIcon;
    box.stopIcon = messageBox->icon() == QMessageBox::Critical;
    auto* label = messageBox->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    box.textWidth = label != nullptr ? label->width() : 0;
    box.textHeight = label != nullptr ? label->height() : 0;
  } else if (auto* label = widget->findChild<QLabel*>(QStringLiteral("text"))) {
    box.text = label->text().toStdString();
    box.textWidth = label->width();
    box.textHeight = label->height();
  }
  for (const QPushButton* button : widget->findChildren<QPushButton*>()) {
    box.buttons.push_back(button->text().toStdString());
    if (button->isDefault())
      box.defaultButton = button->text().toStdString();
  }
  return box;
}

void Close(QWidget* widget, CloseBy closeBy) {
  switch (closeBy) {
    case CloseBy::Enter:
      QTest::keyClick(widget, Qt::Key_Return);
      break;
    case CloseBy::Escape:
      QTest::keyClick(widget, Qt::Key_Escape);
      break;
    case CloseBy::ClickOk:
      for (QPushButton* button : widget->findChildren<QPushButton*>()) {
        // The '&' that marks a shortcut letter is part of the button's text, so "&OK" has to match
        // too.
        if (button->text().remove('&') == QStringLiteral("OK"))
          QTest::mouseClick(button, Qt::LeftButton);
      }
      break;
  }
}

}  // namespace

std::vector<ModalBox> ModalBoxes(const std::function<void()>& action, CloseBy closeBy) {
  std::vector<ModalBox> boxes;
  QWidget* current = nullptr;
  int ticksOpen = 0;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible())
      return;
    // A box not seen on the last tick is read before it is closed; later ticks on the same box
    // only count.
    if (modal != current) {
      current = modal;
      ticksOpen = 0;
      boxes.push_back(Read(modal));
      Close(modal, closeBy);
    } else if (++ticksOpen == 200) {
      // 200 ticks of 10 ms are about two seconds. Rejecting the dialog then ends its loop, so the
      // action does not hang the test.
      boxes.back().text = "NOT CLOSED: " + boxes.back().text;
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    }
  });
  timer.start();
  action();
  timer.stop();
  return boxes;
}

bool WaitFor(const std::function<bool()>& condition) {
  // Returns as soon as the condition holds, or false if it still does not after 5000 ms.
  return QTest::qWaitFor(condition, 5000);
}

}  // namespace zipfixtest
