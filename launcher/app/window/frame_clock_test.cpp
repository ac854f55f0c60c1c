/*
 * Drives the frame step and the statistics line with made-up times, so no window, timer or real
 * wait is involved. The clock tests set the state that one frame leaves for the next (lastTick,
 * barShown, shine), run a step and check both the returned frameStep and the state left behind.
 * The statistics tests count frames with add, fill in the cost fields by hand and compare the
 * whole log text, so a change of wording or rounding fails them too.
 */
#include "launcher/app/window/frame_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace app {
namespace {

using namespace std::chrono_literals;

// In seconds, because the expected slides are worked out in seconds as the step's dt is.
constexpr double kFrame = 1.0 / 30;

// Kept off the epoch, which in frameStats marks a reset: a first frame counted at the epoch would
// look like none.
base::SteadyTime t0() { return base::SteadyTime{} + 1000s; }

TEST(FrameClockTest, ProgressBarStep) {
  // About 0.283, as exp(-1/3) is about 0.717. A bar at 0.5 heading for 0.49 thus moves by 0.00283
  // to about 0.4972 in one frame.
  const double slide = 1 - std::exp(-10 * kFrame);  // the part of the distance one frame covers
  struct Case {
    const char* name;
    double shown;
    Controller::Bar bar;
    double wantShown;
    bool wantMoving;
  } cases[] = {
      {"a drop of more than 0.02 shows at once", 0.9, {0.4, true, true}, 0.4, true},
      {"a drop of less slides", 0.5, {0.49, true, true}, 0.5 - 0.01 * slide, true},
      {"an idle jump from 0 to 1 shows full at once", 0, {1, true, false}, 1, true},
      {"an active jump from 0 to 1 slides", 0, {1, true, true}, slide, true},
      {"an idle step of at most a half slides", 0, {0.5, true, false}, 0.5 * slide, true},
      {"a slide that comes within 0.001 lands", 0.5, {0.5008, true, true}, 0.5008, true},
      {"settled and active keeps moving (the sweep)", 0.5, {0.5, true, true}, 0.5, true},
      {"settled and idle is still", 0.5, {0.5, true, false}, 0.5, false},
      {"an active bar without a fraction moves", 0.3, {0.9, false, true}, 0.3, true},
      {"an idle bar without a fraction is still", 0.3, {0.9, false, false}, 0.3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frameClock clock{.lastTick = t0(), .barShown = c.shown};
    // The cast cuts the frame to 33,333,333 ns, a third of a nanosecond short of kFrame, hence the
    // tolerance below.
    frameStep step = clock.advance({.now = t0() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                      std::chrono::duration<double>(kFrame)),
                                    .bar = c.bar},
                                   nullptr);
    EXPECT_NEAR(clock.barShown, c.wantShown, 1e-7);  // the frame is whole nanoseconds
    EXPECT_EQ(clock.barMoving, c.wantMoving);
    // With no animations and a still background, the bar alone decides whether the clock may stop.
    EXPECT_EQ(step.stopClock, !c.wantMoving);
  }
}

TEST(FrameClockTest, TimeStepAndIdleStop) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds since;  // since the last frame
    bool bgAnimating;
    bool animMoved;
    bool clockRunning;
    double wantDt;
    double wantAnimT;
    bool wantStop;
  } cases[] = {
      {"a 300 ms stall gives one step of 0.1", 300ms, false, true, true, 0.1, 0, false},
      {"nothing moving stops the clock", 33ms, false, false, true, 0.033, 0, true},
      {"a hover, dialog or scroll still moving keeps it", 33ms, false, true, true, 0.033, 0, false},
      {"a drifting background keeps it and advances", 50ms, true, false, true, 0.05, 0.05, false},
      {"a drifting background's step is capped too", 2s, true, false, true, 0.1, 0.1, false},
      {"a stray frame after the stop stops nothing", 33ms, false, false, false, 0.033, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frameClock clock{.lastTick = t0()};
    // No time step is negative, so a callback that was never run fails the check below.
    double animatedBy = -1;
    frameStep step = clock.advance({.now = t0() + c.since,
                                    .bar = {},
                                    .bgAnimating = c.bgAnimating,
                                    .clockRunning = c.clockRunning},
                                   [&](double dt) {
                                     animatedBy = dt;
                                     return c.animMoved;
                                   });
    EXPECT_NEAR(step.dt, c.wantDt, 1e-9);
    EXPECT_NEAR(animatedBy, c.wantDt, 1e-9) << "the animations step by the same dt";
    EXPECT_NEAR(clock.animT, c.wantAnimT, 1e-9);
    // The full time is taken over even when dt was capped: after a 300 ms stall the 200 ms beyond
    // the cap are dropped, not made up by later frames.
    EXPECT_EQ(clock.lastTick, t0() + c.since);
    EXPECT_EQ(step.stopClock, c.wantStop);
  }
}

