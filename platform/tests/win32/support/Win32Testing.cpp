/*
 * Provides the surroundings the window tests need: folders and drives that are undone when their
 * objects go, keyboard input sent through the system, and a watcher that reads and closes modal
 * dialogs. A modal dialog blocks the code that opened it, so ModalBoxes starts a timer first, and
 * WatchTick, run by the dialog's own message loop, copies the contents into a ModalBox and then
 * closes the dialog. The two share one Watch through a global pointer that is set just while the
 * action runs. Waiting helpers pump messages, since the windows belong to the test's own thread.
 */
#include "support/Win32Testing.h"

#include <atomic>
#include <stdexcept>

#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Form.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"

namespace fs = std::filesystem;

namespace zipfixtest {

ScratchFolder::ScratchFolder() {
  static std::atomic<int> made{0};
  // A folder that this process makes: one of the same name may be left from an earlier process
  // of the same number, which the system gives out again, when a program that a test started
  // still held a file in it as that process ended.
  fs::path folder;
  // create_directories returns false for a folder that already exists, which sends the loop on to
  // the next number. The counter is shared by all objects, so two that live at once get different
  // folders.
  do {
    folder = fs::temp_directory_path() / ("zipfix-test-" + std::to_string(GetCurrentProcessId()) +
                                          "-" + std::to_string(made++));
  } while (!fs::create_directories(folder));
  // Resolved after the folder is made, because canonical needs a path that exists.
  path_ = TextOf(fs::canonical(folder));
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Takes an error code because a destructor must not throw; what cannot be removed is left
  // behind.
  fs::remove_all(PathOf(path_), ignored);
}

std::string ScratchFolder::MakeFolder(const std::string& relative) const {
  // Normalised as text, so that a relative path with dots or slashes in it comes back in one plain
  // form that tests can compare.
  const fs::path folder = (PathOf(path_) / PathOf(relative)).lexically_normal();
  fs::create_directories(folder);
  return TextOf(folder);
}

// Makes the parent folders as needed, replaces a file of the same name, and returns the full path.
std::string ScratchFolder::MakeFile(const std::string& relative) const {
  const fs::path file = (PathOf(path_) / PathOf(relative)).lexically_normal();
  fs::create_directories(file.parent_path());
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot make " + TextOf(file));
  DWORD written = 0;
  WriteFile(handle, "test\n", 5, &written, nullptr);
  CloseHandle(handle);
  return TextOf(file);
}

// The current folder belongs to the whole process, so it is changed for the object's lifetime and
// put back by the destructor. If the change fails the constructor throws, and as nothing was
// changed, no destructor needs to run.
CurrentFolder::CurrentFolder(const std::string& folder) {
  std::wstring previous(32768, L'\0');
  // With a large enough buffer the call returns the length without the terminator, which is just
  // the size the text is cut to.
  previous.resize(GetCurrentDirectoryW(32768, previous.data()));
  previous_ = previous;
  if (!SetCurrentDirectoryW(Wide(folder).c_str()))
    throw std::runtime_error("cannot make " + folder + " the current folder");
}

CurrentFolder::~CurrentFolder() {
  SetCurrentDirectoryW(previous_.c_str());
}

namespace {

constexpr char kPreparedDriveMark[] = "zipfix-test-drive";

// Clears a folder but not the folder itself. The name in keep is spared at the top level alone,
// and errors are passed over, so a folder that cannot be read counts as empty.
void EmptyFolder(const fs::path& folder, const std::string& keep) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    if (TextOf(entry.path().filename()) != keep)
      fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace

SubstitutedDrive::SubstitutedDrive(wchar_t letter) : letter_(letter) {
  const fs::path root = PathOf(Root());
  std::error_code error;
  // Any answer other than "no root" means that the letter is in use already.
  if (GetDriveTypeW(Wide(Root()).c_str()) != DRIVE_NO_ROOT_DIR) {
    // A drive the test run prepared (under Wine, whose drives are its prefix's): it is the
    // test's while it holds the mark.
    if (!fs::exists(root / kPreparedDriveMark, error))
      throw std::runtime_error("the drive " + Root() + " is taken by something else");
    // Must stay behind the check for the mark: emptying first would wipe a drive that does not
    // belong to the tests. The mark itself is kept so that the next test finds the drive usable.
    EmptyFolder(root, kPreparedDriveMark);
    // Leaves target_ empty, and from that the destructor knows there is no drive definition to
    // remove.
    return;
  }
  target_ = Wide(folder_.Path());
  const wchar_t drive[] = {letter_, L':', L'\0'};
  if (!DefineDosDeviceW(0, drive, target_.c_str()))
    throw std::runtime_error("cannot make a drive of " + folder_.Path() + " (error " +
                             std::to_string(GetLastError()) + ")");
}

SubstitutedDrive::~SubstitutedDrive() {
  // A prepared drive is emptied and stays; one made here is taken away.
  if (target_.empty()) {
    EmptyFolder(PathOf(Root()), kPreparedDriveMark);
  } else {
    const wchar_t drive[] = {letter_, L':', L'\0'};
    // The exact match limits the removal to the definition with this target, so another one on the
    // same letter is left alone.
    DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive, target_.c_str());
  }
  // The system keeps a drive's current folder in a variable named like "=Q:". Without clearing it
  // the next test on this letter would start in a folder of this one.
  const wchar_t variable[] = {L'=', letter_, L':', L'\0'};
  SetEnvironmentVariableW(variable, nullptr);
}

std::string SubstitutedDrive::Root() const {
  return Utf8(std::wstring{letter_, L':', L'\\'});
}

namespace {

std::string TextOfWindow(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  // The length asked for beforehand can be larger than the text, so the text is cut to the count
  // actually copied.
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf8(text);
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The dialogs of this thread that are shown: message boxes and message dialogs alike.
std::vector<HWND> ShownDialogs() {
  std::vector<HWND> dialogs;
  // The callback captures nothing, as the system needs a plain function, so the vector travels
  // through the LPARAM. Returning TRUE keeps the search going.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        // #32770 is the system's own window class for dialogs, which message boxes have too.
        if (IsWindowVisible(window) && ClassOf(window) == L"#32770")
          reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&dialogs));
  return dialogs;
}

// Copies what the tests check while the dialog is open, since its windows are gone once it closes.
ModalBox Read(HWND dialog) {
  ModalBox box;
  box.shown = true;
  box.caption = TextOfWindow(dialog);
  box.cursor = Screen->Cursor();
  RECT frame{};
  GetWindowRect(dialog, &frame);
  box.frame = {frame.left, frame.top, frame.right, frame.bottom};
  // The message is taken from the child with this id; without one the text and its sizes keep
  // their defaults.
  if (HWND text = GetDlgItem(dialog, 0xFFFF)) {
    box.text = TextOfWindow(text);
    const RECT place = PlaceOf(text);
    box.textWidth = place.right - place.left;
    box.textHeight = place.bottom - place.top;
  }
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    if (ClassOf(child) == L"Button") {
      std::string caption = TextOfWindow(child);
      // Takes out the mark of the access key, so "&Yes" is recorded as "Yes".
      std::erase(caption, '&');
      box.buttons.push_back(caption);
      // The low four bits of a button's style hold its kind, so they are compared as one number
      // and not tested as flags.
      if ((style & 0x0F) == BS_DEFPUSHBUTTON)
        box.defaultButton = caption;
    } else if (ClassOf(child) == L"Static" && (style & SS_TYPEMASK) == SS_ICON &&
               IsWindowVisible(child)) {
      const auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
      box.anyIcon = icon != nullptr;
      // System icons are shared, so loading the same one again gives the same handle and comparing
      // handles is enough.
      box.stopIcon = icon != nullptr && icon == LoadIconW(nullptr, IDI_HAND);
    }
  }
  return box;
}

