// A bounded pool of workers over n items, for the engine's hashing, copying, downloading
// and flushing.
//
//   base::Error e = base::ParallelFor(ctx, files.size(), 4,
//       [&](const base::Context& item, size_t i, size_t worker) -> base::Error {
//         return hashOne(item, files[i], buffers[worker]);
//       });
//
// Items are handed out in index order to at most `workers` threads (the calling thread is
// one of them). The first item that fails cancels the context the others see, no item
// starts after it, and its error is returned. Every thread has ended, on every way out
// (an exception from an item included: it is rethrown on the calling thread once all have
// ended), before ParallelFor returns, so items may use the caller's locals freely.
#pragma once

#include <cstddef>
#include <functional>

#include "base/context.h"
#include "base/error.h"

namespace base {

// One item's work. item is a child of the caller's context that ends when the caller's does
// or when an item fails; worker (below min(workers, n)) names the thread, so that the caller
// can give each thread a buffer of its own.
using ParallelItem = std::function<Error(const Context& item, size_t index, size_t worker)>;

// Runs fn for the indexes 0..n-1 on at most max(workers, 1) threads. Returns the first
// failure an item returned; else ctx's error when ctx has ended (the items not yet started
// then never start); else none. n == 0 runs nothing and starts no thread.
[[nodiscard]] Error ParallelFor(const Context& ctx, size_t n, size_t workers, const ParallelItem& fn);

}  // namespace base
