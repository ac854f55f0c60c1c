/*
 * Tests the defaults and limits of the options, the progress throttle, and the words of the
 * progress phases. The throttle's timing tests run on a fake clock that moves only when told to,
 * so the edges of the interval are exact. One further test drives a single throttle from several
 * threads to show that its callback is never entered twice at once.
 */
#include "updates/client/options_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "testing/fake_clock.h"

namespace updates::client {
namespace {

using namespace std::chrono_literals;

TEST(Options, WorkersAreClamped) {
  // The rows sit on both sides of each limit: 0 falls back to 4 while 1 is kept, and 32 is kept
  // while 33 is cut to 32.
  struct Row {
    int in, want;
  } rows[] = {{0, 4}, {-3, 4}, {1, 1}, {7, 7}, {32, 32}, {33, 32}, {1000, 32}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    Options o;
    o.Workers = r.in;
    EXPECT_EQ(o.workers(), r.want);
  }
}

TEST(Options, DefaultsOfTimeoutAgentChannelAndClock) {
  Options o;
  EXPECT_EQ(o.idleTimeout(), 45s);
  o.IdleTimeout = -1s;
  EXPECT_EQ(o.idleTimeout(), 45s);
  o.IdleTimeout = 3s;
  EXPECT_EQ(o.idleTimeout(), 3s);

  EXPECT_EQ(o.userAgent(), "vexsync/1");
  o.UserAgent = "VelmoraLauncher";
  EXPECT_EQ(o.userAgent(), "VelmoraLauncher");

  o.Channel = "client";
  EXPECT_EQ(o.channelDir(), "client");
  o.ChannelDir = "client-beta";
  EXPECT_EQ(o.channelDir(), "client-beta");

  // The real clock cannot be predicted, so the result is bracketed between a reading before and
  // one after.
  base::WallTime before = base::WallNowReal();
  base::WallTime got = o.now();
  EXPECT_GE(got, before);
  EXPECT_LE(got, base::WallNowReal());
  base::WallTime fixed = base::WallTime(std::chrono::seconds(1767323045));
  o.Now = [fixed] { return fixed; };
  EXPECT_EQ(o.now(), fixed);
}

class ThrottleTest : public ::testing::Test {
 protected:
  // The returned function refers to this fixture's clock and list, so it must not outlive the
  // test.
  ProgressFunc Throttled() {
    return throttleProgress([this](const Progress& p) { got_.push_back(p); }, &clock_);
  }
  testing_support::FakeClock clock_;
  std::vector<Progress> got_;
};

TEST_F(ThrottleTest, OnePerIntervalButFinishedReportsAlwaysPass) {
  ProgressFunc report = Throttled();
  const Progress a{ProgressPhase::kDownload, 10, 100, "a.bin"};
  const Progress b{ProgressPhase::kDownload, 20, 100, "a.bin"};
  const Progress done{ProgressPhase::kDownload, 100, 100, "a.bin"};
  const Progress c{ProgressPhase::kDownload, 30, 200, "b.bin"};
  const Progress d{ProgressPhase::kDownload, 40, 200, "b.bin"};
  const Progress e{ProgressPhase::kDownload, 50, 200, "b.bin"};

  report(a);        // the first always passes
  clock_.Advance(10ms);
  report(b);        // 10 ms later: dropped
  report(done);     // Done >= Total: passes, and restarts the interval
  clock_.Advance(99ms);
  report(c);        // 99 ms after the last that passed: dropped
  clock_.Advance(1ms);
  // The done report passed at 10 ms and this one comes at 110 ms; the gap of exactly 100 ms is no
  // longer below the interval.
  report(d);        // 100 ms: passes
  clock_.Advance(50ms);
  report(e);        // dropped, never delivered later
  // A throttle that deferred reports would have time to deliver b, c or e here; the list must
  // still hold three.
  clock_.Advance(1s);
  EXPECT_EQ(got_, (std::vector<Progress>{a, done, d}));
}

TEST_F(ThrottleTest, EmptyTotalsAlwaysPass) {
  ProgressFunc report = Throttled();
  const Progress zero{ProgressPhase::kCheck, 0, 0, ""};
  // The clock stands still, yet all three pass: with Done and Total both 0, Done is not below
  // Total.
  for (int i = 0; i < 3; ++i) report(zero);
  EXPECT_EQ(got_.size(), 3u);
}

TEST_F(ThrottleTest, CopiesShareOneThrottle) {
  ProgressFunc report = Throttled();
  ProgressFunc copy = report;
  report(Progress{ProgressPhase::kInstall, 1, 5, "x"});
  // The clock has not moved and 2 is below 5, so the copy drops this report only if it sees the
  // time recorded through the original.
  copy(Progress{ProgressPhase::kInstall, 2, 5, "y"});
  EXPECT_EQ(got_.size(), 1u);
}

TEST(Throttle, WithoutCallbackDropsEverything) {
  ProgressFunc report = throttleProgress(nullptr);
  // The result must be callable even without a callback, so that callers need no check of their
  // own.
  ASSERT_TRUE(report);
  report(Progress{ProgressPhase::kCheck, 1, 1, ""});  // must not crash
}

TEST(Throttle, CallsNeverOverlapAcrossThreads) {
  testing_support::FakeClock clock;
  std::atomic<int> inside{0}, overlaps{0}, calls{0};
  ProgressFunc report = throttleProgress(
      [&](const Progress&) {
        // A nonzero previous count means another thread is inside the callback now; the yield
        // below makes such an overlap more likely to show.
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        std::this_thread::yield();
        calls.fetch_add(1);
        inside.fetch_sub(1);
      },
      &clock);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      // The fake clock never advances, so the reports pass only because Done equals Total; 4
      // threads with 200 each give the 800 expected below.
      for (int i = 0; i < 200; ++i) report(Progress{ProgressPhase::kPrepare, 7, 7, ""});  // each one passes
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(calls.load(), 800);
  EXPECT_EQ(overlaps.load(), 0);
}

// Every phase has its own word, and the word reads back as the phase; other words name none.
TEST(ProgressPhaseWords, RoundTrip) {
  const std::pair<ProgressPhase, std::string_view> rows[] = {
      {ProgressPhase::kNone, ""},           {ProgressPhase::kCheck, "check"},
      {ProgressPhase::kPrepare, "prepare"}, {ProgressPhase::kDownload, "download"},
      {ProgressPhase::kInstall, "install"}, {ProgressPhase::kDone, "done"},
      {ProgressPhase::kVerify, "verify"},   {ProgressPhase::kApply, "apply"},
  };
  for (const auto& [phase, word] : rows) {
    EXPECT_EQ(PhaseWord(phase), word);
    EXPECT_EQ(ParsePhase(word), phase) << word;
  }
  // Matching is exact, so a capital letter is enough to name no phase.
  EXPECT_EQ(ParsePhase("Download"), std::nullopt);
  EXPECT_EQ(ParsePhase("commit"), std::nullopt);
}

}  // namespace
}  // namespace updates::client
