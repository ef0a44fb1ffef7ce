// The Qt side of TLabel.
#include "platform/Label.h"

#include <QFontMetrics>
#include <QLabel>

#include "platform/Form.h"
#include "platform/qt/Native.h"

void TLabel::CreateNative() {
  auto* label = new QLabel(QtWidget(Parent()));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetNative(MakeNativeControl(label));
}

void TLabel::ShowCaptionNative() {
  static_cast<QLabel*>(QtWidget(this))->setText(QString::fromStdString(caption_));
}

void TLabel::LinkNative() {
  // The buddy link is Qt's own: it makes the accelerator and tells screen readers which control
  // the label names.
  auto* label = static_cast<QLabel*>(QtWidget(this));
  QWidget* control = focusControl_ != nullptr ? QtWidget(focusControl_) : nullptr;
  label->setBuddy(control);
  // Qt names only some kinds of control after their label (not a list), so each is told.
  if (control != nullptr)
    control->setAccessibleName(QString::fromStdString(ShownCaption()));
}

TSize TLabel::CaptionSize() const {
  const QFontMetrics metrics(QtWidget(this)->font());
  return {metrics.horizontalAdvance(QString::fromStdString(ShownCaption())), metrics.height()};
}
