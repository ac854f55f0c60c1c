// The start of the launcher's process, from its arguments to the window's run function.
//
//   int wmain(int argc, wchar_t** argv) {
//     win32::HardenDllSearch();                       // first, before any other code of ours
//     return app::startProcess(utf8 argv, app::launcherExe(), app::Run, app::RunGameHelper);
//   }
//
// startProcess runs on the process's first thread, which later runs the window. It is
// portable so that its choices are tested natively; only the run function is the window's.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "launcher/adapters/updates.h"
#include "launcher/app/core/flags.h"

namespace app {

// The exit status after a failed run, or a start that cannot go on.
inline constexpr int kExitRunFailed = 1;

// The update channel of the run: none in the self-test (it brings its own), the fake
// updater (and no self-updater) with fakeUpdate, else the adapters over the update engine
// for opts.Config (none of them when its public key does not parse).
void chooseUpdates(RunOptions& opts, bool fakeUpdate);

// The process's start, in order: runs hook (by default the wait for a launcher that
// restarted this one); reads the built-in configuration and key; sets the translations'
// brand from a non-blank configured brand; in the elevated helper mode ("-game-helper"
// first) hands the arguments after it and the configuration to helper and ends with its
// status (kExitBadFlag without one); reads the translation tables (a broken table ends the
// start with kExitRunFailed and its error on standard error); the self-update marker and
// the flags (usage on standard error, kExitBadFlag or kExitHelp); the executable-name
// modes; the logger's hold (base::Logger::Hold: lines wait for the log file the run opens);
// the update channel (chooseUpdates); then run. Returns the process's exit status:
// kExitRunFailed when run fails, else 0. argv includes the program's path; exePath is the
// running executable's path (empty when unknown).
using RunFunc = std::function<base::Error(RunOptions)>;
using HelperFunc = std::function<uint32_t(std::span<const std::string> args, const Config& cfg)>;
using StartHook = std::function<void()>;
int startProcess(std::span<const std::string> argv, std::string_view exePath, const RunFunc& run,
                 const HelperFunc& helper = nullptr, const StartHook& hook = waitForParentLauncher);

}  // namespace app
