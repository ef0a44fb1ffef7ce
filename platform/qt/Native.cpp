#include "platform/qt/Native.h"

#include "platform/Control.h"
#include "platform/Form.h"

void TNativeDeleter::operator()(TNativeApplication* native) const {
  delete native;
}
void TNativeDeleter::operator()(TNativeWindow* native) const {
  delete native;
}
void TNativeDeleter::operator()(TNativeControl* native) const {
  delete native;
}

QWidget* QtWidget(const TControl* control) {
  return control->Native().widget;
}

QWidget* QtWidget(const TForm* form) {
  return &form->Native().window;
}

TNativeHandle<TNativeControl> MakeNativeControl(QWidget* widget) {
  return TNativeHandle<TNativeControl>(new TNativeControl(widget));
}
