#pragma once

#include <string>

#include "common/Component.h"
#include "platform/Geometry.h"
#include "platform/Native.h"

class TForm;

// Base of the controls placed on a form. The form owns each control, and each control owns its
// native control: deleting a control takes it off the window. A control keeps its distance to
// the anchored sides of the form's client area when the form is resized.
class TControl : public TComponent {
 public:
  ~TControl() override;

  TForm* Parent() const { return parent_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);

  // Position and size in the form's client area. Until the form has applied its design these
  // are design values, which the form scales to its font; after that they are pixels.
  void SetBounds(int left, int top, int width, int height);
  int Left() const { return placed_.left; }
  int Top() const { return placed_.top; }
  int Width() const { return placed_.Width(); }
  int Height() const { return placed_.Height(); }

  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors);

  bool Enabled() const;
  void SetEnabled(bool enabled);
  bool Visible() const;

  // Place in the form's Tab order, from 0; -1 (the default) takes no part in it.
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int order);
  bool Focused() const;
  void SetFocus();

  // The toolkit's control, for the backend and its tests.
  TNativeControl& Native() const { return *native_; }

 protected:
  // The derived control makes its native control, as a child of the form's window, with
  // SetNative before anything else touches it.
  explicit TControl(TForm* parent);
  void SetNative(TNativeHandle<TNativeControl> native);

  // The form scales its design by numerator / denominator: edges, and any design size the
  // control keeps of its own.
  virtual void ChangeScale(int numerator, int denominator);
  // The form's font is final: a control that sizes itself to its font or text does so now.
  virtual void AdjustSize() {}
  // Esc was pressed with no modifier somewhere in the form. A control that answers it for the
  // whole form (a cancel button) acts and returns true; the form then asks no other.
  virtual bool HandleFormEscape() { return false; }
  // Another control of the form is being destroyed: a control that refers to it lets it go.
  virtual void ControlRemoved(TControl* /*control*/) {}
  // The bounds as last set, in design values until the form has applied its design.
  const TRect& Bounds() const { return bounds_; }
  // Resizes the control in place, as AdjustSize does.
  void SetSize(int width, int height);

 private:
  friend class TForm;
  // Places the control by its anchors in a client area of the given size.
  void Align(TSize client);
  void Place(const TRect& rect);

  // The toolkit's side (platform/<backend>/Control.cpp).
  void PlaceNative(const TRect& rect);
  void NameNative();

  TForm* parent_;
  TNativeHandle<TNativeControl> native_;
  std::string name_;
  TRect bounds_;        // as last set
  TRect placed_;        // where the control stands, in pixels of the client area
  TSize anchorClient_;  // the client size that bounds_ was set in
  TAnchors anchors_ = akLeft | akTop;
  int tabOrder_ = -1;
};
