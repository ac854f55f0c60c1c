// The launcher's own executable path and the application-data folder.
//
//   std::string exe = app::launcherExe();              // "C:\Games\Velmora\launcher.exe"
//   base::Result<std::string> dir = app::AppDataDir("Velmora");
//
// Paths are UTF-8 text in the platform's native form. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/path.h"

namespace app {

// The full path of the running executable with symbolic links resolved; the unresolved
// path when resolving fails; empty when the path is unknown.
std::string launcherExe();

// The folder "APPDATA" names, or when that variable is empty the user's configuration
// folder as the system reports it (its error when there is none), joined with name.
base::Result<std::string> AppDataDir(std::string_view name);

namespace internal {
// The environment variable as UTF-8; empty when unset. Platform half.
std::string Getenv(const char* name);
// The user's configuration folder when APPDATA is empty. Platform half.
base::Result<std::string> UserConfigDir();
}  // namespace internal

}  // namespace app
