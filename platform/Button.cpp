#include "platform/Button.h"

#include <QKeyEvent>
#include <QPushButton>

#include "platform/Form.h"

namespace {

// A push button that Enter and Return click too, as Space does, when it has the focus.
class ButtonWidget : public QPushButton {
 public:
  explicit ButtonWidget(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
      click();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

}  // namespace

TButton::TButton(TForm* parent) : TControl(parent, new ButtonWidget(parent->Handle())) {
  auto* button = static_cast<QPushButton*>(Handle());
  QObject::connect(button, &QPushButton::clicked, button,
                   [this] { FireEvent(OnClick, this, Parent()->ExceptionHandler()); });
}

std::string TButton::Caption() const {
  return static_cast<QPushButton*>(Handle())->text().toStdString();
}

void TButton::SetCaption(const std::string& caption) {
  static_cast<QPushButton*>(Handle())->setText(QString::fromStdString(caption));
}

void TButton::Click() {
  static_cast<QPushButton*>(Handle())->click();
}

bool TButton::HandleFormEscape() {
  if (!cancel_ || !Enabled() || !Visible())
    return false;
  Click();
  return true;
}
