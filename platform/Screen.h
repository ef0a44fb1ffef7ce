#pragma once

#include <functional>

// A screen cursor shape, by the platform's numbers.
using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crHourGlass = -11;

// The screen object: the cursor shown over every window of the program. crDefault lets each
// control show its own cursor; any other shape overrides them all until set back.
class TScreen {
 public:
  TScreen() = default;
  ~TScreen();

  TScreen(const TScreen&) = delete;
  TScreen& operator=(const TScreen&) = delete;

  TCursor Cursor() const { return cursor_; }
  // Shows the shape at once; throws std::invalid_argument for a shape this layer does not have.
  void SetCursor(TCursor cursor);

  // Told of each change of the shape once it shows, so that tests can follow the cursor through
  // work that sets it and sets it back. Setting the shape it already has is no change.
  std::function<void(TCursor)> OnCursorChange;

 private:
  // The toolkit's side (platform/<backend>/Screen.cpp): shows cursor in place of cursor_.
  void ShowNative(TCursor cursor);

  TCursor cursor_ = crDefault;
};

// The program's one screen object, present while the application object exists.
extern TScreen* Screen;
