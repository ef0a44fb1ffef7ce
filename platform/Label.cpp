#include "platform/Label.h"

#include "platform/Form.h"

TLabel::TLabel(TForm* parent) : TControl(parent) {
  CreateNative();
}

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  ShowCaptionNative();
  LinkNative();
  AdjustSize();
}

void TLabel::SetFocusControl(TControl* control) {
  focusControl_ = control;
  ShowCaptionNative();
  LinkNative();
  AdjustSize();
}

std::string TLabel::ShownCaption() const {
  if (focusControl_ == nullptr)
    return caption_;
  // "&&" shows one "&"; any other "&" only marks the letter after it.
  std::string shown;
  for (std::size_t at = 0; at < caption_.size(); ++at) {
    if (caption_[at] == '&' && ++at == caption_.size())
      break;
    shown += caption_[at];
  }
  return shown;
}

void TLabel::AdjustSize() {
  if (!Parent()->DesignApplied())
    return;
  const TSize size = CaptionSize();
  SetSize(size.width, size.height);
}

void TLabel::ControlRemoved(TControl* control) {
  if (control != focusControl_)
    return;
  focusControl_ = nullptr;
  ShowCaptionNative();
  LinkNative();
  AdjustSize();
}
