#pragma once

#include <memory>

// The toolkit's objects behind the window layer's classes. Each is defined by the backend the
// program is built with (platform/qt/Native.h on Qt, platform/win32/Native.h on the Win32 API);
// the classes hold them through these handles and never look inside. Only the backend, and the
// tests that drive it, do.
struct TNativeApplication;
struct TNativeWindow;
struct TNativeControl;

// Destroys a native object; defined by the backend, where the object is complete.
struct TNativeDeleter {
  void operator()(TNativeApplication* native) const;
  void operator()(TNativeWindow* native) const;
  void operator()(TNativeControl* native) const;
};

template <class T>
using TNativeHandle = std::unique_ptr<T, TNativeDeleter>;
