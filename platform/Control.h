#pragma once

#include <string>

#include "common/Component.h"
#include "platform/Geometry.h"

class QWidget;
class TForm;

// Base of the controls placed on a form. The form owns each control, and each control owns its
// widget: deleting a control takes its widget off the window. A control keeps its distance to
// the anchored sides of the form's client area when the form is resized.
class TControl : public TComponent {
 public:
  ~TControl() override;

  TForm* Parent() const { return parent_; }
  std::string Name() const;
  void SetName(const std::string& name);

  // Position and size in the form's client area. Until the form has applied its design these
  // are design values, which the form scales to its font; after that they are pixels.
  void SetBounds(int left, int top, int width, int height);
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;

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

  // The widget that shows the control, for the window layer and its tests.
  QWidget* Handle() const { return widget_; }

 protected:
  // widget is created by the derived control as a child of the form's window.
  TControl(TForm* parent, QWidget* widget);

  // The form scales its design by numerator / denominator: edges, and any design size the
  // control keeps of its own.
  virtual void ChangeScale(int numerator, int denominator);
  // The form's font is final: a control that sizes itself to its font or text does so now.
  virtual void AdjustSize() {}
  // Esc was pressed with no modifier somewhere in the form. A control that answers it for the
  // whole form (a cancel button) acts and returns true; the form then asks no other.
  virtual bool HandleFormEscape() { return false; }
  // The bounds as last set, in design values until the form has applied its design.
  const TRect& Bounds() const { return bounds_; }
  // Resizes the control in place, as AdjustSize does.
  void SetSize(int width, int height);

 private:
  friend class TForm;
  // Places the widget by its anchors in a client area of the given size.
  void Align(TSize client);

  TForm* parent_;
  QWidget* widget_;
  TRect bounds_;        // as last set
  TSize anchorClient_;  // the client size that bounds_ was set in
  TAnchors anchors_ = akLeft | akTop;
  int tabOrder_ = -1;
};
