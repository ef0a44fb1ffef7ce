#include "platform/qt/FormWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>

#include "platform/Form.h"

FormWindow::FormWindow(TForm* form) : QWidget(nullptr, Qt::Window), form_(form) {}

bool FormWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
    return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (key->key() != Qt::Key_Escape || !plain || static_cast<QWidget*>(watched)->window() != this ||
      QApplication::activePopupWidget() != nullptr)
    return false;
  return form_->HandleEscape();
}

bool FormWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::WindowActivate:
      form_->Activated();
      break;
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
      // The window manager tells the frame's size only once the window is on the screen.
      form_->FitFrame();
      break;
    default:
      break;
  }
  return handled;
}

void FormWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  form_->AlignControls();
}

void FormWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  form_->Closed();
}
