#pragma once

#include <string>
#include <vector>

#include "common/Component.h"
#include "platform/Events.h"
#include "platform/Geometry.h"

class QWidget;
class FormWindow;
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

  std::string Name() const;
  void SetName(const std::string& name);
  std::string Caption() const;
  void SetCaption(const std::string& caption);

  // Outer position and size, frame included.
  void SetBounds(int left, int top, int width, int height);
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  int ClientWidth() const;
  int ClientHeight() const;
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

  // The window, for the window layer and its tests.
  QWidget* Handle() const;

 private:
  friend class TControl;
  friend class FormWindow;

  TSize ClientSize() const;
  void AddControl(TControl* control);
  void RemoveControl(TControl* control);
  void UpdateTabOrder();
  void AlignControls();
  void FitFrame();
  void Activated();
  void Closed();
  // Hands Esc to the first control, in creation order, that answers it for the form; false when
  // none does.
  bool HandleEscape();

  FormWindow* window_;
  TExceptionHandler exceptionHandler_;
  std::vector<TControl*> controls_;  // in creation order
  TSize outerSize_;
  TSize minimumOuterSize_;
  TSize designClient_;
  TPosition position_ = poDesigned;
  int designLeft_ = 0;
  int designTop_ = 0;
  bool designApplied_ = false;
  bool frameFitted_ = false;
  bool placed_ = false;
  bool activated_ = false;
};
