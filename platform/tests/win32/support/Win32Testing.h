#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Screen.h"
#include "platform/Volumes.h"

class TForm;

// Helpers for tests that drive the Win32 backend's windows the way a user does: keys go in
// through the system's input (SendInput), and the event loop runs as the program's does.

namespace zipfixtest {

// A new, empty folder of the test's own in the system's temporary folder, removed with
// everything in it when the object goes. Paths are UTF-8, in the system's form.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Makes a folder (and those above it) or a one-line file below Path(); returns its full path.
  std::string MakeFolder(const std::string& relative) const;
  std::string MakeFile(const std::string& relative) const;

 private:
  std::string path_;
};

// Makes folder the process's current folder for the life of the object.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::wstring previous_;
};

// Puts the given folders in place of the machine's drives for the life of the object.
class FakeVolumes {
 public:
  explicit FakeVolumes(std::vector<TVolume> volumes);
  ~FakeVolumes();
  FakeVolumes(const FakeVolumes&) = delete;
  FakeVolumes& operator=(const FakeVolumes&) = delete;
};

// A drive letter of the test's own, empty at the start, for the life of the object: a drive of
// the machine, with its root, its current folder and its letter. On Windows a scratch folder
// stands for it (as the system's subst does); under Wine, which takes its drives from its
// prefix, the test run prepares the drive, marked with a file "zipfix-test-drive" that the test
// leaves alone (cmake/WindowsTesting.cmake).
class SubstitutedDrive {
 public:
  explicit SubstitutedDrive(wchar_t letter);
  ~SubstitutedDrive();
  SubstitutedDrive(const SubstitutedDrive&) = delete;
  SubstitutedDrive& operator=(const SubstitutedDrive&) = delete;

  std::string Root() const;  // "Q:\"

 private:
  wchar_t letter_;
  ScratchFolder folder_;
  std::wstring target_;  // empty for a prepared drive
};

// What a modal box showed when it came up, read the moment it did.
struct ModalBox {
  bool shown = false;
  std::string caption;
  std::string text;
  bool stopIcon = false;  // the system's error (stop) picture
  bool anyIcon = false;
  std::vector<std::string> buttons;
  std::string defaultButton;
  TCursor cursor = crDefault;  // the screen cursor
  RECT frame{};                // where the box stood, frame included
  int textWidth = 0;           // size of the text, in pixels
  int textHeight = 0;
};

// How the user closes the box.
enum class CloseBy { Enter, Escape, ClickOk };

// Runs action, which may bring up modal boxes (the message dialog or the default error box);
// reads each and closes it the way given. A box that the user's way does not close is closed by
// force after a while, and reported with its text prefixed "NOT CLOSED: ".
std::vector<ModalBox> ModalBoxes(const std::function<void()>& action,
                                 CloseBy closeBy = CloseBy::Enter);
ModalBox ModalBoxOf(const std::function<void()>& action, CloseBy closeBy = CloseBy::Enter);

// Sends key, pressed and released, to the system's input with the modifiers held, and leaves it
// to whatever loop runs to take it.
void SendKeys(WORD key, UINT modifiers);
// Presses and releases key through the system's input, with Shift, Ctrl or Alt held as given
// (MOD_SHIFT, MOD_CONTROL, MOD_ALT), and lets the event loop handle it.
void Press(WORD key, UINT modifiers = 0);
// Lets the event loop run until condition holds or a few seconds have passed.
bool WaitFor(const std::function<bool()>& condition);
// Shows form and waits until it is the active window.
bool ShowAndActivate(TForm& form);

// A window's rectangle in its parent's client area.
RECT PlaceOf(HWND window);

}  // namespace zipfixtest
