/*
 * Checks that the cursor set on Screen reaches Qt as its application-wide override cursor. Qt
 * keeps overrides on a stack, so a second push for the same cursor would survive one reset.
 */
#include "platform/Screen.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <stdexcept>

namespace {

TEST(ScreenCursor, HourGlassOverridesEveryWindowUntilSetBack) {
  ASSERT_NE(Screen, nullptr);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  Screen->SetCursor(crHourGlass);
  EXPECT_EQ(Screen->Cursor(), crHourGlass);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen->SetCursor(crHourGlass);  // setting it twice needs one setting back
  Screen->SetCursor(crDefault);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // The rejected value must not leave an override behind either.
  EXPECT_THROW(Screen->SetCursor(-3), std::invalid_argument);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
