// The Qt side of TApplication.
#include "platform/Application.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include "common/ErrorMessages.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "platform/qt/Native.h"
#include "platform/qt/WindowFont.h"

void TApplication::CreateNative(int& argc, char** argv) {
  native_.reset(new TNativeApplication(argc, argv));
}

void TApplication::Initialize() {
  QApplication::setFont(WindowFont());
  // The program ends when its main form closes, not when a message box was the last window.
  native_->application.setQuitOnLastWindowClosed(false);
}

void TApplication::SetTitleNative() {
  // The class name the window system files the program's windows under (WM_CLASS). Qt would
  // also add a display name to every window's caption; the main window's caption stands alone.
  QCoreApplication::setApplicationName(QString::fromStdString(title_));
  QGuiApplication::setApplicationDisplayName(QStringLiteral(""));
}

void TApplication::SetIcon(const char* const* xpmPicture) {
  QApplication::setWindowIcon(QIcon(QPixmap(xpmPicture)));
}

void TApplication::SetIcon(const std::vector<std::string>& pictureFiles) {
  QIcon icon;
  for (const std::string& file : pictureFiles)
    icon.addFile(QString::fromStdString(file));
  QApplication::setWindowIcon(icon);
}

void TApplication::SetVersion(const std::string& version) {
  QCoreApplication::setApplicationVersion(QString::fromStdString(version));
}

void TApplication::SetDesktopEntry(const std::string& name) {
  QGuiApplication::setDesktopFileName(QString::fromStdString(name));
}

void TApplication::Run() {
  if (mainForm_ == nullptr)
    return;
  mainForm_->Show();
  running_ = true;
  if (mainForm_ != nullptr && mainForm_->Visible())
    native_->application.exec();
  running_ = false;
}

void TApplication::Terminate() {
  if (running_)
    QCoreApplication::quit();
}

void TApplication::ShowException(const std::string& message) {
  QWidget* owner = mainForm_ != nullptr ? QtWidget(mainForm_) : nullptr;
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_),
                  QString::fromStdString(ErrorBoxText(message)), QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.button(QMessageBox::Ok)->setIcon(QIcon());  // as plain as the message dialog's
  box.exec();
}

std::string TApplication::ExeNameNative() const {
  return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}
