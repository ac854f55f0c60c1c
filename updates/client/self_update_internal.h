// The internals of the launcher's own update and restart (engine.h), for the engine and
// its tests: the limits of its waits, the check of a new executable, the remembered backup
// and the platform halves.
//
// Side files beside the running executable "<exe>":
//   "<exe>.old"         the previous executable, the backup the commit made; possibly
//                       "<exe>.old-<base36 time>" when an older copy was in the way
//   "<exe>.failed"      a new executable whose start failed and that was moved aside
//
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "updates/client/engine.h"

namespace updates::client {

// The environment variable through which Restart tells the new process whom to wait for:
// the decimal process id of the launcher that started it.
inline constexpr const char* kParentPidVar = "VEXSYNC_PARENT_PID";
// Appended to the executable's path for a new executable whose start failed.
inline constexpr const char* kFailedSuffix = ".failed";

// The waits of the self-update.
struct SelfUpdateLimits {
  base::Duration parentWait = std::chrono::seconds(15);        // WaitParent()
  base::Duration cleanupWindow = std::chrono::seconds(5);      // CleanupOld keeps trying this long
  base::Duration cleanupPause = std::chrono::milliseconds(250);  // between its rounds
};

// The limits in force: the defaults above unless a test shortened them.
SelfUpdateLimits selfUpdateLimits();

// Shortens the limits for the life of a test, then puts the old ones back.
class ScopedSelfUpdateLimitsForTesting {
 public:
  explicit ScopedSelfUpdateLimitsForTesting(const SelfUpdateLimits& limits);
  ~ScopedSelfUpdateLimitsForTesting();
  ScopedSelfUpdateLimitsForTesting(const ScopedSelfUpdateLimitsForTesting&) = delete;
  ScopedSelfUpdateLimitsForTesting& operator=(const ScopedSelfUpdateLimitsForTesting&) = delete;

 private:
  SelfUpdateLimits old_;
};

// Checks that path is a Windows executable for this build's processor (machine 0x14c for
// the 32-bit product, 0x8664 for a 64-bit build, 0xaa64 for arm64): no error, or the reason.
//   - "new launcher is not a Windows executable: <why>" when the PE headers cannot be read
//     (missing file, no "MZ" mark, no PE signature, truncated headers);
//   - ErrWrongArch "new launcher is for machine 0x<hex>, this is <arch>" for another
//     processor (arch "386", "amd64" or "arm64");
//   - "new launcher is not an executable image" for a DLL or an image without the
//     executable flag.
// The file is opened for reading only and closed on every way out. validateHook holds it in
// the product.
[[nodiscard]] base::Error validateExe(const std::string& path);

// The running build's processor as validateExe names it ("386", "amd64", "arm64"), and its
// PE machine value; empty and 0 on another processor (no machine check then).
std::string_view runningArch();
uint16_t runningMachine();

// Remembers where the commit put the previous executable exe (SelfUpdateOptions calls it
// when the entry was replaced); Restart restores that file when it exists. Thread-safe.
void rememberEntryBackup(const std::string& exe, const std::string& backup);
// The backup remembered for exe, or empty.
std::string rememberedEntryBackup(const std::string& exe);

// ---------------------------------------------------------------------------------------
// For the platform halves (self_update_win.cpp / self_update_posix.cpp).
namespace selfupdate_internal {
// This process's id.
uint64_t ownPid();
// This process's environment as "NAME=value" entries.
std::vector<std::string> environmentEntries();
// The value of the variable name (absent when unset); the variable is removed.
std::optional<std::string> takeEnv(const char* name);
// Waits until process pid ends or timeout passes; returns at once when it cannot be opened.
void waitForProcess(uint64_t pid, base::Duration timeout);
// The current folder, or empty.
std::string currentDir();
}  // namespace selfupdate_internal

}  // namespace updates::client
