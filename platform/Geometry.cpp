#include "platform/Geometry.h"

#include <cstdint>

int ScaleValue(int value, int numerator, int denominator) {
  const std::int64_t product = std::int64_t{value} * numerator;
  const std::int64_t half = denominator / 2;
  const std::int64_t rounded =
      product >= 0 ? (product + half) / denominator : (product - half) / denominator;
  return static_cast<int>(rounded);
}

TRect ScaleEdges(const TRect& rect, int numerator, int denominator) {
  return {ScaleValue(rect.left, numerator, denominator),
          ScaleValue(rect.top, numerator, denominator),
          ScaleValue(rect.right, numerator, denominator),
          ScaleValue(rect.bottom, numerator, denominator)};
}

TSize ScaleSize(const TSize& size, int numerator, int denominator) {
  return {ScaleValue(size.width, numerator, denominator),
          ScaleValue(size.height, numerator, denominator)};
}

namespace {

// One axis of AnchorRect: the near and far edges for a client that grew by delta.
void AnchorAxis(int& nearEdge, int& farEdge, bool nearAnchored, bool farAnchored, int delta) {
  if (!farAnchored)
    return;
  farEdge += delta;
  if (!nearAnchored)
    nearEdge += delta;
}

}  // namespace

TRect AnchorRect(const TRect& rect, TAnchors anchors, TSize base, TSize client) {
  TRect placed = rect;
  AnchorAxis(placed.left, placed.right, (anchors & akLeft) != 0, (anchors & akRight) != 0,
             client.width - base.width);
  AnchorAxis(placed.top, placed.bottom, (anchors & akTop) != 0, (anchors & akBottom) != 0,
             client.height - base.height);
  return placed;
}
