#include "platform/Events.h"

#include "platform/Application.h"

void RunGuarded(TComponent* sender, const std::function<void()>& action) noexcept {
  try {
    action();
  } catch (...) {
    HandleCurrentException(sender);
  }
}

void FireEvent(const TNotifyEvent& event, TComponent* sender) noexcept {
  if (event)
    RunGuarded(sender, [&] { event(sender); });
}
