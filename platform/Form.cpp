#include "platform/Form.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "platform/Application.h"
#include "platform/Control.h"
#include "platform/qt/FormWindow.h"
#include "platform/qt/WindowFont.h"

TForm::TForm(TComponent* owner)
    : TComponent(owner), window_(new FormWindow(this)), exceptionHandler_(HandleCurrentException) {
  window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  window_->setFont(WindowFont());
  QPalette palette = window_->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  window_->setPalette(palette);
  window_->setAutoFillBackground(true);

  QCoreApplication::instance()->installEventFilter(window_);
}

TForm::~TForm() {
  if (Application != nullptr)
    Application->FormDestroyed(this);
  // Controls go first, each taking its widget with it, while the window still stands.
  while (ComponentCount() > 0)
    delete Components(ComponentCount() - 1);
  delete window_;
}

std::string TForm::Name() const {
  return window_->objectName().toStdString();
}

void TForm::SetName(const std::string& name) {
  window_->setObjectName(QString::fromStdString(name));
}

std::string TForm::Caption() const {
  return window_->windowTitle().toStdString();
}

void TForm::SetCaption(const std::string& caption) {
  window_->setWindowTitle(QString::fromStdString(caption));
}

void TForm::SetBounds(int left, int top, int width, int height) {
  designLeft_ = left;
  designTop_ = top;
  outerSize_ = {width, height};
  if (designApplied_) {
    frameFitted_ = false;
    window_->resize(width, height);
    FitFrame();
  }
}

int TForm::Left() const {
  return window_->frameGeometry().left();
}
int TForm::Top() const {
  return window_->frameGeometry().top();
}
int TForm::Width() const {
  return window_->frameGeometry().width();
}
int TForm::Height() const {
  return window_->frameGeometry().height();
}
int TForm::ClientWidth() const {
  return window_->width();
}
int TForm::ClientHeight() const {
  return window_->height();
}

void TForm::SetMinimumSize(int width, int height) {
  minimumOuterSize_ = {width, height};
  if (designApplied_) {
    frameFitted_ = false;
    window_->setMinimumSize(width, height);
    FitFrame();
  }
}

void TForm::SetDesignClientSize(int width, int height) {
  designClient_ = {width, height};
}

void TForm::ApplyDesign() {
  const int lineHeight = QFontMetrics(window_->font()).height();
  if (lineHeight != kDesignLineHeight) {
    for (TControl* control : controls_)
      control->ChangeScale(lineHeight, kDesignLineHeight);
    designClient_ = ScaleSize(designClient_, lineHeight, kDesignLineHeight);
  }
  for (TControl* control : controls_)
    control->anchorClient_ = designClient_;
  designApplied_ = true;
  for (TControl* control : controls_)
    control->AdjustSize();

  // Until the window manager has framed the window, the client area takes the outer size.
  window_->setMinimumSize(minimumOuterSize_.width, minimumOuterSize_.height);
  window_->resize(outerSize_.width, outerSize_.height);
  AlignControls();

  UpdateTabOrder();
  const auto first = std::min_element(controls_.begin(), controls_.end(), [](auto* a, auto* b) {
    return (a->tabOrder_ >= 0) != (b->tabOrder_ >= 0) ? a->tabOrder_ >= 0
                                                      : a->tabOrder_ < b->tabOrder_;
  });
  if (first != controls_.end() && (*first)->tabOrder_ >= 0)
    (*first)->SetFocus();
}

void TForm::Show() {
  if (!placed_) {
    placed_ = true;
    if (position_ == poScreenCenter) {
      const QRect screen = QGuiApplication::primaryScreen()->geometry();
      window_->move(screen.left() + std::max(0, (screen.width() - outerSize_.width) / 2),
                    screen.top() + std::max(0, (screen.height() - outerSize_.height) / 2));
    } else {
      window_->move(designLeft_, designTop_);
    }
  }
  window_->show();
  FitFrame();
}

void TForm::Close() {
  window_->close();
}

bool TForm::Visible() const {
  return window_->isVisible();
}

TControl* TForm::ActiveControl() const {
  const QWidget* focus = window_->focusWidget();
  if (focus == nullptr)
    return nullptr;
  for (TControl* control : controls_) {
    if (control->widget_ == focus || control->widget_->isAncestorOf(focus))
      return control;
  }
  return nullptr;
}

QWidget* TForm::Handle() const {
  return window_;
}

TSize TForm::ClientSize() const {
  return {window_->width(), window_->height()};
}

void TForm::AddControl(TControl* control) {
  controls_.push_back(control);
}

void TForm::RemoveControl(TControl* control) {
  std::erase(controls_, control);
}

void TForm::UpdateTabOrder() {
  std::vector<TControl*> order;
  for (TControl* control : controls_) {
    if (control->tabOrder_ >= 0)
      order.push_back(control);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](auto* a, auto* b) { return a->tabOrder_ < b->tabOrder_; });
  for (std::size_t i = 1; i < order.size(); ++i)
    QWidget::setTabOrder(order[i - 1]->widget_, order[i]->widget_);
}

void TForm::AlignControls() {
  if (!designApplied_)
    return;
  const TSize client = ClientSize();
  for (TControl* control : controls_)
    control->Align(client);
}

// The outer size is stored frame included; the client area gets what the frame leaves. The
// frame's size is known only once the window is shown, so this runs again until it is.
void TForm::FitFrame() {
  if (frameFitted_ || !designApplied_ || window_->windowHandle() == nullptr)
    return;
  const QMargins margins = window_->windowHandle()->frameMargins();
  if (margins.isNull())
    return;
  frameFitted_ = true;
  const int frameWidth = margins.left() + margins.right();
  const int frameHeight = margins.top() + margins.bottom();
  window_->setMinimumSize(std::max(0, minimumOuterSize_.width - frameWidth),
                          std::max(0, minimumOuterSize_.height - frameHeight));
  window_->resize(outerSize_.width - frameWidth, outerSize_.height - frameHeight);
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
