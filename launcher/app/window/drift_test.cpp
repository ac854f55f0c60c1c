#include "launcher/app/window/drift.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "launcher/app/views/palette.h"

namespace app {
namespace {

TEST(Drift, ProgressOverTheCycle) {
  struct {
    double t, want;
  } cases[] = {
      {0, 0}, {19, 0.5}, {38, 1}, {57, 0.5}, {76, 0},
      {-19, 0.5},  // negative times wrap like positive ones: as t = 57
      {76 + 38, 1}, {-76 * 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(driftProgress(c.t), c.want, 1e-9);
  }
  // Eased in: a tenth of the way gives 2 % of the drift (the curve's value at 0.1).
  EXPECT_NEAR(driftProgress(3.8), 0.0197225, 1e-6);
  EXPECT_DOUBLE_EQ(driftProgress(-19), driftProgress(57));
  EXPECT_DOUBLE_EQ(driftProgress(10), driftProgress(66));  // the way back mirrors the way out
}

TEST(Drift, CubicBezierEnds) {
  EXPECT_EQ(cubicBezier(0.42, 0, 0.58, 1, -0.5), 0);
  EXPECT_EQ(cubicBezier(0.42, 0, 0.58, 1, 1.5), 1);
  EXPECT_NEAR(cubicBezier(0.42, 0, 0.58, 1, 0.5), 0.5, 1e-9);  // symmetric curve
  EXPECT_NEAR(cubicBezier(0, 0, 1, 1, 0.3), 0.3, 1e-9);        // the straight line
  // ease-out (0, 0, 0.58, 1) at x = 0.5, a reference value of the CSS curve.
  EXPECT_NEAR(cubicBezier(0, 0, 0.58, 1, 0.5), 0.6847, 1e-4);
}

TEST(Drift, BackgroundDestination) {
  struct {
    double t;
    ui::Rect want;
  } cases[] = {
      {0, ui::R(-40.2432, -20.3904, 1357.824, 763.776)},    // zoom 1.02, no pan
      {38, ui::R(-120.7808, -52.5888, 1464.32, 823.68)},    // full progress, zoom 1.10
      {76, ui::R(-40.2432, -20.3904, 1357.824, 763.776)},   // back where it started
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    ui::Rect got = bgDest(c.t, 1280, 720);
    EXPECT_NEAR(got.X, c.want.X, 1e-9);
    EXPECT_NEAR(got.Y, c.want.Y, 1e-9);
    EXPECT_NEAR(got.W, c.want.W, 1e-9);
    EXPECT_NEAR(got.H, c.want.H, 1e-9);
  }
  // The element always covers the window.
  for (double t = 0; t < 76; t += 0.25) {
    ui::Rect d = bgDest(t, 1280, 720);
    ASSERT_LE(d.X, 0) << t;
    ASSERT_LE(d.Y, 0) << t;
    ASSERT_GE(d.Right(), 1280) << t;
    ASSERT_GE(d.Bottom(), 720) << t;
  }
}

TEST(Motes, FirstMoteOfTheSeed) {
  const mote& m = motes()[0];
  EXPECT_NEAR(m.x, 753.5744, 1e-9);
  EXPECT_NEAR(m.y0, 236.6064, 1e-9);
  EXPECT_NEAR(m.vy, 9.67152, 1e-9);
  EXPECT_NEAR(m.sway, 6.89936, 1e-9);
  EXPECT_NEAR(m.swayF, 0.1339118, 1e-9);
  EXPECT_NEAR(m.r, 1.67712, 1e-9);
  EXPECT_FALSE(m.warm);
  EXPECT_NE(motes()[1].x, m.x);  // the next mote goes on from the generator's state
}

// The dots at the first mote's position at time t (its halo and core), if any.
std::vector<ui::Dot> firstMoteDots(double t, double x, double y) {
  std::vector<ui::Dot> found;
  for (const ui::Dot& d : moteDots(t, 1280, 720))
    if (std::abs(d.X - x) < 1e-4 && std::abs(d.Y - y) < 1e-4) found.push_back(d);
  return found;
}

TEST(Motes, FirstMoteRisesFadesAndVanishesAtTheTop) {
  const uint32_t cool = colMoteCool.ARGB & 0xFFFFFF;
  struct {
    double t, x, y;
    int haloAlpha, coreAlpha;  // -1: no dots
  } cases[] = {
      {0, 749.866199, 216.6064, 24, 135},  // low enough to show at its twinkle's brightness
      {20, 760.426971, 23.176, 0, 1},      // just under the top 2 %: nearly faded out
      {21.5, 754.892168, 8.66872, -1, -1}, // inside the top 2 %: no dots
      {100, 752.7738, 9.4544, -1, -1},     // the same after wrapping around
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    std::vector<ui::Dot> dots = firstMoteDots(c.t, c.x, c.y);
    if (c.haloAlpha < 0) {
      EXPECT_TRUE(dots.empty());
      continue;
    }
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_NEAR(dots[0].R, 3.2 * 1.67712, 1e-9);  // the halo first
    EXPECT_NEAR(dots[1].R, 1.67712, 1e-9);
    EXPECT_EQ(dots[0].C.ARGB, uint32_t(c.haloAlpha) << 24 | cool);
    EXPECT_EQ(dots[1].C.ARGB, uint32_t(c.coreAlpha) << 24 | cool);
  }
}

TEST(Motes, DotsStayInTheWindowBelowTheTopStrip) {
  size_t most = 0;
  bool warmSeen = false, coolSeen = false;
  for (double t = -50; t < 400; t += 0.37) {
    std::vector<ui::Dot> dots = moteDots(t, 1280, 720);
    ASSERT_LE(dots.size(), 2u * kMoteCount);
    ASSERT_EQ(dots.size() % 2, 0u);  // halo and core together
    most = std::max(most, dots.size());
    for (const ui::Dot& d : dots) {
      ASSERT_GT(d.Y, 0.02 * 720) << "t " << t;
      ASSERT_LE(d.Y, 720 + 6) << "t " << t;
      ASSERT_GE(d.X, -6) << "t " << t;
      ASSERT_LE(d.X, 1280 + 6) << "t " << t;
      warmSeen |= (d.C.ARGB & 0xFFFFFF) == (colMoteWarm.ARGB & 0xFFFFFF);
      coolSeen |= (d.C.ARGB & 0xFFFFFF) == (colMoteCool.ARGB & 0xFFFFFF);
    }
  }
  EXPECT_GT(most, 100u);  // most motes show at once
  EXPECT_TRUE(warmSeen);
  EXPECT_TRUE(coolSeen);
  EXPECT_EQ(moteDots(12.5, 1280, 720), moteDots(12.5, 1280, 720));  // a pure function of time
}

TEST(Motes, BrightnessBelowTheFadeDependsOnlyOnTheTwinkle) {
  // Every core dot lower than 32 % of the window has the alpha of its twinkle alone:
  // between 0.1 and 1 times 200, and all of them reach the same range.
  for (double t = 0; t < 60; t += 1.3) {
    for (const ui::Dot& d : moteDots(t, 1280, 720)) {
      if (d.Y < 0.32 * 720 + 1) continue;
      int alpha = d.C.Alpha();
      if (d.R < 2) {  // cores have r < 1.7, halos 3.2·r >= 2.24
        ASSERT_GE(alpha, 20) << "t " << t;
        ASSERT_LE(alpha, 200) << "t " << t;
      } else {
        ASSERT_GE(alpha, 4) << "t " << t;
        ASSERT_LE(alpha, 36) << "t " << t;
      }
    }
  }
}

}  // namespace
}  // namespace app
