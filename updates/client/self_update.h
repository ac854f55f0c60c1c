// The launcher's own update and restart.
//
// The launcher updates itself with the same engine that updates the game client, on the
// channel "launcher", whose release lives in the launcher's own folder and names the
// launcher executable as its entry file. The running executable is moved aside to
// "<exe>.old" by the commit and the new one takes its name (Windows allows renaming a
// running image). The launcher then restarts into the new file; the new process waits for
// the old one and removes the old copies.
//
//   // at start-up, before anything else runs
//   updates::client::WaitParent();   // validateHook checks new launchers from the start
//   ... on a task of its own: updates::client::CleanupOld(); ...
//
//   // on a task, at start and on request
//   bool replaced = BASE_TRY(client::SelfUpdateOptions(ctx, baseURL, key, "1.4.0", opts));
//   ... later, on the window's thread, when nothing else runs:
//   if (replaced) if (base::Error e = client::Restart(args); !e) ... end this process ...
//
// Side files beside the running executable "<exe>":
//   "<exe>.old"         the previous executable, the backup the commit made; possibly
//                       "<exe>.old-<base36 time>" when an older copy was in the way
//   "<exe>.failed"      a new executable whose start failed and that was moved aside
//
// Threads: SelfUpdateOptions runs on any task (one at a time per folder: the update lock
// refuses a second one with ErrBusy); Restart on any thread, typically the window's;
// CleanupOld on a task of its own; WaitParent first thing in the process.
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
#include "updates/client/options.h"

namespace updates::client {

// The launcher's own update channel, and its state folder's name.
inline constexpr const char* kLauncherChannel = "launcher";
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

// Installs a newer launcher release beside the running executable (exePathHook).
// opts (defaults when absent) is copied; Channel becomes "launcher" (the server folder is
// ChannelDir, else "launcher"). The check reports no progress; OnProgress receives the
// reports of the apply. Returns whether the running executable's file was replaced, so that
// a restart is due:
//   - false without comparing any file when the release is not newer than currentVersion;
//   - false when the folder already matches, or only other files changed;
//   - true when the manifest's entry file was installed over the running executable.
// Failures: ErrDisk "locating the running launcher: ..." when the executable cannot be
// found; the check's and the apply's failures unchanged (a staged executable refused by
// validateHook fails with ErrMismatch wrapping the reason, e.g. ErrWrongArch).
// When the executable was replaced, the backup the commit made of it is remembered for
// Restart.
[[nodiscard]] base::Result<bool> SelfUpdateOptions(const base::Context& ctx, std::string_view baseURL,
                                                   std::span<const uint8_t> pub, std::string_view currentVersion,
                                                   const std::optional<Options>& opts = std::nullopt);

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

// Starts the running executable's file (exePathHook: by now the new launcher) with args as
// its arguments, this process's current folder and environment (every VEXSYNC_PARENT_PID
// entry, in any letter case, replaced by one holding this process's id), in a process group
// of its own, through spawnHook. Success once the process has started: the caller then ends
// itself.
// When the start fails and a backup of the previous launcher exists (the one
// SelfUpdateOptions remembered, else "<exe>.old"), the previous launcher is put back: the
// new file becomes "<exe>.failed" (replacing an older one) and the backup takes the
// executable's name, so that the next start runs the previous version. Failures, all
// wrapping ErrDisk:
//   "starting the new launcher: <why>"                          no backup; nothing moved
//   "starting the new launcher: <why> (previous launcher restored)"
//   "starting the new launcher: <why>; restoring the old one failed: <why>"
// A failure of exePathHook is returned unchanged.
[[nodiscard]] base::Error Restart(const std::vector<std::string>& args);

// Remembers where the commit put the previous executable exe (SelfUpdateOptions calls it
// when the entry was replaced); Restart restores that file when it exists. Thread-safe.
void rememberEntryBackup(const std::string& exe, const std::string& backup);
// The backup remembered for exe, or empty.
std::string rememberedEntryBackup(const std::string& exe);

// Waits for the launcher that restarted this one: reads VEXSYNC_PARENT_PID and removes it
// from this process's environment (programs started later must not inherit it). When it is
// a decimal number above 0 and not this process's id, waits until that process ends or
// timeout passes (whole milliseconds); returns at once when the process cannot be opened
// (already gone). Reports nothing.
void WaitParent(base::Duration timeout);
// The same with selfUpdateLimits().parentWait (15 s).
void WaitParent();

// Removes the copies an earlier update left beside the running executable: every file
// named by the executable's path followed by ".old" and anything further (the name is
// matched literally), retrying the round after cleanupPause while a removal fails for
// another reason than the file being gone, for at most cleanupWindow; then "<exe>.failed",
// ignoring a failure. While the launcher folder holds an unfinished commit journal the
// ".old" copies are left alone: the next lock of the folder may need them to roll back. Does nothing when the executable cannot be found. Reports nothing;
// blocks its caller for at most about cleanupWindow.
void CleanupOld();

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
