/*
 * Methods change shared state under mu_ and carry closures and wake functions out to locals,
 * because calling back into this non-recursive mutex would deadlock.
 */
#include "launcher/app/window/closure_queue.h"

#include <utility>

namespace app {

void closureQueue::Post(Closure fn) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    if (closed_) {
      // fn dies below, outside the lock: its destructor may Post again.
    } else {
      queue_.push_back(std::move(fn));
      // Copied, since Close may empty wake_ before the call below.
      wake = wake_;
    }
  }
  if (wake) wake();
}

void closureQueue::Attach(std::function<void()> wake) {
  bool waiting = false;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    wake_ = wake;
    // Closures posted before Attach woke nobody; one wake suffices, as Drain takes them all.
    waiting = !queue_.empty();
  }
  if (waiting && wake) wake();
}

size_t closureQueue::Drain() {
  std::vector<Closure> taken;
  {
    std::lock_guard lock(mu_);
    taken.swap(queue_);
  }
  for (Closure& fn : taken) fn();
  return taken.size();
}

void closureQueue::Close() {
  // Declared outside the locked block, so destructors that Post find mu_ free.
  std::vector<Closure> dropped;
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    dropped.swap(queue_);
    wake.swap(wake_);
  }
}

}  // namespace app
