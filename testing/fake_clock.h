// A fake clock and timer service for tests.
//
// Time moves only when the test says so, by one of two verbs:
//   Advance(d)  moves the clock forward by d and runs, in order of due time, every timer
//               that falls due on the way (each sees Now() at its own due time);
//   SetNow(t)   only moves the clock (steady time); nothing runs until the next Advance.
// Timers run on the thread that calls Advance. A timer that schedules another timer due
// within the same Advance runs in it too; a repeating timer therefore makes "advance a
// long way" loop: advance in steps instead.
#pragma once

#include <map>
#include <mutex>

#include "base/clock.h"

namespace testing_support {

class FakeClock final : public base::Timers {
 public:
  FakeClock();

  base::SteadyTime Now() const override;
  base::WallTime WallNow() const override;
  Id After(base::Duration d, std::function<void()> fn) override;
  bool Cancel(Id id) override;

  void Advance(base::Duration d);
  void SetNow(base::SteadyTime t);
  void SetWallNow(base::WallTime t);
  // Timers waiting to run.
  size_t Pending() const;

 private:
  struct Key {
    base::SteadyTime when;
    Id id;
    bool operator<(const Key& o) const { return when != o.when ? when < o.when : id < o.id; }
  };
  mutable std::mutex mu_;
  base::SteadyTime now_;
  base::Duration wall_offset_;
  std::map<Key, std::function<void()>> queue_;
  Id next_id_ = 0;
};

}  // namespace testing_support
