/*
 * Runs a task on a detached thread inside a catch-all, since an exception leaving a thread's
 * function would end the process through std::terminate.
 */
#include "base/background.h"

#include <thread>

#include "base/log.h"

namespace base {

std::string FailureText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown exception";
  }
}

void RunGuarded(std::string_view name, const std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    Log().Logf("PANIC in {}: {}", name, FailureText(std::current_exception()));
  }
}

void StartBackground(std::string name, std::function<void()> task) {
  // The closure owns name and task, so both outlive the caller's return.
  std::thread([name = std::move(name), task = std::move(task)] { RunGuarded(name, task); }).detach();
}

}  // namespace base
