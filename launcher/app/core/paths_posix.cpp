/*
 * Finds the program's path through /proc and supplies the environment lookup and XDG-style
 * configuration folder behind AppDataDir.
 */
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/path.h"
#include "launcher/app/core/paths.h"

namespace app {

std::string launcherExe() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // Fails when the running file was deleted, since the link then ends in " (deleted)"; the link's
  // own text is returned instead.
  std::filesystem::path resolved = std::filesystem::canonical(exe, ec);
  return base::Utf8Path(ec ? exe : resolved);
}

namespace internal {

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

base::Result<std::string> UserConfigDir() {
  std::string dir = Getenv("XDG_CONFIG_HOME");
  if (!dir.empty()) {
    // A relative value is an error and does not fall through to HOME.
    if (dir[0] != '/') return base::NewError("path in $XDG_CONFIG_HOME is relative");
    return dir;
  }
  dir = Getenv("HOME");
  if (dir.empty()) return base::NewError("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return dir + "/.config";
}

}  // namespace internal
}  // namespace app
