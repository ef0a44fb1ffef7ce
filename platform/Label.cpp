#include "platform/Label.h"

#include <QFontMetrics>
#include <QLabel>

#include "platform/Form.h"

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
  AdjustSize();
}

void TLabel::AdjustSize() {
  if (!Parent()->DesignApplied())
    return;
  const auto* label = static_cast<QLabel*>(Handle());
  const QFontMetrics metrics(label->font());
  SetSize(metrics.horizontalAdvance(label->text()), metrics.height());
}
