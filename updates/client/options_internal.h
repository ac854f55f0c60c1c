// The engine's progress throttle, for the engine and its tests.
#pragma once

#include "base/clock.h"
#include "updates/client/options.h"

namespace updates::client {

// The progress throttle.
//
// Thins the reports of many worker tasks to one per 100 ms: a report passes when at least
// 100 ms (steady time of clock) have passed since the last report that passed, or when its
// Done is at least its Total (so a finished file or step is always shown); the first report
// always passes. A passing report is handed to fn while the throttle's lock is held, so
// reports reach fn one at a time and never overlap. Reports that do not pass are dropped,
// not deferred. Without fn the result drops everything.
//
// The returned function may be called from any thread and copied freely (copies share one
// throttle). clock must outlive it; null means the system clock.
inline constexpr base::Duration kProgressInterval = std::chrono::milliseconds(100);
ProgressFunc throttleProgress(ProgressFunc fn, const base::Clock* clock = nullptr);

}  // namespace updates::client
