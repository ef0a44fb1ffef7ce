#include "platform/Label.h"

#include <QFontMetrics>
#include <QLabel>

#include "platform/Form.h"

namespace {

// The caption as it shows: with a focus control, without the accelerator's "&".
QString ShownCaption(const QLabel& label) {
  QString text = label.text();
  if (label.buddy() == nullptr)
    return text;
  // "&&" shows one "&"; any other "&" only marks the letter after it.
  for (qsizetype at = text.indexOf(u'&'); at >= 0; at = text.indexOf(u'&', at + 1))
    text.remove(at, 1);
  return text;
}

}  // namespace

TLabel::TLabel(TForm* parent) : TControl(parent, new QLabel(parent->Handle())) {
  auto* label = static_cast<QLabel*>(Handle());
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

std::string TLabel::Caption() const {
  return static_cast<QLabel*>(Handle())->text().toStdString();
}

void TLabel::SetCaption(const std::string& caption) {
  static_cast<QLabel*>(Handle())->setText(QString::fromStdString(caption));
  NameFocusControl();
  AdjustSize();
}

void TLabel::SetFocusControl(TControl* control) {
  // The buddy link is Qt's own: it makes the accelerator, tells screen readers which control the
  // label names, and ends by itself when the control's widget goes.
  static_cast<QLabel*>(Handle())->setBuddy(control != nullptr ? control->Handle() : nullptr);
  NameFocusControl();
  AdjustSize();
}

void TLabel::NameFocusControl() {
  const auto* label = static_cast<QLabel*>(Handle());
  // Qt names only some kinds of control after their label (not a list), so each is told.
  if (QWidget* control = label->buddy(); control != nullptr)
    control->setAccessibleName(ShownCaption(*label));
}

void TLabel::AdjustSize() {
  if (!Parent()->DesignApplied())
    return;
  const auto* label = static_cast<QLabel*>(Handle());
  const QFontMetrics metrics(label->font());
  SetSize(metrics.horizontalAdvance(ShownCaption(*label)), metrics.height());
}
