#pragma once

// What the engine offers its own tests and no one else.

#include <functional>

#include "core/rebuild/RestructureRequestView.h"

namespace engine {

// Lets a test see each restructure request exactly as the engine receives it, before it checks or
// acts on it. An empty function removes the observer.
void SetRestructureObserver(std::function<void(const RestructureRequestView&)> observer);

}  // namespace engine
