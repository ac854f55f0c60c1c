/*
 * Hands out numbered bands from batches that live on their callers' stacks. Run queues its batch
 * in open_, takes bands alongside the pool's threads, then waits until left is 0. The counters of
 * a queued batch and open_ change only under mu_, which is released while a band runs.
 */
#include "base/bands.h"

#include <algorithm>

namespace base {

struct BandPool::batch {
  const std::function<void(int)>* band = nullptr;
  int n = 0, next = 0, left = 0;  // bands; the next one to take; those not yet finished
};

BandPool::BandPool(int threads) {
  threads_.reserve(std::max(threads, 0));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

BandPool::~BandPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

int BandPool::take(batch& b) { return b.next < b.n ? b.next++ : -1; }

void BandPool::finish(batch& b) {
  // Callers share done_, so all are woken and each tests its own batch.
  if (--b.left == 0) done_.notify_all();
}

void BandPool::Run(int n, const std::function<void(int)>& band) {
  if (n <= 0) return;
  if (n == 1 || threads_.empty()) {
    for (int i = 0; i < n; ++i) band(i);
    return;
  }
  batch b{&band, n, 0, n};
  std::unique_lock lock(mu_);
  open_.push_back(&b);
  lock.unlock();
  if (n - 1 >= Threads()) {
    work_.notify_all();
  } else {
    for (int i = 1; i < n; ++i) work_.notify_one();
  }
  lock.lock();
  for (int i = take(b); i >= 0; i = take(b)) {
    lock.unlock();
    band(i);
    lock.lock();
    finish(b);
  }
  std::erase(open_, &b);
  // Pool threads may still be running bands of b, which must stay alive until their last finish.
  done_.wait(lock, [&] { return b.left == 0; });
}

void BandPool::Rows(BandPool* pool, int rows, int64_t rowPixels, const std::function<void(int y0, int y1)>& fn,
                    int64_t minBand) {
  if (rows <= 0) return;
  const int64_t most = pool ? pool->Threads() + 1 : 1;
  // With three threads, 1080 rows of 1920 pixels give 2073600 / 65536 = 31, clamped to 4.
  const int n = static_cast<int>(std::clamp<int64_t>(int64_t{rows} * std::max<int64_t>(rowPixels, 1) / std::max<int64_t>(minBand, 1),
                                                     1, std::min<int64_t>(most, rows)));
  if (n == 1) {
    fn(0, rows);
    return;
  }
  // Ten rows in 4 bands split at 0, 2, 5, 7 and 10; each band starts where the previous ended.
  pool->Run(n, [&](int i) { fn(static_cast<int>(int64_t{rows} * i / n), static_cast<int>(int64_t{rows} * (i + 1) / n)); });
}

void BandPool::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !open_.empty(); });
    if (open_.empty()) return;  // stopping, and nothing left to take
    batch& b = *open_.front();
    const int i = take(b);
    if (b.next >= b.n) std::erase(open_, &b);
    if (i < 0) continue;
    lock.unlock();
    (*b.band)(i);
    lock.lock();
    finish(b);
  }
}

}  // namespace base
