// The Qt side of TButton.
#include "platform/Button.h"

#include <QKeyEvent>
#include <QPushButton>

#include "platform/Form.h"
#include "platform/qt/Native.h"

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

void TButton::CreateNative() {
  auto* button = new ButtonWidget(QtWidget(Parent()));
  SetNative(MakeNativeControl(button));
  QObject::connect(button, &QPushButton::clicked, button, [this] { Clicked(); });
}

std::string TButton::Caption() const {
  return static_cast<QPushButton*>(QtWidget(this))->text().toStdString();
}

void TButton::SetCaption(const std::string& caption) {
  static_cast<QPushButton*>(QtWidget(this))->setText(QString::fromStdString(caption));
}
