// Runs a helper executable of a test and waits for it: the child processes that die in the
// middle of an operation for real, or that another process must see running.
//
//   int code = RunProcess(SiblingExecutable("apply_crash_child"), {url, folder, "entry:2"}).value();
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace testing_support {

// Starts exe with args (each passed as one argument; on Windows quoted for the C runtime)
// and waits for it to end; its exit code.
base::Result<int> RunProcess(const std::string& exe, const std::vector<std::string>& args);

// A started child that keeps running until Wait or the object's end (which kills it).
class ChildProcess {
 public:
  static base::Result<ChildProcess> Start(const std::string& exe, const std::vector<std::string>& args);
  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&& o) = delete;
  ~ChildProcess();
  // Waits for the child's end; its exit code.
  base::Result<int> Wait();
  void Kill();

 private:
  ChildProcess() = default;
  intptr_t handle_ = -1;  // a process HANDLE on Windows, a pid elsewhere
};

// The path of an executable built beside the running test executable ("name" without the
// ".exe" ending, added on Windows).
std::string SiblingExecutable(const std::string& name);

}  // namespace testing_support