struct Watch {
  std::vector<ModalBox> boxes;
  // The dialog handled last; a different handle at the next tick means that a new one has opened.
  HWND current = nullptr;
  int ticksOpen = 0;
  CloseBy closeBy = CloseBy::Enter;
};
// A timer procedure is given no pointer of the caller's, so it finds its Watch here. There is one
// at a time: a ModalBoxes call inside another would replace it.
Watch* watching = nullptr;

void Close(HWND dialog, CloseBy closeBy) {
  switch (closeBy) {
    // The box's own loop takes the keys, as it does the user's.
    case CloseBy::Enter:
      SendKeys(VK_RETURN, 0);
      break;
    case CloseBy::Escape:
      SendKeys(VK_ESCAPE, 0);
      break;
    case CloseBy::ClickOk:
      for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
           child = GetWindow(child, GW_HWNDNEXT)) {
        // Posted so that the tick returns before the click closes the dialog. The caption is
        // compared as it stands, with any access key mark still in it.
        if (ClassOf(child) == L"Button" && TextOfWindow(child) == "OK")
          PostMessageW(child, BM_CLICK, 0, 0);
      }
      break;
  }
}

void CALLBACK WatchTick(HWND, UINT, UINT_PTR, DWORD) {
  Watch& watch = *watching;
  const std::vector<HWND> dialogs = ShownDialogs();
  if (dialogs.empty())
    return;
  const HWND dialog = dialogs.front();
  if (dialog != watch.current) {
    watch.current = dialog;
    watch.ticksOpen = 0;
    // Read before Close, and once per dialog. Several dialogs opened one after another by the same
    // action each get an entry.
    watch.boxes.push_back(Read(dialog));
    // Keys from SendInput go to the foreground window, so the dialog has to be that one before
    // Close sends them.
    SetForegroundWindow(dialog);
    Close(dialog, watch.closeBy);
  } else if (++watch.ticksOpen == 200) {
    // About two seconds at 10 ms a tick. The text is marked so that a test comparing it fails with
    // the reason, and the dialog is told to cancel so that the run does not hang. The count equals
    // 200 once, so this happens once per dialog.
    watch.boxes.back().text = "NOT CLOSED: " + watch.boxes.back().text;
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  }
}

}  // namespace

