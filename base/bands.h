// A fixed pool of threads that runs the bands of a piece of work side by side: rows of a
// frame, strips of a picture. Started once, it spares each piece the start of a thread
// (milliseconds under Wine) and wakes its threads through base::CondVar.
//
//   base::BandPool pool(3);                       // three threads besides the callers
//   pool.Run(4, [&](int i) { blendRows(i * h / 4, (i + 1) * h / 4); });
//
// Run returns when every band has finished; the calling thread runs bands too, so a pool of
// no threads runs them all on the caller. Several threads may call Run at once: their bands
// share the pool's threads, and each caller works only on its own. Bands must not throw.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "base/sync.h"

namespace base {

class BandPool {
 public:
  explicit BandPool(int threads);
  // Waits for the bands handed to it, then stops its threads.
  ~BandPool();
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  int Threads() const { return static_cast<int>(threads_.size()); }
  void Run(int n, const std::function<void(int)>& band);
  // Rows [0, rows) of a picture cut into bands of whole rows, at most one per thread and
  // the caller, each of at least minBand pixels (below that the work costs less than waking
  // a thread), fn(y0, y1) on each. A null pool or a small picture: fn(0, rows) on the caller.
  static void Rows(BandPool* pool, int rows, int64_t rowPixels, const std::function<void(int y0, int y1)>& fn,
                   int64_t minBand = kMinBandPixels);
  // A band's least pixels for a blend or a scan of every pixel.
  static constexpr int64_t kMinBandPixels = 64 * 1024;

 private:
  struct batch;
  void loop();
  // Takes the next band of b, or -1 when all of them are taken; under mu_.
  static int take(batch& b);
  void finish(batch& b);

  Mutex mu_;
  CondVar work_, done_;
  std::vector<batch*> open_;  // batches with bands still to take
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace base
