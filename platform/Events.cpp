#include "platform/Events.h"

#include <cstdio>

void RunGuarded(TComponent* sender, const TExceptionHandler& onException,
                const std::function<void()>& action) noexcept {
  try {
    action();
  } catch (...) {
    try {
      if (onException)
        onException(sender);
    } catch (...) {
      // Nothing is left to show it with; the event loop must still go on.
      std::fputs("An error occurred while handling an error\n", stderr);
    }
  }
}

void FireEvent(const TNotifyEvent& event, TComponent* sender,
               const TExceptionHandler& onException) noexcept {
  if (event)
    RunGuarded(sender, onException, [&] { event(sender); });
}
