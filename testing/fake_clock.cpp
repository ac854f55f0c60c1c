#include "testing/fake_clock.h"

namespace testing_support {

FakeClock::FakeClock()
    : now_(base::SteadyTime(std::chrono::hours(1000))),
      // Wall time starts at 2026-01-02T03:04:05Z and moves with steady time.
      wall_offset_(std::chrono::seconds(1767323045) - now_.time_since_epoch()) {}

base::SteadyTime FakeClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

base::WallTime FakeClock::WallNow() const {
  std::lock_guard lock(mu_);
  return base::WallTime(std::chrono::duration_cast<std::chrono::nanoseconds>(now_.time_since_epoch() + wall_offset_));
}

FakeClock::Id FakeClock::After(base::Duration d, std::function<void()> fn) {
  std::lock_guard lock(mu_);
  Id id = ++next_id_;
  queue_.emplace(Key{now_ + std::max(d, base::Duration::zero()), id}, std::move(fn));
  return id;
}

bool FakeClock::Cancel(Id id) {
  std::lock_guard lock(mu_);
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->first.id == id) {
      queue_.erase(it);
      return true;
    }
  }
  return false;
}

void FakeClock::Advance(base::Duration d) {
  std::unique_lock lock(mu_);
  base::SteadyTime end = now_ + d;
  while (!queue_.empty() && queue_.begin()->first.when <= end) {
    auto it = queue_.begin();
    if (it->first.when > now_) now_ = it->first.when;
    std::function<void()> fn = std::move(it->second);
    queue_.erase(it);
    lock.unlock();
    fn();
    lock.lock();
  }
  if (end > now_) now_ = end;
}

void FakeClock::SetNow(base::SteadyTime t) {
  std::lock_guard lock(mu_);
  now_ = t;
}

void FakeClock::SetWallNow(base::WallTime t) {
  std::lock_guard lock(mu_);
  wall_offset_ = t.time_since_epoch() - now_.time_since_epoch();
}

size_t FakeClock::Pending() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

}  // namespace testing_support
