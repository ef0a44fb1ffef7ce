#include "platform/Screen.h"

#include <QCursor>
#include <QGuiApplication>
#include <stdexcept>
#include <string>

TScreen* Screen = nullptr;

namespace {

Qt::CursorShape ShapeOf(TCursor cursor) {
  if (cursor == crHourGlass)
    return Qt::WaitCursor;
  throw std::invalid_argument("Unknown screen cursor " + std::to_string(cursor));
}

}  // namespace

TScreen::~TScreen() {
  if (cursor_ != crDefault)
    QGuiApplication::restoreOverrideCursor();
}

void TScreen::SetCursor(TCursor cursor) {
  if (cursor == cursor_)
    return;
  if (cursor == crDefault) {
    QGuiApplication::restoreOverrideCursor();
  } else if (cursor_ == crDefault) {
    QGuiApplication::setOverrideCursor(QCursor(ShapeOf(cursor)));
  } else {
    QGuiApplication::changeOverrideCursor(QCursor(ShapeOf(cursor)));
  }
  cursor_ = cursor;
  if (OnCursorChange)
    OnCursorChange(cursor);
}
