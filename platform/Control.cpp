/*
 * Keeps a control's place in two rectangles: the bounds as last set, and the place anchoring
 * derives from them for the present client size. Until the form has applied its design, new bounds
 * are placed as they are; afterwards they are aligned. The form holds a plain list entry for the
 * control from construction to destruction.
 */
#include "platform/Control.h"

#include <algorithm>

#include "platform/Form.h"

TControl::TControl(TForm* parent) : TComponent(parent), parent_(parent) {
  parent_->AddControl(this);
}

TControl::~TControl() {
  parent_->RemoveControl(this);
}

void TControl::SetNative(TNativeHandle<TNativeControl> native) {
  native_ = std::move(native);
}

void TControl::SetName(const std::string& name) {
  name_ = name;
  NameNative();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  bounds_ = TRect::FromBounds(left, top, width, height);
  if (parent_->DesignApplied()) {
    anchorClient_ = parent_->ClientSize();
    Align(anchorClient_);
  } else {
    Place(bounds_);
  }
}

void TControl::SetSize(int width, int height) {
  bounds_.right = bounds_.left + width;
  bounds_.bottom = bounds_.top + height;
  // anchorClient_ stays, so the new size still counts in the client size the bounds were set in.
  if (parent_->DesignApplied())
    Align(parent_->ClientSize());
}

void TControl::SetAnchors(TAnchors anchors) {
  // The distances kept from here on are those of the control's present place.
  if (parent_->DesignApplied()) {
    bounds_ = placed_;
    anchorClient_ = parent_->ClientSize();
  }
  anchors_ = anchors;
}

void TControl::SetTabOrder(int order) {
  tabOrder_ = order;
  parent_->UpdateTabOrder();
}

void TControl::ChangeScale(int numerator, int denominator) {
  bounds_ = ScaleEdges(bounds_, numerator, denominator);
}

void TControl::Align(TSize client) {
  const TRect placed = AnchorRect(bounds_, anchors_, anchorClient_, client);
  // A control 100 wide, anchored left and right in a client 300 wide, would be -50 wide at 150; it
  // gets 0.
  Place(TRect::FromBounds(placed.left, placed.top, std::max(placed.Width(), 0),
                          std::max(placed.Height(), 0)));
}

void TControl::Place(const TRect& rect) {
  placed_ = rect;
  PlaceNative(rect);
}
