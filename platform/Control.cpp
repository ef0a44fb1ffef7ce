#include "platform/Control.h"

#include <QWidget>
#include <algorithm>

#include "platform/Form.h"

TControl::TControl(TForm* parent, QWidget* widget)
    : TComponent(parent), parent_(parent), widget_(widget) {
  parent_->AddControl(this);
}

TControl::~TControl() {
  parent_->RemoveControl(this);
  delete widget_;
}

std::string TControl::Name() const {
  return widget_->objectName().toStdString();
}

void TControl::SetName(const std::string& name) {
  widget_->setObjectName(QString::fromStdString(name));
}

void TControl::SetBounds(int left, int top, int width, int height) {
  bounds_ = TRect::FromBounds(left, top, width, height);
  if (parent_->DesignApplied()) {
    anchorClient_ = parent_->ClientSize();
    Align(anchorClient_);
  } else {
    widget_->setGeometry(left, top, width, height);
  }
}

void TControl::SetSize(int width, int height) {
  bounds_.right = bounds_.left + width;
  bounds_.bottom = bounds_.top + height;
  if (parent_->DesignApplied())
    Align(parent_->ClientSize());
}

int TControl::Left() const {
  return widget_->x();
}
int TControl::Top() const {
  return widget_->y();
}
int TControl::Width() const {
  return widget_->width();
}
int TControl::Height() const {
  return widget_->height();
}

void TControl::SetAnchors(TAnchors anchors) {
  // The distances kept from here on are those of the control's present place.
  if (parent_->DesignApplied()) {
    bounds_ = TRect::FromBounds(Left(), Top(), Width(), Height());
    anchorClient_ = parent_->ClientSize();
  }
  anchors_ = anchors;
}

bool TControl::Enabled() const {
  return widget_->isEnabled();
}
void TControl::SetEnabled(bool enabled) {
  widget_->setEnabled(enabled);
}
bool TControl::Visible() const {
  return widget_->isVisible();
}

void TControl::SetTabOrder(int order) {
  tabOrder_ = order;
  parent_->UpdateTabOrder();
}

bool TControl::Focused() const {
  return widget_->hasFocus();
}
void TControl::SetFocus() {
  if (widget_->focusPolicy() != Qt::NoFocus)
    widget_->setFocus(Qt::OtherFocusReason);
}

void TControl::ChangeScale(int numerator, int denominator) {
  bounds_ = ScaleEdges(bounds_, numerator, denominator);
}

void TControl::Align(TSize client) {
  const TRect placed = AnchorRect(bounds_, anchors_, anchorClient_, client);
  widget_->setGeometry(placed.left, placed.top, std::max(placed.Width(), 0),
                       std::max(placed.Height(), 0));
}
