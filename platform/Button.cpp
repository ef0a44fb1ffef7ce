/*
 * Brings a click from the toolkit, from code or from the form's Esc to one guarded run of OnClick.
 */
#include "platform/Button.h"

#include "platform/Form.h"

TButton::TButton(TForm* parent) : TControl(parent) {
  CreateNative();
}

void TButton::Click() {
  if (Enabled())
    Clicked();
}

void TButton::Clicked() {
  FireEvent(OnClick, this, Parent()->ExceptionHandler());
}

bool TButton::HandleFormEscape() {
  if (!cancel_ || !Enabled() || !Visible())
    return false;
  Click();
  return true;
}
