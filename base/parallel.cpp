/*
 * Each thread takes the next index from one shared counter until the indexes run out, an item
 * fails or the context ends. The calling thread works as worker 0. The others are joined before
 * first and thrown are read at the end, so those reads need no lock.
 */
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

Error ParallelFor(const Context& ctx, size_t n, size_t workers, const ParallelItem& fn) {
  if (n == 0) return ctx.Err();
  auto [items, cancel] = WithCancel(ctx);
  std::atomic<size_t> next{0};
  std::mutex mu;  // guards first and thrown
  Error first;
  std::exception_ptr thrown;

  // An exception that left a thread's function would end the program, so it is stored for the
  // calling thread.
  auto work = [&, items = items](size_t worker) noexcept {
    try {
      for (;;) {
        if (items.Done()) return;
        size_t i = next.fetch_add(1);
        if (i >= n) return;
        if (Error e = fn(items, i, worker)) {
          {
            std::lock_guard<std::mutex> g(mu);
            if (!first) first = e;
          }
          cancel();
          return;
        }
      }
    } catch (...) {
      {
        std::lock_guard<std::mutex> g(mu);
        if (!thrown) thrown = std::current_exception();
      }
      cancel();
    }
  };

  size_t count = std::min(std::max<size_t>(workers, 1), n);
  std::vector<std::thread> threads;
  threads.reserve(count - 1);
  {
    // Joins on every way out, also when starting a thread throws.
    struct joiner {
      std::vector<std::thread>& threads;
      CancelFunc& cancel;
      ~joiner() {
        for (std::thread& t : threads) t.join();
        cancel();
      }
    } joinAll{threads, cancel};
    try {
      for (size_t w = 1; w < count; ++w) threads.emplace_back(work, w);
    } catch (...) {
      cancel();
      throw;
    }
    work(0);
  }
  if (thrown) std::rethrow_exception(thrown);
  if (first) return first;
  // Asks ctx, not items: joinAll has cancelled items by now even after a full run.
  return ctx.Err();
}

}  // namespace base
