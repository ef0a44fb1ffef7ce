#include "platform/Form.h"

#include <algorithm>

#include "platform/Application.h"
#include "platform/Control.h"

TForm::TForm(TComponent* owner) : TComponent(owner), exceptionHandler_(HandleCurrentException) {
  CreateNative();
}

TForm::~TForm() {
  if (Application != nullptr)
    Application->FormDestroyed(this);
  // Controls go first, each taking its native control with it, while the window still stands.
  while (ComponentCount() > 0)
    delete Components(ComponentCount() - 1);
  native_.reset();
}

void TForm::SetBounds(int left, int top, int width, int height) {
  designLeft_ = left;
  designTop_ = top;
  outerSize_ = {width, height};
  if (designApplied_) {
    frameFitted_ = false;
    ResizeNative({});
    FitFrame();
  }
}

void TForm::SetMinimumSize(int width, int height) {
  minimumOuterSize_ = {width, height};
  if (designApplied_) {
    frameFitted_ = false;
    ResizeNative({});
    FitFrame();
  }
}

void TForm::SetDesignClientSize(int width, int height) {
  designClient_ = {width, height};
}

void TForm::ApplyDesign() {
  const int lineHeight = FontLineHeight();
  if (lineHeight != kDesignLineHeight) {
    for (TControl* control : controls_)
      control->ChangeScale(lineHeight, kDesignLineHeight);
    designClient_ = ScaleSize(designClient_, lineHeight, kDesignLineHeight);
  }
  lineHeight_ = lineHeight;
  for (TControl* control : controls_)
    control->anchorClient_ = designClient_;
  designApplied_ = true;
  for (TControl* control : controls_)
    control->AdjustSize();

  // Until the frame is known, the client area takes the outer size.
  ResizeNative({});
  AlignControls();
  FitFrame();

  UpdateTabOrder();
  const std::vector<TControl*> order = TabOrderControls();
  if (!order.empty())
    order.front()->SetFocus();
}

void TForm::Show() {
  if (!placed_) {
    placed_ = true;
    if (position_ == poScreenCenter) {
      const TSize screen = ScreenSize();
      MoveNative(std::max(0, (screen.width - outerSize_.width) / 2),
                 std::max(0, (screen.height - outerSize_.height) / 2));
    } else {
      MoveNative(designLeft_, designTop_);
    }
  }
  ShowNative();
  FitFrame();
}

void TForm::AddControl(TControl* control) {
  controls_.push_back(control);
}

void TForm::RemoveControl(TControl* control) {
  std::erase(controls_, control);
  for (TControl* other : controls_)
    other->ControlRemoved(control);
}

std::vector<TControl*> TForm::TabOrderControls() const {
  std::vector<TControl*> order;
  for (TControl* control : controls_) {
    if (control->tabOrder_ >= 0)
      order.push_back(control);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](auto* a, auto* b) { return a->tabOrder_ < b->tabOrder_; });
  return order;
}

void TForm::UpdateTabOrder() {
  OrderTabsNative(TabOrderControls());
}

void TForm::AlignControls() {
  if (!designApplied_)
    return;
  const TSize client = ClientSize();
  for (TControl* control : controls_)
    control->Align(client);
}

// The outer size is stored frame included; the client area gets what the frame leaves. On some
// systems the frame's size is known only once the window is shown, so this runs again until it
// is.
void TForm::FitFrame() {
  if (frameFitted_ || !designApplied_)
    return;
  TSize frame;
  if (!FrameSize(frame))
    return;
  frameFitted_ = true;
  ResizeNative(frame);
}

void TForm::DensityChanged() {
  const int lineHeight = FontLineHeight();
  if (!designApplied_ || lineHeight == lineHeight_)
    return;
  for (TControl* control : controls_) {
    control->ChangeScale(lineHeight, lineHeight_);
    control->anchorClient_ = ScaleSize(control->anchorClient_, lineHeight, lineHeight_);
  }
  designClient_ = ScaleSize(designClient_, lineHeight, lineHeight_);
  lineHeight_ = lineHeight;
  for (TControl* control : controls_)
    control->AdjustSize();
  AlignControls();
}

void TForm::Activated() {
  if (activated_)
    return;
  activated_ = true;
  FireEvent(OnActivate, this, exceptionHandler_);
}

void TForm::Closed() {
  if (Application != nullptr)
    Application->FormClosed(this);
}

bool TForm::HandleEscape() {
  for (TControl* control : controls_) {
    if (control->HandleFormEscape())
      return true;
  }
  return false;
}
