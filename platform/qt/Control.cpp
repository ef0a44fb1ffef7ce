// The Qt side of TControl.
#include "platform/Control.h"

#include <QWidget>

#include "platform/qt/Native.h"

void TControl::PlaceNative(const TRect& rect) {
  native_->widget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
}

void TControl::NameNative() {
  native_->widget->setObjectName(QString::fromStdString(name_));
}

bool TControl::Enabled() const {
  return native_->widget->isEnabled();
}
void TControl::SetEnabled(bool enabled) {
  native_->widget->setEnabled(enabled);
}
bool TControl::Visible() const {
  return native_->widget->isVisible();
}

bool TControl::Focused() const {
  return native_->widget->hasFocus();
}
void TControl::SetFocus() {
  if (native_->widget->focusPolicy() != Qt::NoFocus)
    native_->widget->setFocus(Qt::OtherFocusReason);
}
