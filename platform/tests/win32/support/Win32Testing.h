#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "WindowDriving.h"

class TForm;

// Helpers for tests that drive the Win32 backend's windows the way a user does: those of every
// toolkit (WindowDriving.h), with keys that go in through the system's input (SendInput) and an
// event loop that runs as the program's does.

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

// Sends key, pressed and released, to the system's input with the modifiers held, and leaves it
// to whatever loop runs to take it.
void SendKeys(WORD key, UINT modifiers);
// Presses and releases key through the system's input, with Shift, Ctrl or Alt held as given
// (MOD_SHIFT, MOD_CONTROL, MOD_ALT), and lets the event loop handle it.
void Press(WORD key, UINT modifiers = 0);
// Shows form and waits until it is the active window.
bool ShowAndActivate(TForm& form);

// A window's rectangle in its parent's client area.
RECT PlaceOf(HWND window);

}  // namespace zipfixtest
