// What a screen reader learns of a form of the Win32 backend: each control's name and role
// through the system's accessibility interface, the label naming the control after it.
#include <windows.h>
// After windows.h, which it builds on.
#include <oleacc.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Application.h"
#include "platform/Button.h"
#include "platform/DirectoryListBox.h"
#include "platform/DriveComboBox.h"
#include "platform/Form.h"
#include "platform/Label.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"
#include "support/Win32Testing.h"

namespace {

struct Accessible {
  std::string name;
  long role = 0;
};

Accessible AccessibleOf(HWND window) {
  Accessible seen;
  IAccessible* accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&accessible))))
    return seen;
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  if (SUCCEEDED(accessible->get_accName(self, &name)) && name != nullptr) {
    seen.name = Utf8(std::wstring(name, SysStringLen(name)));
    SysFreeString(name);
  }
  VARIANT role{};
  if (SUCCEEDED(accessible->get_accRole(self, &role)) && role.vt == VT_I4)
    seen.role = role.lVal;
  accessible->Release();
  return seen;
}

TEST(Accessibility, EveryControlHasANameAndTheRoleOfItsKind) {
  zipfixtest::ScratchFolder temp;
  zipfixtest::FakeVolumes volumes({{temp.Path(), TVolumeKind::Fixed, ""}});
  zipfixtest::CurrentFolder current(temp.Path());
  TForm form(nullptr);
  form.SetCaption("Fix Quorvel Zip Data");
  auto* label = new TLabel(&form);
  label->SetCaption("Street data directory:");
  auto* list = new TDirectoryListBox(&form);
  list->SetTabOrder(0);
  label->SetFocusControl(list);
  auto* drives = new TDriveComboBox(&form);
  drives->SetTabOrder(1);
  auto* fix = new TButton(&form);
  fix->SetCaption("Fix Zips");
  fix->SetTabOrder(2);
  form.ApplyDesign();
  form.Show();

  // The label stands just before the list in the window's order, where the system looks for
  // the name of a control that has no text of its own.
  EXPECT_EQ(GetWindow(Win32Window(list), GW_HWNDPREV), Win32Window(label));

  // Wine 8's accessibility gives every window the role of a client area and reads no
  // annotation, so what follows is checked on Windows only.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr)
    GTEST_SKIP() << "Wine has no accessibility proxies for the system's controls";
  struct Expected {
    const TControl* control;
    long role;
    std::string name;
  };
  const Expected controls[] = {
      {label, ROLE_SYSTEM_STATICTEXT, "Street data directory:"},
      {list, ROLE_SYSTEM_LIST, "Street data directory:"},
      {drives, ROLE_SYSTEM_COMBOBOX, "Drive"},
      {fix, ROLE_SYSTEM_PUSHBUTTON, "Fix Zips"},
  };
  for (const Expected& expected : controls) {
    const Accessible seen = AccessibleOf(Win32Window(expected.control));
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(seen.name, expected.name);
    EXPECT_EQ(seen.role, expected.role);
  }
}

}  // namespace
