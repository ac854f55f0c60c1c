/*
 * Starts the engine's four slots on their default operations and turns a retry number into a pause
 * that the context can cut short.
 */
#include "updates/client/hooks_internal.h"

#include <algorithm>

#include "updates/client/self_update_internal.h"

namespace updates::client {

ValidateFunc validateHook = validateExe;
// Wrapped in a lambda because the default for timers is lost when the function is stored directly.
BackoffFunc backoffHook = [](const base::Context& ctx, int i) { return defaultBackoff(ctx, i); };
ExePathFunc exePathHook = defaultExePath;
SpawnFunc spawnHook = defaultSpawn;

base::Duration backoffDelay(int i) {
  // Keeps the shift defined for every int; 20 gives 524,288,000 ms, about six days.
  i = std::clamp(i, 0, 20);
  return std::chrono::milliseconds(500) * (int64_t{1} << i);
}

base::Error acceptAnyExe(const std::string&) { return {}; }

base::Error defaultBackoff(const base::Context& ctx, int i, base::Timers* timers) {
  return ctx.Wait(backoffDelay(i), timers);
}


}  // namespace updates::client
