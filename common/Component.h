#pragma once

#include <vector>

// Base of the program's components (windows, controls, tables). A component may have an owner;
// destroying the owner destroys every component it still owns, so nothing a window owns outlives
// it. A component destroyed first leaves its owner's list.
class TComponent {
 public:
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();

  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(owned_.size()); }
  TComponent* Components(int index) const { return owned_.at(static_cast<std::size_t>(index)); }

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
};
