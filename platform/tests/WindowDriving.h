#pragma once

// What the window tests of every toolkit use to drive windows the way a user does and to read
// what they show. Each toolkit's support/ folder drives its own windows behind these names, so
// that a test of a rule that holds on each reads the same on both.

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Geometry.h"
#include "platform/Screen.h"
#include "platform/Volumes.h"

namespace zipfixtest {

// Makes folder the process's current folder for the life of the object.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// Puts the given folders in place of the machine's volumes (drives) for the life of the object.
class FakeVolumes {
 public:
  explicit FakeVolumes(std::vector<TVolume> volumes) {
    Application->SetVolumeSource(std::make_unique<TListedVolumes>(std::move(volumes)));
  }
  ~FakeVolumes() { Application->SetVolumeSource(nullptr); }
  FakeVolumes(const FakeVolumes&) = delete;
  FakeVolumes& operator=(const FakeVolumes&) = delete;
};

// What a modal box showed when it came up, read the moment it did.
struct ModalBox {
  bool shown = false;
  std::string caption;
  std::string text;
  bool stopIcon = false;  // the error (stop) picture
  bool anyIcon = false;
  std::vector<std::string> buttons;
  std::string defaultButton;
  TCursor cursor = crDefault;  // the screen cursor
  TRect frame;                 // where the box stood on the screen, frame included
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

// As ModalBoxes, for an action expected to bring up at most one box.
inline ModalBox ModalBoxOf(const std::function<void()>& action, CloseBy closeBy = CloseBy::Enter) {
  const std::vector<ModalBox> boxes = ModalBoxes(action, closeBy);
  if (boxes.size() > 1)
    throw std::logic_error("more than one modal box came up");
  return boxes.empty() ? ModalBox() : boxes.front();
}

// Lets the event loop run until condition holds or a few seconds have passed.
bool WaitFor(const std::function<bool()>& condition);

}  // namespace zipfixtest
