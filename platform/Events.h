#pragma once

#include <functional>

#include "common/Component.h"

// An event handler: a member function of a window that takes the component that raised the
// event. Handlers are stored on the control (OnClick, OnChange, OnActivate) and run only
// through FireEvent.
using TNotifyEvent = std::function<void(TComponent* Sender)>;

// Binds a handler such as &TMainForm::btnCloseClick to the object it runs on.
template <class T>
TNotifyEvent Handler(T* object, void (T::*method)(TComponent*)) {
  return [object, method](TComponent* sender) { (object->*method)(sender); };
}

// What becomes of an exception that leaves an event handler: called from inside the catch
// block, so that it can rethrow to learn what was thrown, with the component that raised the
// event. A form hands its controls the one it uses.
using TExceptionHandler = std::function<void(TComponent* Sender)>;

// Runs an action on behalf of sender inside the one guard of the window layer: an exception of
// any kind that leaves it is handed to onException (an empty one drops it) and goes no further,
// since the event loop underneath cannot carry exceptions.
void RunGuarded(TComponent* sender, const TExceptionHandler& onException,
                const std::function<void()>& action) noexcept;

// Runs the handler, when one is set, through RunGuarded.
void FireEvent(const TNotifyEvent& event, TComponent* sender,
               const TExceptionHandler& onException) noexcept;
