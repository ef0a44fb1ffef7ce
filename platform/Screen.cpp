#include "platform/Screen.h"

#include <stdexcept>
#include <string>

TScreen* Screen = nullptr;

TScreen::~TScreen() {
  if (cursor_ != crDefault)
    ShowNative(crDefault);
}

void TScreen::SetCursor(TCursor cursor) {
  if (cursor == cursor_)
    return;
  if (cursor != crDefault && cursor != crHourGlass)
    throw std::invalid_argument("Unknown screen cursor " + std::to_string(cursor));
  ShowNative(cursor);
  cursor_ = cursor;
  if (OnCursorChange)
    OnCursorChange(cursor);
}
