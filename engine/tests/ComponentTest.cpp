/*
 * Checks ownership between components by counting live objects through a counter that each Counted
 * raises when built and lowers when destroyed.
 */
#include "common/Component.h"

#include <gtest/gtest.h>

namespace {

struct Counted : TComponent {
  Counted(TComponent* owner, int& alive) : TComponent(owner), alive_(alive) { ++alive_; }
  ~Counted() override { --alive_; }
  int& alive_;
};

TEST(Component, OwnerDestroysWhatItStillOwns) {
  int alive = 0;
  auto* owner = new Counted(nullptr, alive);
  auto* first = new Counted(owner, alive);
  new Counted(owner, alive);
  new Counted(first, alive);
  ASSERT_EQ(alive, 4);
  EXPECT_EQ(owner->ComponentCount(), 2);
  // Nothing else deletes the other three, so the count reaches 0 only if destruction also passes
  // through first to the component it owns.
  delete owner;
  EXPECT_EQ(alive, 0);
}

TEST(Component, DestroyedComponentLeavesItsOwner) {
  int alive = 0;
  Counted owner(nullptr, alive);
  auto* child = new Counted(&owner, alive);
  delete child;
  EXPECT_EQ(owner.ComponentCount(), 0);
  EXPECT_EQ(alive, 1);
}

}  // namespace
