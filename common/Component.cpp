#include "common/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr)
    owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
  // Each owned component removes itself from owned_ as it goes.
  while (!owned_.empty())
    delete owned_.back();
  if (owner_ != nullptr) {
    auto& siblings = owner_->owned_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}
