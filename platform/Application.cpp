/*
 * Owns the program's single application object and the screen and volume source that live with it.
 * The constructor publishes the object through the globals Application and Screen, and the
 * destructor clears them again. The free functions at the end read Application and have a fallback
 * for when it is null, so they also work before it is made and after it is gone.
 */
#include "platform/Application.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "common/ErrorMessages.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "platform/Screen.h"

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr) {
  if (Application != nullptr)
    throw std::logic_error("The program already has an application object");
  CreateNative(argc, argv);
  screen_ = std::make_unique<TScreen>();
  volumeSource_ = std::make_unique<TMountedVolumes>();
  // Set last, so a constructor that throws leaves the global null.
  Application = this;
  Screen = screen_.get();
}

TApplication::~TApplication() {
  // Components go last first, while Screen, Application and the native part still exist for their
  // destructors. The loop ends only because deleting a component takes it off the list.
  while (ComponentCount() > 0)
    delete Components(ComponentCount() - 1);
  Screen = nullptr;
  screen_.reset();
  Application = nullptr;
  native_.reset();
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  SetTitleNative();
}

void TApplication::HandleException(TComponent* /*sender*/) {
  // The exception is read from the handler being run, so outside a catch block there is nothing to
  // show.
  if (std::current_exception() == nullptr)
    return;
  ShowException(CurrentExceptionMessage());
}

std::string TApplication::ExeName() const {
  return !exeName_.empty() ? exeName_ : ExeNameNative();
}

void TApplication::SetVolumeSource(std::unique_ptr<TVolumeSource> source) {
  volumeSource_ = source != nullptr ? std::move(source) : std::make_unique<TMountedVolumes>();
}

void TApplication::FormClosed(TForm* form) {
  if (form == mainForm_)
    Terminate();
}

void TApplication::FormDestroyed(TForm* form) {
  // Without this, ShowMessage would pass a destroyed form as the dialog's owner.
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
    // Nothing may leave a noexcept function, or the program would terminate, so this last resort
    // prints a fixed text.
    std::fputs("An error occurred while showing an error\n", stderr);
  }
}

void ShowMessage(const std::string& text) {
  TForm* owner = nullptr;
  std::string caption;
  if (Application != nullptr) {
    caption = Application->Title();
    owner = Application->MainForm();
  }
  ShowMessageDialog(text, caption, owner);
}

std::vector<TVolume> MachineVolumes() {
  return Application != nullptr ? Application->VolumeSource().Volumes()
                                : TMountedVolumes().Volumes();
}