std::vector<ModalBox> ModalBoxes(const std::function<void()>& action, CloseBy closeBy) {
  Watch watch;
  watch.closeBy = closeBy;
  watching = &watch;
  // A timer without a window, so its ticks are dispatched by whichever loop pumps this thread's
  // messages, here the dialog's. An action that pumps none gets no ticks and the result is empty.
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, WatchTick);
  action();
  // The timer goes before the pointer is cleared, since a tick would follow the pointer.
  KillTimer(nullptr, timer);
  watching = nullptr;
  return watch.boxes;
}

// Puts the whole stroke in one SendInput call, so that other input cannot come between its parts.
// Shift+Tab becomes four events: Shift down, Tab down, Tab up, Shift up.
void SendKeys(WORD key, UINT modifiers) {
  std::vector<INPUT> inputs;
  const auto add = [&](WORD code, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  };
  const std::pair<UINT, WORD> held[] = {
      {MOD_SHIFT, VK_SHIFT}, {MOD_CONTROL, VK_CONTROL}, {MOD_ALT, VK_MENU}};
  for (const auto& [modifier, code] : held) {
    if ((modifiers & modifier) != 0)
      add(code, false);
  }
  add(key, false);
  add(key, true);
  // Modifiers are released after the key, or they would stay held for the input that follows.
  for (const auto& [modifier, code] : held) {
    if ((modifiers & modifier) != 0)
      add(code, true);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void Press(WORD key, UINT modifiers) {
  SendKeys(key, modifiers);
  // The input reaches the queue through the system; give it the time to arrive.
  for (int round = 0; round < 5; ++round) {
    // Five rounds of 5 ms, so a press takes at least 25 ms. Code that needs a later effect uses
    // WaitFor.
    Sleep(5);
    ProcessMessages();
  }
}

// Checks the condition after pumping messages, at least once and for about five seconds at most,
// then gives up with false. The condition may run many times, so it should have no side effects.
bool WaitFor(const std::function<bool()>& condition) {
  for (int round = 0; round < 500; ++round) {
    ProcessMessages();
    if (condition())
      return true;
    Sleep(10);
  }
  return false;
}

bool ShowAndActivate(TForm& form) {
  form.Show();
  SetForegroundWindow(Win32Window(&form));
  // Activation is not certain when Show returns, and the system may refuse the foreground, so
  // callers should check the result before they send keys.
  return WaitFor([&] { return GetActiveWindow() == Win32Window(&form); });
}

RECT PlaceOf(HWND window) {
  RECT place{};
  GetWindowRect(window, &place);
  // A RECT has the layout of two points, so both corners are mapped in one call, from the screen
  // to the parent's client area.
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

}  // namespace zipfixtest
