#include "launcher/app/ui/geometry.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(Geometry, ToPxRoundsEachEdgeAwayFromZero) {
  EXPECT_EQ(R(0.5, 0.5, 1, 1).ToPx(1), (PxRect{1, 1, 1, 1}));
  EXPECT_EQ(R(-0.5, -2.5, 1, 1).ToPx(1), (PxRect{-1, -3, 2, 1}));
  // Adjacent rects share their edge at a fractional scale.
  PxRect a = R(0, 0, 248.5, 70).ToPx(1.25), b = R(248.5, 0, 248.5, 70).ToPx(1.25);
  EXPECT_EQ(a.X + a.W, b.X);
}

}  // namespace
}  // namespace ui
