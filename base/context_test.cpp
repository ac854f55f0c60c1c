/*
 * Checks how a Context ends: by cancellation that spreads down a chain, by deadline, and through
 * the OnDone callbacks and Wait calls that react to it. Tests on a FakeClock step time by hand and
 * so can test exact instants; those on real time check only bounds on the elapsed time. Where a
 * second thread cancels or waits, the test joins it before its locals go out of scope.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testing/fake_clock.h"
#include "testing/matchers.h"

namespace base {
namespace {

using testing_support::FailsWith;
using testing_support::FakeClock;
using testing_support::IsOk;

TEST(ContextTest, CancelReachesChildrenNotParents) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [grandchild, cancel_grandchild] = WithCancel(child);
  // Cancelling the middle of the chain shows both directions at once: the grandchild below ends,
  // the parent above stays live.
  cancel_child();
  EXPECT_FALSE(parent.Done());
  EXPECT_THAT(child.Err(), FailsWith(ErrCanceled));
  EXPECT_THAT(grandchild.Err(), FailsWith(ErrCanceled));
  cancel_parent();
  EXPECT_THAT(parent.Err(), FailsWith(ErrCanceled));
  EXPECT_FALSE(Context::Background().Done());
}

TEST(ContextTest, DeadlineOnFakeClock) {
  FakeClock clock;
  auto [ctx, cancel] = WithTimeout(Context::Background(), 5s, &clock);
  auto [child, cancel_child] = WithTimeout(ctx, 1h, &clock);  // cannot outlive the parent
  EXPECT_EQ(child.Deadline(), ctx.Deadline());
  clock.Advance(4s);
  EXPECT_FALSE(ctx.Done());
  // 4s + 1s lands exactly on the 5s timeout, so reaching the deadline already counts as expired.
  clock.Advance(1s);
  EXPECT_THAT(ctx.Err(), FailsWith(ErrDeadlineExceeded));
  EXPECT_THAT(child.Err(), FailsWith(ErrDeadlineExceeded));
  EXPECT_FALSE(Is(ctx.Err(), ErrCanceled));
  cancel();  // after the deadline the reason stays
  EXPECT_THAT(ctx.Err(), FailsWith(ErrDeadlineExceeded));
  cancel_child();
}

TEST(ContextTest, CallbacksRunOnceAndRegistrationsEnd) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  int ran = 0, dropped = 0;
  Registration keep = ctx.OnDone([&] { ++ran; });
  {
    // The inner scope ends this registration before cancel() runs, so its callback must not run,
    // while that of keep does.
    Registration gone = ctx.OnDone([&] { ++dropped; });
  }
  cancel();
  cancel();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(dropped, 0);
  int late = 0;
  Registration after = ctx.OnDone([&] { ++late; });  // already done: runs at once
  EXPECT_EQ(late, 1);
}

TEST(ContextTest, WaitReturnsEarlyOnCancel) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_THAT(ctx.Wait(30s), FailsWith(ErrCanceled));
  // The bound lies far from both 20ms and 30s: a slow machine still passes, a wait that runs its
  // full pause fails.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  t.join();
}

// On real time the wait ends by itself, never before its time: the pause alone, or the
// context's deadline when that comes first.
TEST(ContextTest, WaitOnRealTimeEndsAtTheEarlierOfItsPauseAndTheDeadline) {
  struct Case {
    const char* name;
    Duration timeout;  // the context's; zero: none
    Duration pause;
    // A lower bound only, since a loaded machine may wake late but must not wake early.
    Duration least;
    bool expired;
  } cases[] = {
      {"the pause", Duration::zero(), 30ms, 30ms, false},
      {"the deadline", 40ms, 30s, 40ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    auto [ctx, cancel] = c.timeout > Duration::zero() ? WithTimeout(Context::Background(), c.timeout)
                                                      : WithCancel(Context::Background());
    const Error got = ctx.Wait(c.pause);
    EXPECT_GE(std::chrono::steady_clock::now() - start, c.least);
    if (c.expired) {
      EXPECT_THAT(got, FailsWith(ErrDeadlineExceeded));
    } else {
      EXPECT_THAT(got, IsOk());
    }
    cancel();
  }
}

TEST(ContextTest, WaitOnFakeClockEndsWhenTimeAdvances) {
  FakeClock clock;
  std::atomic<bool> returned{false};
  std::thread t([&] {
    EXPECT_THAT(Context::Background().Wait(2s, &clock), IsOk());
    returned = true;
  });
  while (clock.Pending() == 0) std::this_thread::yield();
  // The loop above holds until the wait is pending on the clock. Advancing sooner could start the
  // 2s from a later time and leave join() hanging.
  clock.Advance(1s);
  EXPECT_FALSE(returned);
  clock.Advance(1s);
  t.join();
  EXPECT_TRUE(returned);
}

TEST(ContextTest, RegistrationReleaseWaitsForRunningCallback) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<bool> in_callback{false}, finished{false};
  Registration reg = ctx.OnDone([&] {
    in_callback = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  std::thread t([cancel = cancel] { cancel(); });
  while (!in_callback) std::this_thread::yield();
  // The callback has started and sleeps 50ms. A Release that did not block until it returned would
  // most likely find finished still false.
  reg.Release();
  EXPECT_TRUE(finished);
  t.join();
}

}  // namespace
}  // namespace base
