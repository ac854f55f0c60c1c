/*
 * Runs ParallelFor with items that record what happened to them, then checks the record once it
 * has returned. Covered are the number of threads, the order and end of the run after a failure,
 * cancelling from inside and outside, and exceptions. Where the outcome depends on timing, the
 * tests check a bound or make the items wait for each other rather than expect one exact schedule.
 */
#include "base/parallel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/matchers.h"

namespace base {
namespace {

using ::testing::ElementsAreArray;
using ::testing::Le;
using testing_support::FailsWith;
using testing_support::IsOk;

const Error ErrItem = NewError("item failed");

TEST(ParallelFor, RunsEveryItemOnceWithinTheWorkerBound) {
  struct Row {
    size_t n, workers;
  };
  const Row rows[] = {{0, 4}, {1, 4}, {5, 1}, {7, 3}, {3, 8} /* more workers than items */, {100, 4}, {4, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.n) + " items, " + std::to_string(r.workers) + " workers");
    std::mutex mu;
    std::vector<size_t> seen;
    std::set<size_t> workerIds;
    std::set<std::thread::id> threads;
    EXPECT_THAT(ParallelFor(Context::Background(), r.n, r.workers,
                            [&](const Context&, size_t i, size_t worker) {
                              // Items run at the same time on several threads and share these
                              // three containers.
                              std::lock_guard<std::mutex> g(mu);
                              seen.push_back(i);
                              workerIds.insert(worker);
                              threads.insert(std::this_thread::get_id());
                              return Error();
                            }),
                IsOk());
    std::sort(seen.begin(), seen.end());
    std::vector<size_t> want(r.n);
    for (size_t i = 0; i < r.n; ++i) want[i] = i;
    EXPECT_THAT(seen, ElementsAreArray(want));
    // For 3 items and 8 workers the bound is 3, so the highest worker number is 2; for 4 items and
    // 0 workers it is 1. The checks use Le because a quick thread may take several items and leave
    // none for another.
    size_t bound = std::min(std::max<size_t>(r.workers, 1), std::max<size_t>(r.n, 1));
    EXPECT_THAT(threads.size(), Le(bound));
    if (!workerIds.empty()) {
      EXPECT_THAT(*workerIds.rbegin(), Le(bound - 1));
    }
  }
}

TEST(ParallelFor, FirstFailureIsReturnedAndStopsLaterItems) {
  // One worker takes the items in order, so nothing after the failing one may start.
  std::vector<size_t> started;
  Error e = ParallelFor(Context::Background(), 10, 1, [&](const Context&, size_t i, size_t) {
    started.push_back(i);
    if (i == 3) return Detail(ErrItem, "third");
    if (i == 5) return NewError("a later failure that must never run");
    return Error();
  });
  EXPECT_THAT(e, FailsWith(ErrItem));
  EXPECT_THAT(started, ElementsAreArray({0u, 1u, 2u, 3u}));
}

TEST(ParallelFor, FailureCancelsItemsInFlight) {
  // Item 0 fails once item 1 runs; item 1 waits for its context, which the failure must end.
  std::atomic<bool> running{false};
  std::atomic<bool> sawCancel{false};
  // Two workers are needed: with one, item 0 would spin forever waiting for item 1 to start.
  Error e = ParallelFor(Context::Background(), 2, 2, [&](const Context& item, size_t i, size_t) -> Error {
    if (i == 0) {
      while (!running.load()) std::this_thread::yield();
      return ErrItem;
    }
    running.store(true);
    // The 30 seconds are just a ceiling that lets the test fail instead of hanging when the cancel
    // does not arrive.
    Error waited = item.Wait(std::chrono::seconds(30));
    sawCancel.store(Is(waited, ErrCanceled));
    return waited;
  });
  EXPECT_THAT(e, FailsWith(ErrItem));  // the first failure, not the cancel it caused
  EXPECT_TRUE(sawCancel.load());
}

TEST(ParallelFor, CallersCancelEndsTheRun) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<int> ran{0};
  Error e = ParallelFor(ctx, 1000, 3, [&, cancel = cancel](const Context& item, size_t i, size_t) -> Error {
    ran.fetch_add(1);
    // This ends the caller's context and with it the child given to the items, so item 2 itself
    // already returns the cancel error on the next line.
    if (i == 2) cancel();
    if (item.Done()) return item.Err();
    return Error();
  });
  EXPECT_THAT(e, FailsWith(ErrCanceled));
  EXPECT_LT(ran.load(), 1000);

  // A context that ended before the call runs nothing.
  int none = 0;
  EXPECT_THAT(ParallelFor(ctx, 5, 2, [&](const Context&, size_t, size_t) { ++none; return Error(); }),
              FailsWith(ErrCanceled));
  EXPECT_EQ(none, 0);
}

TEST(ParallelFor, ExceptionIsRethrownAfterEveryWorkerEnded) {
  std::atomic<int> active{0};
  EXPECT_THROW(
      {
        (void)ParallelFor(Context::Background(), 8, 4, [&](const Context& item, size_t i, size_t) -> Error {
          active.fetch_add(1);
          if (i == 1) {
            // Lowered before the throw, so that the final count shows just items that are still
            // running.
            active.fetch_sub(1);
            throw std::runtime_error("bug");
          }
          (void)item.Wait(std::chrono::milliseconds(20));
          // The wait above keeps the count raised for a while, so other items are likely to be
          // under way when item 1 throws.
          active.fetch_sub(1);
          return Error();
        });
      },
      std::runtime_error);
  EXPECT_EQ(active.load(), 0);  // no item still runs once the exception arrives
}

}  // namespace
}  // namespace base
