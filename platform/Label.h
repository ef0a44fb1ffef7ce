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

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);

  // The control is one of the same form's; the link ends when either is destroyed.
  void SetFocusControl(TControl* control);
  TControl* FocusControl() const { return focusControl_; }

  // The caption as it shows: with a focus control, without the accelerator's "&".
  std::string ShownCaption() const;

 protected:
  void AdjustSize() override;
  void ControlRemoved(TControl* control) override;

 private:
  // The toolkit's side (platform/<backend>/Label.cpp).
  void CreateNative();
  void ShowCaptionNative();
  // Links the native label to the focus control (or to none): the accelerator and the name
  // screen readers give the control.
  void LinkNative();
  // The size of the shown caption in the window font.
  TSize CaptionSize() const;

  std::string caption_;
  TControl* focusControl_ = nullptr;
};
