/*
 * Turns the raw option fields into the values in effect, replacing unset or out-of-range ones with
 * defaults, and thins progress reports with a lock and the time of the last one passed on.
 */
#include "updates/client/options_internal.h"

#include <algorithm>
#include <mutex>

namespace updates::client {

int Options::workers() const {
  if (Workers < 1) return kDefaultWorkers;
  return std::min(Workers, kMaxWorkers);
}

const std::string& Options::channelDir() const { return ChannelDir.empty() ? Channel : ChannelDir; }

base::WallTime Options::now() const { return Now ? Now() : base::WallNowReal(); }

const std::string& Options::userAgent() const {
  // Never destroyed, so the returned reference stays valid even during static destruction at exit.
  static const std::string* fallback = new std::string(kDefaultUserAgent);
  return UserAgent.empty() ? *fallback : UserAgent;
}

base::Duration Options::idleTimeout() const {
  return IdleTimeout > base::Duration::zero() ? IdleTimeout : kDefaultIdleTimeout;
}

namespace {

class Throttle {
 public:
  Throttle(ProgressFunc fn, const base::Clock* clock) : fn_(std::move(fn)), clock_(clock) {}

  void Report(const Progress& p) {
    std::lock_guard lock(mu_);
    base::SteadyTime now = clock_ ? clock_->Now() : std::chrono::steady_clock::now();
    if (last_ && now - *last_ < kProgressInterval && p.Done < p.Total) return;
    last_ = now;
    // Still under the lock, so a callback that reports to the same throttle would deadlock.
    fn_(p);
  }

 private:
  std::mutex mu_;
  ProgressFunc fn_;
  const base::Clock* clock_;
  std::optional<base::SteadyTime> last_;
};

}  // namespace

ProgressFunc throttleProgress(ProgressFunc fn, const base::Clock* clock) {
  if (!fn) return [](const Progress&) {};
  // std::function needs a copyable target and a mutex cannot be copied, so the copies share one
  // Throttle.
  auto t = std::make_shared<Throttle>(std::move(fn), clock);
  return [t](const Progress& p) { t->Report(p); };
}

}  // namespace updates::client
