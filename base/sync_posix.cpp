/*
 * Forwards the mutex and the condition variable to their std counterparts, lending the held
 * std::mutex to each wait.
 */
#include "base/sync.h"

namespace base {

void Mutex::lock() { mu_.lock(); }
bool Mutex::try_lock() { return mu_.try_lock(); }
void Mutex::unlock() { mu_.unlock(); }

void CondVar::notify_one() noexcept { cv_.notify_one(); }
void CondVar::notify_all() noexcept { cv_.notify_all(); }

void CondVar::wait(std::unique_lock<Mutex>& lock) {
  // Adopted, as the caller already holds it; release() below keeps inner's destructor from
  // unlocking it.
  std::unique_lock inner(lock.mutex()->mu_, std::adopt_lock);
  cv_.wait(inner);
  inner.release();
}

bool CondVar::wait_until(std::unique_lock<Mutex>& lock, clock::time_point deadline) {
  std::unique_lock inner(lock.mutex()->mu_, std::adopt_lock);
  const bool early = cv_.wait_until(inner, deadline) == std::cv_status::no_timeout;
  inner.release();
  return early || clock::now() < deadline;
}

}  // namespace base
