#include "base/bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/sync.h"

namespace base {
namespace {

using namespace std::chrono_literals;

// Every band of a Run exactly once, whatever the number of bands against the threads.
TEST(BandPoolTest, RunsEveryBandOnce) {
  struct row {
    int threads, bands;
  };
  for (const row& r : {row{0, 5}, row{3, 1}, row{3, 2}, row{3, 4}, row{3, 17}, row{1, 0}}) {
    BandPool pool(r.threads);
    std::vector<std::atomic<int>> runs(r.bands);
    pool.Run(r.bands, [&](int i) { runs[i].fetch_add(1); });
    for (int i = 0; i < r.bands; ++i) EXPECT_EQ(runs[i].load(), 1) << r.threads << " threads, band " << i;
  }
}

// Callers on several threads at once: each Run returns only when its own bands are done,
// and no band is lost or run twice.
TEST(BandPoolTest, CallersShareThePool) {
  BandPool pool(2);
  constexpr int kCallers = 4, kRuns = 200, kBands = 3;
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&] {
      for (int k = 0; k < kRuns; ++k) {
        std::atomic<int> mask{0};
        pool.Run(kBands, [&](int i) { mask.fetch_or(1 << i); });
        if (mask.load() != (1 << kBands) - 1) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Rows: the bands tile [0, rows) in order without gaps, as many as the pool and the size
// allow.
TEST(BandPoolTest, RowsTileThePicture) {
  BandPool pool(3);
  struct row {
    BandPool* pool;
    int rows;
    int64_t rowPixels;
    int bands;
  };
  const int64_t big = BandPool::kMinBandPixels;
  for (const row& r : {row{&pool, 1080, 1920, 4}, row{&pool, 3, big, 3}, row{&pool, 100, big / 100, 1},
                       row{nullptr, 1080, 1920, 1}, row{&pool, 0, 1920, 0}, row{&pool, 2, 4 * big, 2}}) {
    Mutex mu;
    std::vector<std::pair<int, int>> seen;
    BandPool::Rows(r.pool, r.rows, r.rowPixels, [&](int y0, int y1) {
      std::lock_guard lock(mu);
      seen.emplace_back(y0, y1);
    });
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(int(seen.size()), r.bands) << r.rows << " rows of " << r.rowPixels;
    int at = 0;
    for (auto [y0, y1] : seen) {
      EXPECT_EQ(y0, at);
      EXPECT_GT(y1, y0);
      at = y1;
    }
    EXPECT_EQ(at, r.bands ? r.rows : 0);
  }
}

TEST(CondVarTest, WaitsEndOnNotifyOrDeadline) {
  Mutex mu;
  CondVar cv;
  bool ready = false;
  std::unique_lock lock(mu);
  // Nobody notifies: the wait ends at its deadline, with the predicate still false.
  const auto start = CondVar::clock::now();
  EXPECT_FALSE(cv.wait_for(lock, 30ms, [&] { return ready; }));
  EXPECT_GE(CondVar::clock::now() - start, 30ms);
  EXPECT_TRUE(lock.owns_lock());

  std::thread t([&] {
    std::this_thread::sleep_for(10ms);
    {
      std::lock_guard g(mu);
      ready = true;
    }
    cv.notify_one();
  });
  EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return ready; }));
  lock.unlock();
  t.join();
}

}  // namespace
}  // namespace base
