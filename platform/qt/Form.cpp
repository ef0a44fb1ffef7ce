// The Qt side of TForm.
#include "platform/Form.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "platform/Control.h"
#include "platform/qt/Native.h"
#include "platform/qt/WindowFont.h"

void TForm::CreateNative() {
  native_.reset(new TNativeWindow(this));
  FormWindow& window = native_->window;
  window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  window.setFont(WindowFont());
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  window.setPalette(palette);
  window.setAutoFillBackground(true);

  QCoreApplication::instance()->installEventFilter(&window);
}

std::string TForm::Caption() const {
  return native_->window.windowTitle().toStdString();
}

void TForm::SetCaption(const std::string& caption) {
  native_->window.setWindowTitle(QString::fromStdString(caption));
}

TRect TForm::OuterRect() const {
  const QRect frame = native_->window.frameGeometry();
  return TRect::FromBounds(frame.left(), frame.top(), frame.width(), frame.height());
}

TSize TForm::ClientSize() const {
  return {native_->window.width(), native_->window.height()};
}

int TForm::FontLineHeight() const {
  return QFontMetrics(native_->window.font()).height();
}

void TForm::ResizeNative(TSize frame) {
  FormWindow& window = native_->window;
  window.setMinimumSize(std::max(0, minimumOuterSize_.width - frame.width),
                        std::max(0, minimumOuterSize_.height - frame.height));
  window.resize(outerSize_.width - frame.width, outerSize_.height - frame.height);
}

void TForm::MoveNative(int left, int top) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  native_->window.move(screen.left() + left, screen.top() + top);
}

TSize TForm::ScreenSize() const {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  return {screen.width(), screen.height()};
}

void TForm::ShowNative() {
  native_->window.show();
}

// The window manager tells the frame's size only once the window is on the screen.
bool TForm::FrameSize(TSize& frame) const {
  const QWindow* handle = native_->window.windowHandle();
  if (handle == nullptr)
    return false;
  const QMargins margins = handle->frameMargins();
  if (margins.isNull())
    return false;
  frame = {margins.left() + margins.right(), margins.top() + margins.bottom()};
  return true;
}

void TForm::OrderTabsNative(const std::vector<TControl*>& order) {
  for (std::size_t i = 1; i < order.size(); ++i)
    QWidget::setTabOrder(QtWidget(order[i - 1]), QtWidget(order[i]));
}

void TForm::Close() {
  native_->window.close();
}

bool TForm::Visible() const {
  return native_->window.isVisible();
}

TControl* TForm::ActiveControl() const {
  const QWidget* focus = native_->window.focusWidget();
  if (focus == nullptr)
    return nullptr;
  for (TControl* control : controls_) {
    const QWidget* widget = QtWidget(control);
    if (widget == focus || widget->isAncestorOf(focus))
      return control;
  }
  return nullptr;
}
