// The Win32 side of TDriveComboBox: the system's extended combo box, a drop-down list with the
// system's picture of each drive's kind.
#include "platform/DriveComboBox.h"

#include <windows.h>
// After windows.h, which they build on.
#include <shellapi.h>

#include "platform/Form.h"
#include "platform/win32/Accessibility.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"

namespace {

// The pictures, in the order of TVolumeKind.
constexpr SHSTOCKICONID kDrivePictures[] = {SIID_DRIVEFIXED, SIID_DRIVEREMOVE, SIID_DRIVENET,
                                            SIID_DRIVECD, SIID_DRIVERAM};

HIMAGELIST DrivePictures(int size) {
  const HIMAGELIST pictures = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK,
                                               static_cast<int>(std::size(kDrivePictures)), 0);
  for (SHSTOCKICONID id : kDrivePictures) {
    SHSTOCKICONINFO info{};
    info.cbSize = sizeof info;
    if (SUCCEEDED(SHGetStockIconInfo(id, SHGSI_ICON | SHGSI_SMALLICON, &info)) &&
        info.hIcon != nullptr) {
      ImageList_AddIcon(pictures, info.hIcon);
      DestroyIcon(info.hIcon);
      continue;
    }
    // Where the system has no stock pictures (Wine 8): the shell's picture of a drive of that
    // kind's root, asked of its name alone so that no drive is touched.
    SHFILEINFOW shown{};
    if (SHGetFileInfoW(L"C:\\", FILE_ATTRIBUTE_DIRECTORY, &shown, sizeof shown,
                       SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES) != 0 &&
        shown.hIcon != nullptr) {
      ImageList_AddIcon(pictures, shown.hIcon);
      DestroyIcon(shown.hIcon);
    } else {
      ImageList_AddIcon(pictures, LoadIconW(nullptr, IDI_APPLICATION));
    }
  }
  return pictures;
}

}  // namespace

void TDriveComboBox::CreateNative() {
  TNativeHandle<TNativeControl> native =
      MakeNativeControl(this, WC_COMBOBOXEXW, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST);
  const HWND combo = native->window;
  const int pictureSize = GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForWindow(combo));
  native->pictures = DrivePictures(pictureSize);
  SendMessageW(combo, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(native->pictures));
  // Twelve items show when it drops down, as on Linux.
  native->dropHeight = 12 * (pictureSize + 4);
  for (std::size_t at = 0; at < volumes_.size(); ++at) {
    std::wstring text = Wide(ItemText(volumes_[at]));
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    item.iItem = static_cast<INT_PTR>(at);
    item.pszText = text.data();
    item.iImage = item.iSelectedImage = static_cast<int>(volumes_[at].kind);
    SendMessageW(combo, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  // Its items name drives, so a screen reader says what the list is for as well.
  NameForScreenReaders(combo, "Drive");
  SetNative(std::move(native));
}

int TDriveComboBox::VolumeIndex() const {
  return static_cast<int>(SendMessageW(Win32Window(this), CB_GETCURSEL, 0, 0));
}

void TDriveComboBox::ShowIndexNative(int index) {
  // Choosing an item this way tells the form nothing: only the user's choice does.
  SendMessageW(Win32Window(this), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// The height of the field, which the system gives the list for its font: the inner combo box's
// window is the field alone, its list a window of its own.
int TDriveComboBox::PreferredHeightNative() const {
  const auto combo =
      reinterpret_cast<HWND>(SendMessageW(Win32Window(this), CBEM_GETCOMBOCONTROL, 0, 0));
  RECT field{};
  GetWindowRect(combo != nullptr ? combo : Win32Window(this), &field);
  return field.bottom - field.top;
}
