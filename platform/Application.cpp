#include "platform/Application.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "common/ErrorMessages.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "platform/Screen.h"
#include "platform/qt/WindowFont.h"

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr) {
  if (Application != nullptr)
    throw std::logic_error("The program already has an application object");
  qt_ = std::make_unique<QApplication>(argc, argv);
  screen_ = std::make_unique<TScreen>();
  volumeSource_ = std::make_unique<TMountedVolumes>();
  Application = this;
  Screen = screen_.get();
}

TApplication::~TApplication() {
  while (ComponentCount() > 0)
    delete Components(ComponentCount() - 1);
  Screen = nullptr;
  screen_.reset();
  Application = nullptr;
  qt_.reset();
}

void TApplication::Initialize() {
  QApplication::setFont(WindowFont());
  // The program ends when its main form closes, not when a message box was the last window.
  qt_->setQuitOnLastWindowClosed(false);
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  // The class name the window system files the program's windows under (WM_CLASS). Qt would
  // also add a display name to every window's caption; the main window's caption stands alone.
  QCoreApplication::setApplicationName(QString::fromStdString(title));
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
    qt_->exec();
  running_ = false;
}

void TApplication::Terminate() {
  if (running_)
    QCoreApplication::quit();
}

void TApplication::HandleException(TComponent* /*sender*/) {
  if (std::current_exception() == nullptr)
    return;
  ShowException(CurrentExceptionMessage());
}

void TApplication::ShowException(const std::string& message) {
  QWidget* owner = mainForm_ != nullptr ? mainForm_->Handle() : nullptr;
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_),
                  QString::fromStdString(ErrorBoxText(message)), QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.button(QMessageBox::Ok)->setIcon(QIcon());  // as plain as the message dialog's
  box.exec();
}

std::string TApplication::ExeName() const {
  if (!exeName_.empty())
    return exeName_;
  return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

void TApplication::SetVolumeSource(std::unique_ptr<TVolumeSource> source) {
  volumeSource_ = source != nullptr ? std::move(source) : std::make_unique<TMountedVolumes>();
}

void TApplication::FormClosed(TForm* form) {
  if (form == mainForm_)
    Terminate();
}

void TApplication::FormDestroyed(TForm* form) {
  if (form == mainForm_)
    mainForm_ = nullptr;
}

void HandleCurrentException(TComponent* sender) noexcept {
  try {
    if (Application != nullptr) {
      Application->HandleException(sender);
    } else {
      std::fprintf(stderr, "%s\n", ErrorBoxText(CurrentExceptionMessage()).c_str());
    }
  } catch (...) {
    std::fputs("An error occurred while showing an error\n", stderr);
  }
}

void ShowMessage(const std::string& text) {
  QWidget* owner = nullptr;
  std::string caption;
  if (Application != nullptr) {
    caption = Application->Title();
    if (Application->MainForm() != nullptr)
      owner = Application->MainForm()->Handle();
  }
  ShowMessageDialog(text, caption, owner);
}

std::vector<TVolume> MachineVolumes() {
  return Application != nullptr ? Application->VolumeSource().Volumes()
                                : TMountedVolumes().Volumes();
}
