/*
 * Checks the layout arithmetic on plain numbers, without a window: scaling a value or a rectangle
 * by a fraction, and moving a rectangle's edges when the area around it changes size.
 */
#include "platform/Geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(Geometry, ScaleValueRoundsHalvesAwayFromZero) {
  struct Case {
    int value, numerator, denominator, expected;
  };
  const Case cases[] = {
      {24, 15, 16, 23},                      // 22.5
      {8, 15, 16, 8},                        // 7.5
      {72, 15, 16, 68},                      // 67.5
      {361, 15, 16, 338},                    // 338.44
      {387, 15, 16, 363},                    // 362.81
      {100, 16, 16, 100}, {13, 20, 16, 16},  // 16.25
      {-24, 15, 16, -23},                    // -22.5
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleValue(c.value, c.numerator, c.denominator), c.expected)
        << c.value << " * " << c.numerator << " / " << c.denominator;
  }
}

TEST(Geometry, ScaleEdgesScalesEachEdgeSoSharedEdgesStayShared) {
  const TRect left = TRect::FromBounds(24, 72, 337, 113);
  // Top and bottom meet at 72 + 113 = 185, which scales to 173 for both. Scaling the height alone
  // would give 106 and a bottom of 68 + 106 = 174, one pixel into the neighbour.
  const TRect below = TRect::FromBounds(24, 185, 337, 23);  // starts where left ends
  const TRect scaledLeft = ScaleEdges(left, 15, 16);
  EXPECT_EQ(scaledLeft, (TRect{23, 68, 338, 173}));
  EXPECT_EQ(ScaleEdges(below, 15, 16).top, scaledLeft.bottom);
}

TEST(Geometry, AnchorRectStretchesMovesOrKeepsByAnchors) {
  const TRect rect{20, 30, 120, 80};
  const TSize base{400, 300};
  // The area grows by 50 x 20: an edge anchored right or bottom moves by that much, and without
  // the opposite anchor the whole rectangle moves.
  const TSize grown{450, 320};
  struct Case {
    TAnchors anchors;
    TRect expected;
  };
  const Case cases[] = {
      {akLeft | akTop, rect},
      {akLeft | akTop | akRight, {20, 30, 170, 80}},
      {akLeft | akTop | akRight | akBottom, {20, 30, 170, 100}},
      {akRight | akBottom, {70, 50, 170, 100}},
      {akRight, {70, 30, 170, 80}},
      {0, rect},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnchorRect(rect, c.anchors, base, grown), c.expected) << "anchors " << c.anchors;
  // Shrinking works the same way with negative growth, here -20 and -10.
  EXPECT_EQ(AnchorRect(rect, akRight | akBottom, base, {380, 290}), (TRect{0, 20, 100, 70}));
}

}  // namespace
