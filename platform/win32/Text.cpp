// Text compared as the system compares file names.
#include "platform/Text.h"

#include <windows.h>

#include "platform/win32/WideText.h"

int CompareIgnoringCase(const std::string& a, const std::string& b) {
  const std::wstring wideA = Wide(a);
  const std::wstring wideB = Wide(b);
  const int order = CompareStringOrdinal(wideA.c_str(), static_cast<int>(wideA.size()),
                                         wideB.c_str(), static_cast<int>(wideB.size()), TRUE);
  return order - CSTR_EQUAL;
}
