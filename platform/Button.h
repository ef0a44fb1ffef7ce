#pragma once

#include <string>

#include "platform/Control.h"
#include "platform/Events.h"

// A push button. A click, Space, or Enter while it has the focus runs OnClick; it is never the
// default button of its form. The form's Esc clicks it when Cancel is set.
class TButton : public TControl {
 public:
  explicit TButton(TForm* parent);

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool cancel) { cancel_ = cancel; }

  TNotifyEvent OnClick;

  // Clicks the button as the user would: nothing happens while it is disabled.
  void Click();
  // The user clicked the button: runs OnClick. Called by the backend.
  void Clicked();

 protected:
  // Clicks the button when Cancel is set and it can be clicked.
  bool HandleFormEscape() override;

 private:
  // The toolkit's side (platform/<backend>/Button.cpp).
  void CreateNative();

  bool cancel_ = false;
};
