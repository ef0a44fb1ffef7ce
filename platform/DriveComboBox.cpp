#include "platform/DriveComboBox.h"

#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <filesystem>

#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Form.h"
#include "platform/qt/Accessibility.h"
#include "platform/qt/Pictures.h"

namespace fs = std::filesystem;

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

QString ItemText(const TVolume& volume) {
  QString text = QFile::decodeName(QByteArray::fromStdString(volume.root));
  if (!volume.label.empty())
    text += QStringLiteral(" [%1]").arg(QString::fromStdString(volume.label));
  return text;
}

// The folder a volume's remembered folder stands for now: it, or the nearest folder above it
// that still exists, stopping at the root.
std::string ExistingFolder(std::string folder, const std::string& root) {
  std::error_code error;
  while (folder.size() > root.size() && !fs::is_directory(folder, error))
    folder = NativeFolderPath(fs::path(folder).parent_path().string());
  return folder;
}

}  // namespace

TDriveComboBox::TDriveComboBox(TForm* parent)
    : TControl(parent, new QComboBox(parent->Handle())), volumes_(MachineVolumes()) {
  auto* combo = static_cast<QComboBox*>(Handle());
  // Its items name volumes, so a screen reader says what the list is for as well.
  NameDropDownListsForAccessibility();
  combo->setAccessibleName("Drive");
  combo->setView(new VolumeListView(combo));
  combo->setFocusPolicy(Qt::StrongFocus);
  combo->setIconSize({16, 16});
  combo->setMaxVisibleItems(12);
  for (const TVolume& volume : volumes_)
    combo->addItem(DrivePicture(volume.kind, 16), ItemText(volume));
  lastFolders_.resize(volumes_.size());

  std::error_code error;
  const fs::path current = fs::current_path(error);
  ShowVolumeOf(error ? std::string("/") : NativeFolderPath(current.string()));

  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this](int index) {
    if (!showing_)
      RunGuarded(this, Parent()->ExceptionHandler(), [&] { VolumeChosen(index); });
  });
}

TDriveComboBox::~TDriveComboBox() {
  if (dirList_ != nullptr)
    dirList_->Unfollow(this);
}

void TDriveComboBox::SetDirList(TDirectoryListBox* list) {
  if (dirList_ != nullptr)
    dirList_->Unfollow(this);
  dirList_ = list;
  if (dirList_ == nullptr)
    return;
  dirList_->Follow(this);
  ShowVolumeOf(dirList_->FolderPath());
}

void TDriveComboBox::FolderMoved(const std::string& folder) {
  ShowVolumeOf(folder);
}

void TDriveComboBox::FollowEnded() {
  dirList_ = nullptr;
}

int TDriveComboBox::VolumeIndex() const {
  return static_cast<QComboBox*>(Handle())->currentIndex();
}

void TDriveComboBox::AdjustSize() {
  SetSize(Bounds().Width(), static_cast<QComboBox*>(Handle())->sizeHint().height());
}

void TDriveComboBox::ShowVolumeOf(const std::string& folder) {
  const int index = VolumeIndexOf(volumes_, folder);
  if (index >= 0)
    lastFolders_[static_cast<std::size_t>(index)] = folder;
  showing_ = true;
  static_cast<QComboBox*>(Handle())->setCurrentIndex(index);
  showing_ = false;
}

void TDriveComboBox::VolumeChosen(int index) {
  if (dirList_ == nullptr || index < 0)
    return;
  const auto volume = static_cast<std::size_t>(index);
  const std::string& remembered = lastFolders_[volume];
  const std::string& root = volumes_[volume].root;
  // Never the list's own folder, which lies on the volume shown: always a move.
  try {
    dirList_->SetFolderPath(ExistingFolder(remembered.empty() ? root : remembered, root));
  } catch (...) {
    ShowVolumeOf(dirList_->FolderPath());  // the list stayed where it was
    throw;
  }
}
