// The one way the program starts work on a thread of its own. No exception leaves such a
// thread: one that reaches the edge is logged as "PANIC in <name>: <what>" and the task
// ends there; the process goes on.
//
//   base::StartBackground("crash upload", [report] { send(report); });
//
// The thread is not joined: the task must own (or share) everything it uses, and it ends
// by itself or through a cancellation of its own.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace base {

// Starts task on a detached thread under RunGuarded(name, task).
void StartBackground(std::string name, std::function<void()> task);

// Runs task on the calling thread, catching whatever it throws and logging the panic line
// with name. The body of every thread StartBackground starts.
void RunGuarded(std::string_view name, const std::function<void()>& task);

// The text of a caught failure: an exception's what(), else "unknown exception".
std::string FailureText(std::exception_ptr e);

}  // namespace base
