#include "base/clock.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace base {
namespace {

class RealTimerService final : public Timers {
 public:
  RealTimerService() = default;

  SteadyTime Now() const override { return std::chrono::steady_clock::now(); }
  WallTime WallNow() const override { return WallNowReal(); }

  Id After(Duration d, std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    Id id = ++next_id_;
    queue_.emplace(Key{Now() + d, id}, std::move(fn));
    cv_.notify_all();
    return id;
  }

  bool Cancel(Id id) override {
    std::lock_guard lock(mu_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->first.id == id) {
        queue_.erase(it);
        return true;
      }
    }
    return false;
  }

 private:
  struct Key {
    SteadyTime when;
    Id id;
    bool operator<(const Key& o) const { return when != o.when ? when < o.when : id < o.id; }
  };

  [[noreturn]] void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      if (first->first.when > Now()) {
        // A copy: Cancel may erase the entry while this thread waits, and wait_until
        // reads its deadline again after every wake-up.
        SteadyTime when = first->first.when;
        cv_.wait_until(lock, when);
        continue;
      }
      std::function<void()> fn = std::move(first->second);
      queue_.erase(first);
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<Key, std::function<void()>> queue_;
  Id next_id_ = 0;
  std::thread thread_;
};

}  // namespace

Timers& RealTimers() {
  // Never destroyed: timers may be cancelled by static destructors of other units, and the
  // thread must not be joined during process exit.
  static RealTimerService* service = new RealTimerService();
  return *service;
}

WallTime WallNowReal() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace base
