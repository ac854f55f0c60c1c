// The engine's four replaceable operations.
//
// The engine reaches the running executable, the process start, the retry pause and the
// check of a staged launcher executable only through these slots. Each holds the product's
// own operation (validateHook: validateExe, so only a Windows executable for this build's
// processor replaces the launcher). Only tests replace them, in their set-up, through
// ScopedHook, and put them back; the product never does.
//
//   ScopedHook pause(backoffHook, [](const base::Context&, int) { return base::Error(); });
//   ScopedHook anyExe(validateHook, ValidateFunc(acceptAnyExe));   // a stand-in that is no PE file
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"

namespace updates::client {

// A prepared child process.
struct SpawnRequest {
  // The executable's path (UTF-8, native separators).
  std::string executable;
  // The arguments after the program's name; on Windows they are quoted into one command
  // line the way the C runtime splits it again.
  std::vector<std::string> arguments;
  // "NAME=value" entries, the child's whole environment; absent means this process's.
  std::optional<std::vector<std::string>> environment;
  // The child's current folder; empty means this process's.
  std::string workingDir;
  // Starts the child in a process group of its own, so a console signal to this one does
  // not reach it (Windows: CREATE_NEW_PROCESS_GROUP; POSIX: setpgid).
  bool newProcessGroup = false;
};

// Checks a staged launcher executable: no error, or the reason it is refused.
using ValidateFunc = std::function<base::Error(const std::string& path)>;
// Pauses before retry number i (from 0); returns ctx's error when ctx ends the pause.
using BackoffFunc = std::function<base::Error(const base::Context& ctx, int i)>;
// The path of the running executable.
using ExePathFunc = std::function<base::Result<std::string>()>;
// Starts a child and lets go of it without waiting.
using SpawnFunc = std::function<base::Error(const SpawnRequest& req)>;

extern ValidateFunc validateHook;
extern BackoffFunc backoffHook;
extern ExePathFunc exePathHook;
extern SpawnFunc spawnHook;

// 500 ms x 2^i: 500 ms, 1 s, 2 s, ... (i below 0 counts as 0; capped at 2^20).
base::Duration backoffDelay(int i);

// The defaults the slots start with (validateHook's, validateExe, is in self_update.h).
// Accepts every file: for tests whose stand-in launcher is no Windows executable.
base::Error acceptAnyExe(const std::string& path);
// Waits backoffDelay(i) on ctx (an interruptible pause; timers null means the real ones).
base::Error defaultBackoff(const base::Context& ctx, int i, base::Timers* timers = nullptr);
// GetModuleFileNameW / readlink("/proc/self/exe"), then with links resolved; when the
// resolution fails, the unresolved path. An error only when the path itself cannot be had.
base::Result<std::string> defaultExePath();
// CreateProcessW / posix_spawn. The child inherits no handles beyond the standard ones;
// the handles to it are closed at once (on POSIX the child is not reaped: the caller is
// about to exit).
base::Error defaultSpawn(const SpawnRequest& req);


// Replaces a slot for the life of a test, then puts the old value back.
template <class F>
class ScopedHook {
 public:
  ScopedHook(F& slot, F value) : slot_(slot), old_(std::move(slot)) { slot_ = std::move(value); }
  ~ScopedHook() { slot_ = std::move(old_); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;

 private:
  F& slot_;
  F old_;
};

}  // namespace updates::client
