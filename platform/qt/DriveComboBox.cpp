// The Qt side of TDriveComboBox: a combo box whose dropped-down list chooses on arrow keys.
#include "platform/DriveComboBox.h"

#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QListView>

#include "platform/Form.h"
#include "platform/qt/Accessibility.h"
#include "platform/qt/Native.h"
#include "platform/qt/Pictures.h"

namespace {

// The dropped-down list. An arrow key there chooses the volume at once, as a click does.
class VolumeListView : public QListView {
 public:
  explicit VolumeListView(QComboBox* combo) : combo_(combo) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    QListView::keyPressEvent(event);
    const int row = currentIndex().row();
    if (row >= 0 && row != combo_->currentIndex())
      combo_->setCurrentIndex(row);
  }

 private:
  QComboBox* combo_;
};

}  // namespace

void TDriveComboBox::CreateNative() {
  auto* combo = new QComboBox(QtWidget(Parent()));
  SetNative(MakeNativeControl(combo));
  // Its items name volumes, so a screen reader says what the list is for as well.
  NameDropDownListsForAccessibility();
  combo->setAccessibleName("Drive");
  combo->setView(new VolumeListView(combo));
  combo->setFocusPolicy(Qt::StrongFocus);
  combo->setIconSize({16, 16});
  combo->setMaxVisibleItems(12);
  for (const TVolume& volume : volumes_)
    combo->addItem(DrivePicture(volume.kind, 16),
                   QFile::decodeName(QByteArray::fromStdString(ItemText(volume))));

  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this](int index) {
    if (!Showing())
      RunGuarded(this, Parent()->ExceptionHandler(), [&] { VolumeChosen(index); });
  });
}

int TDriveComboBox::VolumeIndex() const {
  return static_cast<QComboBox*>(QtWidget(this))->currentIndex();
}

void TDriveComboBox::ShowIndexNative(int index) {
  static_cast<QComboBox*>(QtWidget(this))->setCurrentIndex(index);
}

int TDriveComboBox::PreferredHeightNative() const {
  return static_cast<QComboBox*>(QtWidget(this))->sizeHint().height();
}
