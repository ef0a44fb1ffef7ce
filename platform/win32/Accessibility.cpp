/*
 * Gives a control's window a spoken name by creating the system's annotation service, setting the
 * name on the window's client object and releasing the service; COM must already be initialised on
 * the calling thread.
 */
#include "platform/win32/Accessibility.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <oleacc.h>

#include "platform/win32/WideText.h"

void NameForScreenReaders(HWND control, const std::string& name) {
  IAccPropServices* services = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IAccPropServices, reinterpret_cast<void**>(&services))))
    return;
  const std::wstring text = Wide(name);
  services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                           text.c_str());
  services->Release();
}
