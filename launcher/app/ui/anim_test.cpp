/*
 * Checks the linear and the exponential motion with hand-computed steps, and the easing curve
 * together with its inverse. The cases concentrate on arrival, where a step must land on the
 * target and the return values of Step and Advance differ.
 */
#include "launcher/app/ui/anim.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(Anim, StepMovesLinearlyAndLandsOnTarget) {
  struct Case {
    Anim start;
    double dt;
    double wantValue;
    bool wantMoving;
  } cases[] = {
      {{.Value = 0, .Target = 1}, 0.06, 0.5, true},                    // Duration 0: 0.12 s a full move
      {{.Value = 0, .Target = 1, .Duration = 0.5}, 0.1, 0.2, true},
      {{.Value = 0.9, .Target = 1, .Duration = 0.5}, 0.1, 1, false},   // would overshoot: lands
      {{.Value = 0.5, .Target = 0, .Duration = 1}, 0.2, 0.3, true},    // downward
      {{.Value = 0.1, .Target = 0, .Duration = 1}, 0.2, 0, false},
      {{.Value = 0.4, .Target = 0.4}, 1, 0.4, false},                  // at rest
  };
  // Taken by copy because Step changes the Anim; the trace is written first, so it shows the
  // starting value.
  for (Case c : cases) {
    SCOPED_TRACE(testing::Message() << c.start.Value << " -> " << c.start.Target);
    EXPECT_EQ(c.start.Step(c.dt), c.wantMoving);
    EXPECT_DOUBLE_EQ(c.start.Value, c.wantValue);
  }
}

TEST(Anim, AdvanceReportsChangeAndEasedReadsTheCurve) {
  Anim a{.Value = 0.9, .Target = 1};
  // Step would return false here, as the value has arrived, while Advance reports the move from
  // 0.9 to 1.
  EXPECT_TRUE(a.Advance(1));  // arrived, but it moved
  EXPECT_FALSE(a.Advance(1));
  EXPECT_EQ(a.Eased(), 1);
  a.Value = 0.5;
  // 1 - (1 - 0.5)^3 = 0.875.
  EXPECT_DOUBLE_EQ(a.Eased(), 0.875);
  EXPECT_EQ(EaseOutCubic(-1), 0);
  EXPECT_EQ(EaseOutCubic(2), 1);
}

TEST(Anim, ApproachFollowsAndSnaps) {
  double p = 10;
  // The distance is 0.2. The next call finds p equal to the target and reports no change.
  EXPECT_TRUE(Approach(p, 10.2, 16, 0.016));  // within 0.25: snaps
  EXPECT_EQ(p, 10.2);
  EXPECT_FALSE(Approach(p, 10.2, 16, 0.016));
  p = 0;
  EXPECT_TRUE(Approach(p, 100, 16, 0.016));
  // The exponent is rate times dt, 16 * 0.016 = 0.256, so p covers about 22.6 of the 100.
  EXPECT_NEAR(p, 100 * (1 - std::exp(-0.256)), 1e-12);
}

// The inverse gives the value each reading of the ease comes from, and holds to 0..1.
TEST(Anim, ValueEasedToReadsBackEased) {
  for (double eased : {0.0, 0.05, 0.5, 0.875, 1.0}) {
    SCOPED_TRACE(eased);
    const Anim at{.Value = Anim::ValueEasedTo(eased), .Target = 1};
    EXPECT_NEAR(at.Eased(), eased, 1e-12);
  }
  // Out-of-range readings are limited before the cube root, so the results are exactly 0 and 1.
  EXPECT_EQ(Anim::ValueEasedTo(-0.5), 0.0);
  EXPECT_EQ(Anim::ValueEasedTo(1.5), 1.0);
}

}  // namespace
}  // namespace ui
