// The Qt side of TDirectoryListBox: a list widget whose items are indented by level.
#include "platform/DirectoryListBox.h"

#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include "platform/Form.h"
#include "platform/qt/Native.h"
#include "platform/qt/Pictures.h"

namespace {

constexpr int kLevelRole = Qt::UserRole + 1;

// The indentation of an item's level, and the fixed item height.
class FolderItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void SetItemHeight(int height) { itemHeight_ = height; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented = option;
    indented.rect.adjust(Indent(index), 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return {natural.width() + Indent(index), itemHeight_};
  }

 private:
  int Indent(const QModelIndex& index) const {
    return index.data(kLevelRole).toInt() * (itemHeight_ * 2 / 3);
  }
  int itemHeight_ = 16;
};

// The list widget: double-click and Enter open an item, through the owning folder list.
class FolderListWidget : public QListWidget {
 public:
  FolderListWidget(QWidget* parent, TDirectoryListBox* owner) : QListWidget(parent), owner_(owner) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setUniformItemSizes(true);
  }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    const QListWidgetItem* item = itemAt(event->position().toPoint());
    if (item == nullptr || event->button() != Qt::LeftButton) {
      QListWidget::mouseDoubleClickEvent(event);
      return;
    }
    const int itemRow = row(item);
    RunGuarded(owner_, owner_->Parent()->ExceptionHandler(), [&] { owner_->OpenItem(itemRow); });
  }

  void keyPressEvent(QKeyEvent* event) override {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
      const int selected = currentRow();
      if (selected >= 0)
        RunGuarded(owner_, owner_->Parent()->ExceptionHandler(),
                   [&] { owner_->OpenItem(selected); });
      return;
    }
    QListWidget::keyPressEvent(event);
  }

 private:
  TDirectoryListBox* owner_;
};

}  // namespace

void TDirectoryListBox::CreateNative() {
  auto* list = new FolderListWidget(QtWidget(Parent()), this);
  list->setItemDelegate(new FolderItemDelegate(list));
  SetNative(MakeNativeControl(list));
}

void TDirectoryListBox::ShowItemsNative(const std::vector<TFolderItem>& items, int row) {
  auto* list = static_cast<QListWidget*>(QtWidget(this));
  const QPixmap openPicture = FolderPicture(true, itemHeight_);
  const QPixmap closedPicture = FolderPicture(false, itemHeight_);
  static_cast<FolderItemDelegate*>(list->itemDelegate())->SetItemHeight(itemHeight_);
  list->setIconSize({itemHeight_, itemHeight_});
  list->clear();
  for (const TFolderItem& shown : items) {
    auto* item =
        new QListWidgetItem(shown.open ? openPicture : closedPicture,
                            QFile::decodeName(QByteArray::fromStdString(shown.name)), list);
    item->setData(kLevelRole, shown.level);
  }
  list->setCurrentRow(row);
}
