#include "platform/DirectoryListBox.h"

#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Form.h"
#include "platform/qt/Pictures.h"

namespace fs = std::filesystem;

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

QString DisplayName(const std::string& name) {
  return QFile::decodeName(QByteArray::fromStdString(name));
}

// The subfolders of folder (following symbolic links), sorted as a user reads them: ignoring
// letter case first. Hidden ones count, since street data may be kept under one. A folder that
// cannot be read has none.
std::vector<std::string> Subfolders(const std::string& folder) {
  std::vector<std::pair<QString, std::string>> found;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::string name = entry->path().filename().string();
    std::error_code typeError;
    if (entry->is_directory(typeError))
      found.emplace_back(DisplayName(name), std::move(name));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const int folded = a.first.compare(b.first, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a.second < b.second;
  });
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& [shown, name] : found)
    names.push_back(std::move(name));
  return names;
}

std::string StartFolder() {
  std::error_code error;
  const fs::path current = fs::current_path(error);
  // A process whose current folder is gone starts the list at the root.
  return error ? std::string("/") : NativeFolderPath(current.string());
}

}  // namespace

TDirectoryListBox::TDirectoryListBox(TForm* parent)
    : TControl(parent, new FolderListWidget(parent->Handle(), this)),
      volumes_(MachineVolumes()),
      folderPath_(StartFolder()) {
  auto* list = static_cast<QListWidget*>(Handle());
  list->setItemDelegate(new FolderItemDelegate(list));
  Rebuild();
}

TDirectoryListBox::~TDirectoryListBox() {
  if (follower_ != nullptr)
    follower_->FollowEnded();
}

void TDirectoryListBox::SetFolderPath(const std::string& text) {
  if (text.empty() || text == folderPath_)
    return;
  MoveTo(NativeFolderPath(text));
}

void TDirectoryListBox::Follow(TFolderFollower* follower) {
  TFolderFollower* const previous = std::exchange(follower_, follower);
  if (previous != nullptr && previous != follower)
    previous->FollowEnded();
}

void TDirectoryListBox::Unfollow(TFolderFollower* follower) {
  if (follower_ == follower)
    follower_ = nullptr;
}

void TDirectoryListBox::SetItemHeight(int height) {
  if (height == itemHeight_)
    return;
  itemHeight_ = height;
  Rebuild();
}

void TDirectoryListBox::OpenItem(int row) {
  if (row < 0 || row >= static_cast<int>(itemPaths_.size()))
    return;
  const std::string path = itemPaths_[static_cast<std::size_t>(row)];
  SetFolderPath(path);
}

void TDirectoryListBox::ChangeScale(int numerator, int denominator) {
  TControl::ChangeScale(numerator, denominator);
  SetItemHeight(ScaleValue(itemHeight_, numerator, denominator));
}

void TDirectoryListBox::MoveTo(const std::string& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    if (!error)
      error = std::make_error_code(std::errc::not_a_directory);
    throw EInOutError("Cannot open the folder \"" + folder + "\": " + error.message());
  }
  folderPath_ = folder;
  Rebuild();
  if (follower_ != nullptr)
    follower_->FolderMoved(folderPath_);
  if (OnChange)
    OnChange(this);
}

void TDirectoryListBox::Rebuild() {
  auto* list = static_cast<QListWidget*>(Handle());
  const QPixmap openPicture = FolderPicture(true, itemHeight_);
  const QPixmap closedPicture = FolderPicture(false, itemHeight_);
  static_cast<FolderItemDelegate*>(list->itemDelegate())->SetItemHeight(itemHeight_);
  list->setIconSize({itemHeight_, itemHeight_});
  list->clear();
  itemPaths_.clear();

  const auto addItem = [&](const QString& text, const std::string& path, int level, bool open) {
    auto* item = new QListWidgetItem(open ? openPicture : closedPicture, text, list);
    item->setData(kLevelRole, level);
    itemPaths_.push_back(path);
  };

  // The current folder's path, from the volume's root down.
  const int volume = VolumeIndexOf(volumes_, folderPath_);
  const std::string root = volume >= 0 ? volumes_[static_cast<std::size_t>(volume)].root : "/";
  addItem(DisplayName(root), root, 0, true);
  int level = 0;
  if (folderPath_ != root) {
    std::string path = root;
    for (const fs::path& part : fs::path(folderPath_).lexically_relative(root)) {
      path = JoinPath(path, part.string());
      addItem(DisplayName(part.string()), path, ++level, true);
    }
  }
  const int current = list->count() - 1;

  for (const std::string& name : Subfolders(folderPath_))
    addItem(DisplayName(name), JoinPath(folderPath_, name), level + 1, false);

  list->setCurrentRow(current);
}
