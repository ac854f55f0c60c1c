// Clocks and timers.
//
// Steady time measures ages, speeds and time-outs; wall time is for display, files and
// RFC 3339. Code that needs time takes a Clock (or Timers) so that tests can substitute
// the fake of testing/fake_clock.h; production code uses RealTimers().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace base {

using Duration = std::chrono::nanoseconds;
using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;
using std::chrono_literals::operator""min;
using std::chrono_literals::operator""h;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SteadyTime Now() const = 0;
  virtual WallTime WallNow() const = 0;
};

// "Run this after d". Callbacks run on a thread of the service (the real service has one
// background thread; the fake runs them inside Advance). They must not block for long.
class Timers : public Clock {
 public:
  using Id = uint64_t;
  // Schedules fn to run once, d from now (at once when d <= 0, still on the service's
  // thread). Never returns 0.
  virtual Id After(Duration d, std::function<void()> fn) = 0;
  // Cancels a timer that has not started. Returns false when it already ran or is running.
  virtual bool Cancel(Id id) = 0;
};

// The system clocks and the process-wide timer thread. Safe from any thread.
Timers& RealTimers();

// The current wall time from the system clock.
WallTime WallNowReal();

}  // namespace base
