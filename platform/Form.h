#pragma once

#include <string>
#include <vector>

#include "common/Component.h"
#include "platform/Events.h"
#include "platform/Geometry.h"
#include "platform/Native.h"

class TControl;

// Where a form is placed when first shown.
enum TPosition { poDesigned, poScreenCenter };

// A top-level window with a sizeable frame (system menu, minimise and maximise boxes), the
// button-face colour and the window font. It owns its controls.
//
// A form is built in two steps, as from a stored definition: its settings and controls are given
// in design values at 120 pixels per inch, then ApplyDesign scales them to the window font (when
// a line of it is not 16 pixels high, every control edge and the design client size are scaled
// by the line height over 16) and lays the controls out by their anchors. The outer size and the
// minimum outer size are used as stored, frame included.
//
// OnActivate runs when the window first gets the input focus, and only then. Esc, pressed with no
// modifier wherever the focus is in the window, is offered to the controls in creation order: the
// enabled button whose Cancel is set takes it and clicks itself.
class TForm : public TComponent {
 public:
  // The height of a line of text in the window font at the design density.
  static constexpr int kDesignLineHeight = 16;

  explicit TForm(TComponent* owner);
  ~TForm() override;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  std::string Caption() const;
  void SetCaption(const std::string& caption);

  // Outer position and size, frame included.
  void SetBounds(int left, int top, int width, int height);
  int Left() const { return OuterRect().left; }
  int Top() const { return OuterRect().top; }
  int Width() const { return OuterRect().Width(); }
  int Height() const { return OuterRect().Height(); }
  int ClientWidth() const { return ClientSize().width; }
  int ClientHeight() const { return ClientSize().height; }
  // The smallest outer size the user can give the window; there is no largest.
  void SetMinimumSize(int width, int height);
  // The client size that the design values of the controls were laid out in.
  void SetDesignClientSize(int width, int height);
  void SetPosition(TPosition position) { position_ = position; }

  TNotifyEvent OnActivate;

  // What becomes of an exception that leaves an event handler of the form or of its controls:
  // the application's HandleCurrentException, which shows it in the default error box.
  const TExceptionHandler& ExceptionHandler() const { return exceptionHandler_; }

  // Ends the design step; see the class comment. Call once, after the controls are made.
  void ApplyDesign();
  bool DesignApplied() const { return designApplied_; }

  // Shows the window; placed by Position the first time.
  void Show();
  // Closes the window. Closing the application's main form ends the program's event loop.
  void Close();
  bool Visible() const;

  // The control that holds the input focus in this window, or nullptr.
  TControl* ActiveControl() const;
  const std::vector<TControl*>& Controls() const { return controls_; }

  // The toolkit's window, for the backend and its tests.
  TNativeWindow& Native() const { return *native_; }

  // What the backend tells the form of its window (platform/<backend>/Form.cpp).
  // The window got the input focus.
  void Activated();
  // The window was closed, by the program or by the user.
  void Closed();
  // The client area has a new size: the controls follow their anchors.
  void AlignControls();
  // Hands Esc to the first control, in creation order, that answers it for the form; false when
  // none does.
  bool HandleEscape();
  // The frame's size may be known now: the client area takes what it leaves of the outer size.
  void FitFrame();
  // The window moved to a screen of another density and its font changed with it: the controls
  // are scaled by the new line height over the old, as the design was.
  void DensityChanged();

 private:
  friend class TControl;

  void AddControl(TControl* control);
  void RemoveControl(TControl* control);
  void UpdateTabOrder();
  // The controls that take part in Tab order, in that order.
  std::vector<TControl*> TabOrderControls() const;

  // The toolkit's side (platform/<backend>/Form.cpp).
  void CreateNative();
  TRect OuterRect() const;
  TSize ClientSize() const;
  // The height of a line of the window font, in pixels.
  int FontLineHeight() const;
  // Gives the window its outer size and minimum outer size as stored: the client area gets
  // them less the frame (left + right, top + bottom), which is zero while it is not known.
  void ResizeNative(TSize frame);
  // Left and top of the outer window; the size of the primary screen.
  void MoveNative(int left, int top);
  TSize ScreenSize() const;
  void ShowNative();
  void OrderTabsNative(const std::vector<TControl*>& order);
  // The frame around the client area, once the window is framed: its left + right and top +
  // bottom; false while it is not known.
  bool FrameSize(TSize& frame) const;

  TNativeHandle<TNativeWindow> native_;
  TExceptionHandler exceptionHandler_;
  std::vector<TControl*> controls_;  // in creation order
  std::string name_;
  TSize outerSize_;
  TSize minimumOuterSize_;
  TSize designClient_;
  TPosition position_ = poDesigned;
  int lineHeight_ = kDesignLineHeight;  // of the font the controls are laid out for
  int designLeft_ = 0;
  int designTop_ = 0;
  bool designApplied_ = false;
  bool frameFitted_ = false;
  bool placed_ = false;
  bool activated_ = false;
};
