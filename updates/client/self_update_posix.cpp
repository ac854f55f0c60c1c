/*
 * Supplies the POSIX process, environment and folder calls behind the launcher's restart. The
 * functions share no state but the process environment, which one copies whole and another removes
 * a variable from. Waiting prefers a process descriptor and falls back to polling.
 */
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/path.h"
#include "updates/client/self_update_internal.h"

extern char** environ;

namespace updates::client::selfupdate_internal {

uint64_t ownPid() { return static_cast<uint64_t>(::getpid()); }

std::vector<std::string> environmentEntries() {
  std::vector<std::string> out;
  // environ itself can be null, for example after clearenv().
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::optional<std::string> takeEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  // Copied before unsetenv, which may invalidate the pointer from getenv.
  std::string out(v);
  ::unsetenv(name);
  return out;
}

void waitForProcess(uint64_t pid, base::Duration timeout) {
  // A larger id could turn negative in pid_t, and kill would then address a process group.
  if (pid > static_cast<uint64_t>(INT32_MAX)) return;
  const pid_t p = static_cast<pid_t>(pid);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
#ifdef SYS_pidfd_open
  // A process descriptor becomes readable when the process ends, also when it is not our
  // child; it needs Linux 5.3.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, p, 0));
  if (fd >= 0) {
    for (;;) {
      // Recomputed each round, so an interrupted poll does not extend the deadline; a negative
      // remainder becomes 0, since poll would wait forever on it.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd pfd{.fd = fd, .events = POLLIN, .revents = 0};
      int rc = ::poll(&pfd, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX)));
      if (rc < 0 && errno == EINTR) continue;
      break;
    }
    ::close(fd);
    return;
  }
  // Other failures, such as ENOSYS, fall through to polling.
  if (errno == ESRCH) return;
#endif
  // Older kernels: look again every 20 ms.
  while (::kill(p, 0) == 0 || errno == EPERM) {
    // EPERM also means the process exists.
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string currentDir() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? std::string() : base::Utf8Path(p);
}

}  // namespace updates::client::selfupdate_internal
