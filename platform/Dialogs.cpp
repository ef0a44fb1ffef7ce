/*
 * Shows a modal message box sized to its text and runs it until the user closes it. The
 * constructor measures the text, builds the layout and makes a first guess at the centre, before
 * any window frame is known. Show and Move events then bring control back to Centre, which
 * corrects the position once the real frame margins are there.
 */
#include "platform/Dialogs.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The plain message dialog. It keeps itself centred on the screen once the window manager has
// framed it.
class MessageDialog : public QDialog {
 public:
  MessageDialog(QWidget* owner, const QString& caption, const QString& text)
      : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(caption);
    setModal(true);
    screen_ = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();

    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("text"));
    // Text that looks like HTML is shown character for character; QLabel's default would detect
    // and render it.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    const int widest = screen_->geometry().width() / 2;
    // On a screen 1920 wide the text wraps at 960. The height of 1 << 20 is only a bound too large
    // to matter, and short text gives a narrower label.
    label->setFixedSize(label->fontMetrics()
                            .boundingRect(QRect(0, 0, widest, 1 << 20), Qt::TextWordWrap, text)
                            .size());

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setMinimumWidth(75);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(16);
    layout->addWidget(label);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    adjustSize();
    Centre();
  }

 protected:
  bool event(QEvent* event) override {
    // The base class goes first, so that Centre has the last word on the position.
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::Move)
      Centre();
    return handled;
  }

 private:
  void Centre() {
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    // Centre's own move raises another Move event; the unchanged frame ends that round. It also
    // leaves the dialog where the user drags it.
    if (centred_ && frame == frameUsed_)
      return;
    centred_ = true;
    frameUsed_ = frame;
    const QRect screen = screen_->geometry();
    const int outerWidth = width() + frame.left() + frame.right();
    const int outerHeight = height() + frame.top() + frame.bottom();
    // A dialog 400 wide with 1-pixel borders on a 1920 screen goes to (1920 - 402) / 2 = 759. One
    // larger than the screen starts at its top left corner, keeping the title in view.
    move(screen.left() + std::max(0, (screen.width() - outerWidth) / 2),
         screen.top() + std::max(0, (screen.height() - outerHeight) / 2));
  }

  QScreen* screen_;
  QMargins frameUsed_;
  bool centred_ = false;
};

}  // namespace

void ShowMessageDialog(const std::string& text, const std::string& caption, QWidget* owner) {
  MessageDialog dialog(owner, QString::fromStdString(caption), QString::fromStdString(text));
  dialog.exec();
}
