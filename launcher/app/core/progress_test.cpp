/*
 * Feeds SpeedMeter hand-made times and byte counts, then checks the Controller's progress texts by
 * setting its phase, stage and progress directly through ControllerTestAccess. No download runs,
 * so the expected rates and times can be worked out by hand. The fixture builds a new Controller
 * on a fake environment for each test; within a test, later steps build on the state left by
 * earlier ones.
 */
#include "launcher/app/core/progress.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "launcher/app/core/controller.h"
#include "launcher/app/core/controller_test_access.h"
#include "testing/controller/test_config.h"
#include "testing/controller/controller_fakes.h"

namespace app {
namespace {

using TA = ControllerTestAccess;
using namespace std::chrono_literals;

TEST(SpeedMeterTest, SamplesCloserThanAQuarterSecondAccumulate) {
  const base::SteadyTime t0{};
  SpeedMeter m;
  m.Add(t0, 0);
  m.Add(t0 + 100ms, 1000);
  EXPECT_EQ(m.Rate(), 0) << "0.1 s after the first";
  // The sample at 100 ms did not move the base, so this one is measured from t0: 3000 bytes in 0.3
  // s are 10000 B/s.
  m.Add(t0 + 300ms, 3000);
  EXPECT_DOUBLE_EQ(m.Rate(), 10000) << "the first rate is the sample's own";
  m.Add(t0 + 1300ms, 5000);  // 2000 B/s over 1 s: weight 1/3
  EXPECT_DOUBLE_EQ(m.Rate(), 10000 + (2000 - 10000) / 3.0);
  m.Add(t0 + 2300ms, 100);  // the count went down: a new base, the rate stays
  EXPECT_DOUBLE_EQ(m.Rate(), 10000 + (2000 - 10000) / 3.0);
  // At about 7333 B/s, 16000 bytes take about 2.18 s.
  EXPECT_NEAR(std::chrono::duration<double>(*m.ETA(16000)).count(), 16000 / m.Rate(), 1e-6);
  EXPECT_FALSE(m.ETA(0));
  m.Reset();
  EXPECT_EQ(m.Rate(), 0);

  SpeedMeter slow;
  slow.Add(t0, 0);
  slow.Add(t0 + 2s, 1);  // 0.5 B/s
  EXPECT_DOUBLE_EQ(slow.Rate(), 0.5);
  EXPECT_FALSE(slow.ETA(100)) << "below 1 byte/s there is no remaining time";
}

// A remaining time too long for the duration type saturates instead of wrapping.
TEST(SpeedMeterTest, HugeRemainingTimeSaturates) {
  const base::SteadyTime t0{};
  SpeedMeter m;
  m.Add(t0, 0);
  m.Add(t0 + 1s, 1);  // 1 B/s
  ASSERT_DOUBLE_EQ(m.Rate(), 1);
  // At 1 B/s this is 2^40 seconds, about 34,800 years, far beyond the duration's range of about
  // 292.
  std::optional<base::Duration> eta = m.ETA(int64_t{1} << 40);
  ASSERT_TRUE(eta);
  EXPECT_GT(*eta, std::chrono::hours(24 * 365 * 100));
  // 2^33 seconds are about 272 years, also above the cap of half the range (about 146 years). Both
  // values saturate to the same time, so the check must allow equality.
  EXPECT_GE(*eta, *m.ETA(int64_t{1} << 33)) << "a longer way never shows a shorter time";
  EXPECT_NE(FormatDuration(Lang::en, *eta), FormatDuration(Lang::en, base::Duration::zero()));
}

TEST(ProgressTest, BytesOrFilesAndFraction) {
  EXPECT_TRUE(IsBytes({.Phase = ProgressPhase::kDownload, .Total = 12}));
  EXPECT_TRUE(IsBytes({.Phase = ProgressPhase::kVerify, .Total = 1048577}));
  // The threshold itself still counts as files; one more byte changes the unit.
  EXPECT_FALSE(IsBytes({.Phase = ProgressPhase::kVerify, .Total = 1048576}));
  EXPECT_EQ(Fraction({.Done = 5, .Total = 0}), 0);
  // Without the clamp this would be 1.5, and the next case -0.1.
  EXPECT_EQ(Fraction({.Done = 15, .Total = 10}), 1);
  EXPECT_EQ(Fraction({.Done = -1, .Total = 10}), 0);
  EXPECT_DOUBLE_EQ(Fraction({.Done = 1, .Total = 4}), 0.25);
}

class ProgressTextTest : public testing::Test {
 protected:
  ProgressTextTest() {
    Options o;
    o.Config = testing_support::TestConfig();
    o.DefaultLang = Lang::en;
    o.Tasks = std::make_shared<testing_support::ManualTasks>();
    c_ = NewController(env_, o);
  }
  testing_support::FakeEnv env_;
  // Declared after env_ so that the Controller is destroyed before the environment it was built
  // with.
  std::unique_ptr<Controller> c_;
};

TEST_F(ProgressTextTest, DetailText) {
  Controller& c = *c_;
  constexpr int64_t MiB = 1048576;
  TA::SetPhase(c, PhaseUpdating);
  TA::SetProgress(c, {.Phase = ProgressPhase::kDownload, .Done = 10 * MiB, .Total = 40 * MiB});
  const base::SteadyTime t0{};
  TA::Speed(c).Add(t0, 0);
  // 1 MiB in one second gives 1 MiB/s, so the missing 30 MiB take 30 s.
  TA::Speed(c).Add(t0 + 1s, MiB);
  EXPECT_EQ(c.DetailText(), "10.0 MB of 40.0 MB  ·  1.0 MB/s  ·  30 s left")
      << "sizes, speed and the remaining time";
  // The speed stays because the meter was not reset; the time goes because ETA gives none for zero
  // bytes.
  TA::SetProgress(c, {.Phase = ProgressPhase::kDownload, .Done = 40 * MiB, .Total = 40 * MiB});
  EXPECT_EQ(c.DetailText(), "40.0 MB of 40.0 MB  ·  1.0 MB/s") << "nothing remains";
  // A total of 12 is under the byte threshold, so the counts read as files.
  TA::SetProgress(c, {.Phase = ProgressPhase::kVerify, .Done = 3, .Total = 12});
  EXPECT_EQ(c.DetailText(), "file 3 of 12");
  // 2 MiB is over the threshold and reads as bytes, but speed and time are left out outside the
  // download.
  TA::SetProgress(c, {.Phase = ProgressPhase::kInstall, .Done = MiB, .Total = 2 * MiB});
  EXPECT_EQ(c.DetailText(), "1.0 MB of 2.0 MB");
  TA::SetProgress(c, {.Phase = ProgressPhase::kVerify});
  EXPECT_EQ(c.DetailText(), "");
  TA::SetPhase(c, PhaseReady);
  EXPECT_EQ(c.DetailText(), "");
}

TEST_F(ProgressTextTest, BarAndPercent) {
  Controller& c = *c_;
  using Bar = Controller::Bar;
  // The values in want are fraction, determinate and active, in that order; percent is filled just
  // where the last two are both true.
  struct Row {
    Phase phase;
    std::string stage;
    Progress prog;
    bool waitingPlay;
    Bar want;
    std::string percent;
  } rows[] = {
      {PhaseChecking, "", {}, false, {0, false, true}, ""},
      {PhaseLaunching, "", {}, false, {0, false, true}, ""},
      {PhaseUpdating, "", {.Done = 1, .Total = 4}, false, {0.25, true, true}, "25%"},
      {PhaseUpdating, "", {.Done = 15, .Total = 10}, false, {1, true, true}, "100%"},
      {PhaseRepairing, "", {.Phase = ProgressPhase::kVerify}, false, {0, false, true}, ""},
      {PhaseReady, "stage.ready", {}, false, {1, true, false}, ""},
      {PhaseReady, "stage.unchecked", {}, false, {0, true, false}, ""},
      {PhaseReady, "stage.confirm_update", {}, false, {0, true, false}, ""},
      {PhaseReady, "stage.ready", {}, true, {0, false, true}, ""},
      {PhaseNeedUpdate, "stage.canceled", {}, false, {0, true, false}, ""},
      {PhaseNoClient, "stage.no_client", {}, false, {0, true, false}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.phase << " " << r.stage);
    TA::SetPhase(c, r.phase);
    TA::SetStage(c, r.stage);
    TA::SetProgress(c, r.prog);
    // Set for each row, empty rows included, so that a waiting play does not carry over into the
    // next one.
    TA::SetPrePlay(c, r.waitingPlay ? std::optional<pendingPlay>(pendingPlay{}) : std::nullopt);
    EXPECT_EQ(c.BarState(), r.want);
    EXPECT_EQ(c.PercentText(), r.percent);
  }
}

TEST_F(ProgressTextTest, LastCheckText) {
  EXPECT_EQ(c_->LastCheckText(), "never");
  // Months count from 0 and years from 1900, so 2 and 124 mean March 2024; -1 lets mktime work out
  // daylight saving. The text is formatted in local time too, so the result does not depend on the
  // machine's zone.
  std::tm tm{.tm_min = 7, .tm_hour = 9, .tm_mday = 5, .tm_mon = 2, .tm_year = 124, .tm_isdst = -1};
  const std::time_t t = std::mktime(&tm);  // local time
  TA::SetLastCheck(*c_, base::WallTime(std::chrono::seconds(t)));
  EXPECT_EQ(c_->LastCheckText(), "09:07  05.03.2024");
}

}  // namespace
}  // namespace app
