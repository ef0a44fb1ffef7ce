#pragma once

#include <QMessageBox>
#include <QRect>
#include <functional>
#include <string>
#include <vector>

#include "platform/Screen.h"
#include "platform/Volumes.h"
#include "support/TestFolder.h"

// Helpers for tests that drive windows the way a user does, under Qt's offscreen platform.

namespace zipfixtest {

// Makes folder the process's current folder for the life of the object.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::string previous_;
};

// Puts the given folders in place of the machine's volumes for the life of the object.
class FakeVolumes {
 public:
  explicit FakeVolumes(std::vector<TVolume> volumes);
  ~FakeVolumes();
  FakeVolumes(const FakeVolumes&) = delete;
  FakeVolumes& operator=(const FakeVolumes&) = delete;
};

// What a modal box showed when it came up, read the moment it did.
struct ModalBox {
  bool shown = false;
  std::string caption;
  std::string text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::vector<std::string> buttons;
  std::string defaultButton;
  TCursor cursor = crDefault;  // the screen cursor
  QRect frame;                 // where the box stood, frame included
  int textWidth = 0;           // size of the text, in pixels
  int textHeight = 0;
};

// How the user closes the box.
enum class CloseBy { Enter, Escape, ClickOk };

// Runs action, which may bring up a modal box (the message dialog or the default error box);
// reads the box and closes it the way given. A box that the user's way does not close is closed
// by force after a while, and ModalBoxes reports it with its text prefixed "NOT CLOSED: ".
std::vector<ModalBox> ModalBoxes(const std::function<void()>& action,
                                 CloseBy closeBy = CloseBy::Enter);
// As ModalBoxes, for an action expected to bring up at most one box.
ModalBox ModalBoxOf(const std::function<void()>& action, CloseBy closeBy = CloseBy::Enter);

// Lets the event loop run until condition holds or a few seconds have passed.
bool WaitFor(const std::function<bool()>& condition);

}  // namespace zipfixtest
