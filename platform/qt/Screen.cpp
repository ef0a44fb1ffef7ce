// The Qt side of TScreen: an application-wide override cursor.
#include "platform/Screen.h"

#include <QCursor>
#include <QGuiApplication>

void TScreen::ShowNative(TCursor cursor) {
  if (cursor == crDefault) {
    QGuiApplication::restoreOverrideCursor();
  } else if (cursor_ == crDefault) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
  }
}
