// The elevated game helper: the second copy of the launcher that the game start runs with
// administrator rights (hostServices::launchElevated) when the client must run elevated.
//
//   launcher.exe -game-helper "C:\Games\Q\bin32\quelmark.exe" 127.0.0.1 1237 en_us 4242
//   int wmain(...) { ... if (helper mode) return app::RunGameHelper(args, BuiltinConfig()); }
//
// It runs with administrator rights on a request from an unelevated process, from a folder
// the player can write, so it trusts nothing it is handed: the request must come from this
// launcher's own executable as its parent, name exactly this installation's client, and
// carry the configured server and language. It then opens the ticket the launcher has
// published (tovik::OpenByName), starts the client with those handles and ends. It shows no
// window and opens no log file; its two refusal lines go to standard error.
//
// Single-threaded; the process ends right after.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "launcher/app/core/config.h"

namespace app {

// The helper's exit status: the client's process id (below kHelperFailed), or kHelperFailed
// plus the low 16 bits of the system error that stopped it.
inline constexpr uint32_t kHelperFailed = 0xA0000000;
// The request is malformed: not five arguments, a port that is not a whole number, another
// executable name, a relative path; or a start refused without a system error.
inline constexpr uint32_t kHelperMalformed = kHelperFailed;
inline constexpr uint32_t kHelperRefused = kHelperFailed + 5;    // access denied
inline constexpr uint32_t kHelperNotFound = kHelperFailed + 2;   // no such executable or ticket
inline constexpr uint32_t kHelperElevation = kHelperFailed + 740;

// The status an error becomes: kHelperFailed plus the low 16 bits of the first system code
// in its chain, kHelperFailed when it holds none.
uint32_t helperStatus(const base::Error& err);

// The checks of the helper's environment; a null member takes the real check.
struct helperChecks {
  // pid is this process's parent and runs this launcher's executable.
  std::function<bool(DWORD pid)> parentIsLauncher;
  // This installation's client folder: the saved one of the settings in the configured
  // application-data folder, else beside the helper's executable; empty when none holds a
  // client.
  std::function<std::string(const Config& cfg)> helperClientRoot;
};

// The request's checks after its form: the parent, the executable's path against the
// client folder's (not whether the file is there), the server and language against the
// configuration, where no language passes whatever the configured one. Logs why it refuses.
struct helperRequest {
  std::string exe;
  std::string host;
  int port = 0;
  std::string locale;
  DWORD parent = 0;
};
bool helperAllowed(const helperRequest& req, const Config& cfg, const helperChecks& checks);

// Serves one request: args are the five arguments after "-game-helper" (executable, host,
// port, locale or "-", the asking launcher's pid). Returns the exit status, in this order:
// kHelperMalformed for the request's form; kHelperRefused when helperAllowed refuses, before
// anything on the disk is looked at; kHelperNotFound when the executable is not a regular
// file (a link counts as what it points to); kHelperMalformed for values the client's
// command line refuses; then the status of opening the ticket and starting the client, or
// the client's process id.
uint32_t RunGameHelper(std::span<const std::string> args, const Config& cfg, const helperChecks& checks = {});

}  // namespace app
