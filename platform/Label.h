#pragma once

#include <string>

#include "platform/Control.h"

// A line of text on a form. It sizes itself to its caption in the window font.
//
// Given a focus control, it names that control: a screen reader reads the caption as the
// control's name, and an "&" in the caption marks the letter that, pressed with Alt, moves the
// focus to the control ("&&" shows one "&"). Without one, the caption shows as it is.
class TLabel : public TControl {
 public:
  explicit TLabel(TForm* parent);

  std::string Caption() const;
  void SetCaption(const std::string& caption);

  // The control is one of the same form's; the link ends when either is destroyed.
  void SetFocusControl(TControl* control);

 protected:
  void AdjustSize() override;

 private:
  // Gives the focus control the caption, as it shows, for its accessible name.
  void NameFocusControl();
};
