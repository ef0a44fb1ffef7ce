// The Win32 side of TDirectoryListBox: the system's list box, drawn by the program so that each
// folder is indented by its level, with the system's folder picture.
#include "platform/DirectoryListBox.h"

#include <algorithm>

#include "platform/Form.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"

namespace {

// An item's level and picture, kept as the item's data.
LPARAM ItemData(const TFolderItem& item) {
  // Twice the level plus one for an open folder: level 3, open, gives 7, which DrawFolderItem
  // takes apart as 7 / 2 = 3 and 7 % 2 = 1.
  return static_cast<LPARAM>(item.level) * 2 + (item.open ? 1 : 0);
}

}  // namespace

void TDirectoryListBox::CreateNative() {
  // An owner-drawn list keeps its items' text only with LBS_HASSTRINGS, and DrawFolderItem reads
  // the text back from the list. LBS_NOTIFY makes the list report the double-click that opens a
  // folder.
  SetNative(MakeNativeControl(this, WC_LISTBOXW,
                              WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                                  LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                              WS_EX_CLIENTEDGE));
}

void TDirectoryListBox::ShowItemsNative(const std::vector<TFolderItem>& items, int row) {
  const HWND list = Win32Window(this);
  // Painting is off while the list is refilled, so that the half-filled states don't flicker;
  // turning it on again repaints nothing by itself, hence the InvalidateRect at the end.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  SendMessageW(list, LB_SETITEMHEIGHT, 0, MAKELPARAM(itemHeight_, 0));
  for (const TFolderItem& item : items) {
    const std::wstring name = Wide(item.name);
    const LRESULT index =
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    // The list has no sorting style, so items keep the order of the vector and row means the same
    // in both.
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(index), ItemData(item));
  }
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

void DrawFolderItem(const DRAWITEMSTRUCT& item) {
  // A list with no items still asks for drawing when it has the focus, with -1 for the item.
  if (item.itemID == static_cast<UINT>(-1))
    return;
  const HDC dc = item.hDC;
  const RECT area = item.rcItem;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &area, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));

  const auto data = static_cast<int>(SendMessageW(item.hwndItem, LB_GETITEMDATA, item.itemID, 0));
  const int height = area.bottom - area.top;
  const int level = data / 2;
  const bool open = (data % 2) != 0;
  const int pictureSize =
      std::min(height, GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForWindow(item.hwndItem)));
  // Each level indents by two thirds of the row's height: with rows of 18 pixels, level 2 starts 2
  // + 2 * 12 = 26 pixels from the left edge.
  int left = area.left + 2 + level * (height * 2 / 3);
  const TNativeApplication& application = NativeApplication();
  if (HICON picture = open ? application.folderOpen : application.folderClosed)
    DrawIconEx(dc, left, area.top + (height - pictureSize) / 2, picture, pictureSize, pictureSize,
               0, nullptr, DI_NORMAL);
  left += pictureSize + 4;

  const auto length =
      static_cast<std::size_t>(SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0));
  // LB_GETTEXT also writes a terminating null, which the length leaves out.
  std::wstring text(length + 1, L'\0');
  SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
  text.resize(length);
  RECT textArea{left, area.top, area.right, area.bottom};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textArea,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0)
    DrawFocusRect(dc, &area);
}
