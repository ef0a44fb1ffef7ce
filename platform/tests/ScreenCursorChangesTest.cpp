// What the screen object tells of its cursor, alike on every toolkit (the toolkit's ScreenTest.cpp
// checks the cursor it shows).
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/Screen.h"

namespace {

TEST(ScreenCursor, TellsEachChangeOnce) {
  std::vector<TCursor> seen;
  Screen->OnCursorChange = [&](TCursor cursor) { seen.push_back(cursor); };
  Screen->SetCursor(crHourGlass);
  Screen->SetCursor(crHourGlass);
  Screen->SetCursor(crDefault);
  Screen->SetCursor(crDefault);
  EXPECT_THROW(Screen->SetCursor(-3), std::invalid_argument);
  Screen->OnCursorChange = nullptr;
  EXPECT_EQ(seen, (std::vector<TCursor>{crHourGlass, crDefault}));
}

}  // namespace
