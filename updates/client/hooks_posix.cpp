/*
 * Finds the running executable through /proc and starts child processes with posix_spawn. Both
 * functions report failure through fsutil::LastError, which is given no error code, so errno must
 * hold the cause when it is called.
 */
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "updates/client/hooks_internal.h"
#include "updates/fsutil/fsutil.h"

extern char** environ;

namespace updates::client {

base::Result<std::string> defaultExePath() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return fsutil::LastError("readlink", "/proc/self/exe");
    // readlink cuts a long path short without an error, so a full buffer may mean a truncated one.
    // A 300-byte path fills 256 bytes, then fits on the second try with 512.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      break;
    }
    buf.resize(buf.size() * 2);
  }
  // The kernel's answer has links resolved already; realpath makes sure of the folders.
  if (char* real = ::realpath(buf.c_str(), nullptr)) {
    std::string out(real);
    std::free(real);
    return out;
  }
  return buf;
}

base::Error defaultSpawn(const SpawnRequest& req) {
  std::vector<std::string> argStore;
  argStore.push_back(req.executable);
  argStore.insert(argStore.end(), req.arguments.begin(), req.arguments.end());
  std::vector<char*> argv;
  // The pointers are taken only once argStore is complete, since a later insertion could move the
  // strings and leave them dangling.
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  std::vector<char*> envp;
  if (req.environment) {
    envStore = *req.environment;
    for (std::string& e : envStore) envp.push_back(e.data());
    // An environment that is present but empty yields just this terminator, so the child gets no
    // variables at all.
    envp.push_back(nullptr);
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (req.newProcessGroup) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  if (!req.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, req.workingDir.c_str());
  pid_t pid;
  int rc = posix_spawn(&pid, req.executable.c_str(), &actions, &attr, argv.data(),
                       req.environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn returns its error number instead of setting errno.
    errno = rc;
    return fsutil::LastError("start", req.executable);
  }
  return {};
}

}  // namespace updates::client
