#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/Component.h"
#include "platform/Native.h"
#include "platform/Volumes.h"

class TForm;
class TScreen;

// The application object: the program's title, its windows and its event loop. There is one, and
// it stands for the window system: it starts it when made and shuts it down when destroyed,
// destroying the forms it owns first.
//
// The first form made with CreateForm is the main form; Run shows it and handles events until it
// closes. An exception that leaves an event handler is shown in the default error box, and the
// program goes on.
class TApplication : public TComponent {
 public:
  // Takes the window system's own command-line options; the program has none of its own.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // Program-wide settings: the window font, and no end of the program but by its main form.
  void Initialize();

  // The caption of every message box, and the name the desktop knows the program by.
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);

  // What the desktop shows of the program besides its windows. The icon is one picture, or
  // picture files of the same design at several sizes (":/..." names one built into the
  // program), of which the window system takes the size it needs. On Windows the program's
  // resources hold these (its icon MAINICON and its version record), and the desktop reads them
  // there: the calls change nothing.
  void SetIcon(const char* const* xpmPicture);
  void SetIcon(const std::vector<std::string>& pictureFiles);
  void SetVersion(const std::string& version);
  void SetDesktopEntry(const std::string& name);  // the desktop entry's file name, no extension

  // Makes a form of class T owned by the application; the first one is the main form.
  template <class T>
  void CreateForm(T*& reference) {
    reference = new T(this);
    if (mainForm_ == nullptr)
      mainForm_ = reference;
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form and handles events until it closes.
  void Run();
  // Ends the event loop that Run started.
  void Terminate();

  // Shows the exception being handled in the default error box; call it from a catch block.
  void HandleException(TComponent* sender);
  // The default error box: the title as caption, the stop icon, one OK, and the message with a
  // full stop added by ErrorBoxText.
  void ShowException(const std::string& message);

  // The full path of the program's own file.
  std::string ExeName() const;
  // Stands another path for the program's own file, for tests.
  void SetExeName(const std::string& path) { exeName_ = path; }

  // The toolkit's application, for the backend and its tests.
  TNativeApplication& Native() const { return *native_; }

  // Where the drive selector and folder list learn the volumes; tests replace it.
  const TVolumeSource& VolumeSource() const { return *volumeSource_; }
  void SetVolumeSource(std::unique_ptr<TVolumeSource> source);

 private:
  friend class TForm;
  void FormClosed(TForm* form);
  void FormDestroyed(TForm* form);

  // The toolkit's side (platform/<backend>/Application.cpp).
  void CreateNative(int& argc, char** argv);
  void SetTitleNative();
  std::string ExeNameNative() const;

  TNativeHandle<TNativeApplication> native_;
  std::unique_ptr<TScreen> screen_;
  std::unique_ptr<TVolumeSource> volumeSource_;
  std::string title_;
  std::string exeName_;
  TForm* mainForm_ = nullptr;
  bool running_ = false;
};

// The program's one application object, present from its making to its end.
extern TApplication* Application;

// Hands the exception being handled to the application object, or, before there is one, writes
// it to the standard error stream. Never throws.
void HandleCurrentException(TComponent* sender) noexcept;

// The plain message dialog (ShowMessageDialog) with the application's title as caption, over the
// main form; before there is an application object, with neither.
void ShowMessage(const std::string& text);

// The volumes of the application's volume source, or the machine's when there is no
// application object.
std::vector<TVolume> MachineVolumes();
