// Child processes of tests: helpers that die in the middle of an operation for real, stand-in
// programs that another process must see running, waited for or killed.
//
//   int code = RunProcess(SiblingExecutable("apply_crash_test_helper"), {url, folder, "entry:2"}).value();
//
//   ChildProcess c;
//   ASSERT_THAT(c.Start(exe, {"sleep", "1000"}, {"MODE=x"}), IsOk());
//   ... c.pid(), c.Running() ...
//   c.Kill();            // also done when c goes out of scope
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace testing_support {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills a child that still runs, and waits for it.
  ~ChildProcess();

  // Starts exe with args (each one argument; on Windows quoted by the C runtime's rules) and
  // this process's environment, where each "NAME=value" of extraEnv replaces the variable of
  // that name (letter case ignored on Windows) or is added.
  base::Error Start(const std::string& exe, const std::vector<std::string>& args,
                    const std::vector<std::string>& extraEnv = {});
  uint64_t pid() const { return pid_; }
  // True while the started child has not ended (it is not reaped by asking).
  bool Running();
  // Waits for the child's end; its exit code (128 + the signal for a POSIX child killed by
  // one); -1 when nothing was started.
  int Wait();
  // Waits at most limit for the child's end: its exit code as Wait gives it, or none when it
  // still runs then (it is killed).
  std::optional<int> WaitFor(std::chrono::milliseconds limit);
  void Kill();

 private:
  uint64_t pid_ = 0;
#ifdef _WIN32
  intptr_t handle_ = 0;  // the process HANDLE
#endif
  std::optional<int> exit_;
};

// Runs exe with args and waits for it; its exit code.
base::Result<int> RunProcess(const std::string& exe, const std::vector<std::string>& args);

// The path of an executable built beside the running test executable ("name" without the
// ".exe" ending, added on Windows).
std::string SiblingExecutable(const std::string& name);

}  // namespace testing_support