TEST(FrameClockTest, TheSweepWrapsAndTheStatisticsComeDueOncePeriodWhileDrifting) {
  frameClock clock{.lastTick = t0(), .shine = 0.95};
  frameStats stats;
  stats.add(5ms, t0());
  struct Case {
    const char* name;
    std::chrono::seconds since;
    bool bgAnimating;
    bool selfTest;
    bool want;
  } cases[] = {
      {"within the period", 59s, true, false, false},
      {"the period is over", 60s, true, false, true},
      {"not while the background is still", 61s, false, false, false},
      {"never from frames in the self-test", 61s, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clock and statistics are shared by the rows; resetting lastTick gives each row the same 0.1
    // s step. The counted frame stays too, since advance gets the statistics as const and leaves
    // the reset to its caller. Both 61 s rows are therefore past the period, and only their flags
    // hold the line back.
    clock.lastTick = t0() + c.since - 100ms;
    frameStep step = clock.advance(
        {.now = t0() + c.since, .bar = {}, .bgAnimating = c.bgAnimating, .selfTest = c.selfTest, .stats = &stats},
        nullptr);
    EXPECT_EQ(step.statsDue, c.want);
  }
  // With no frame counted, since is still the epoch, over 1000 s back; elapsed time alone would
  // make the statistics due.
  frameStats none;
  EXPECT_FALSE(clock.advance({.now = t0() + 100s, .bgAnimating = true, .stats = &none}, nullptr).statsDue);

  frameClock sweep{.lastTick = t0(), .shine = 0.95};
  sweep.advance({.now = t0() + 100ms, .bar = {0.5, true, true}}, nullptr);
  // 0.1 s of a 1.6 s sweep is 0.0625, so the phase reaches 1.0125 and wraps to 0.0125, keeping the
  // excess instead of restarting at 0.
  EXPECT_NEAR(sweep.shine, 0.95 + 0.1 / kShinePeriod - 1, 1e-9);
}

TEST(FrameStatsTest, Summary) {
  frameStats s;
  EXPECT_EQ(summary(s, {}, 1000, 2, t0()), "no frames");

  s.add(4ms, t0());
  // The period still begins at the first frame, so the summary at 2 s counts 2 frames in 2 s, not
  // in 1 s.
  s.add(6ms, t0() + 1s);
  EXPECT_EQ(s.since, t0());
  EXPECT_EQ(s.max, 6'000'000);
  s.uiT = 4'000'000;
  s.compT = 2'000'000;
  s.presentT = 2'000'000;
  s.dirtyPx = 1000;
  s.fullFrame = 1;
  s.uiFull = 1;
  s.uiPartial = 1;
  // The averages divide by the 2 frames: 10 ms in total gives 5.00 and 4 ms of UI gives 2.00. The
  // processor estimate divides by the period instead: 10 ms of 2000 ms is 0.5%. With all worker
  // figures zero, the drift part is left out.
  EXPECT_EQ(summary(s, {}, 1000, 2, t0() + 2s),
            "2 frames in 2.0s (1.0 fps), paint avg 5.00 ms (UI layer 2.00 + composite 1.00 + grains 0.00 + status "
            "0.00 + present 1.00), max 6.00 ms; dirty avg 500 px/frame (50.0% of 1000), full frames 1; UI re-renders "
            "1 full / 1 partial; est. CPU 0.5% (UI thread 0.5% + worker 0.0%)");

  warpStats w{.sync = 2, .syncDur = 6'000'000, .jobs = 4, .warp = 8'000'000, .warpMax = 3'000'000,
              .compose = 4'000'000, .dropped = 0, .staleSwaps = 1, .patched = 1};
  // Warp and compose are averaged over the 4 jobs, synchronous renders over their own 2. The
  // worker's 1.2% is (8 + 4) ms times 2 bands, 24 ms of 2000 ms.
  EXPECT_THAT(summary(s, w, 1000, 2, t0() + 2s),
              testing::EndsWith("; drift worker: 4 bg updates (2.0/s), warp avg 2.00 ms, max 3.00 ms, bg \u2295 UI avg "
                                "1.00 ms, outdated 1 (patched 1), dropped 0, 2 bands; sync bg renders 2 (avg 3.00 ms); "
                                "est. CPU 1.7% (UI thread 0.5% + worker 1.2%)"));
  // A period that has not begun yet counts as a millisecond; no pixels count as one.
  EXPECT_THAT(summary(s, {}, 0, 2, t0()), testing::HasSubstr("in 0.0s (2000.0 fps)"));
  // 1000 dirty pixels over 2 frames are 500 a frame, 50000% of a single pixel.
  EXPECT_THAT(summary(s, {}, 0, 2, t0()), testing::HasSubstr("(50000.0% of 1)"));
}

}  // namespace
}  // namespace app
