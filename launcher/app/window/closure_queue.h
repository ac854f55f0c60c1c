// The queue through which background tasks hand work to the window's thread.
//
// A task calls Post with a closure; the closure is appended under the queue's lock and the
// window is woken (the window's wake posts WM_APP+1). On the window's thread, each WM_APP+1
// runs Drain, which takes the whole queue and runs it in Post order. Every Post wakes once;
// nothing is merged, and a wake that finds the queue empty does nothing.
//
//   auto q = std::make_shared<app::closureQueue>();
//   task holds q:    q->Post([] { ... runs on the window's thread ... });
//   window created:  q->Attach([hwnd] { PostMessageW(hwnd, WM_APP + 1, 0, 0); });
//   WM_APP+1:        q->Drain();
//   WM_DESTROY:      q->Close();   // later Posts drop their closures
//
// Tasks can outlive the window, so the queue is a shared object they hold, not a part of the
// window: a Post before Attach is kept (Attach wakes once when closures wait), and a Post
// after Close drops its closure at once instead of waiting for a drain that never comes.
//
// Threads: Post from any thread; Attach, Drain and Close on the window's
// thread. The lock is held only while the queue is appended to or swapped, never while a
// closure runs or is destroyed, nor while the wake function runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace app {

class closureQueue {
 public:
  using Closure = std::function<void()>;

  // Appends fn and wakes the window when it is attached. After Close, fn is destroyed
  // unrun (on the calling thread).
  void Post(Closure fn);

  // The window exists: wake() wakes it from now on. Wakes once at once when closures are
  // already waiting.
  void Attach(std::function<void()> wake);

  // Runs the closures queued when it starts, in Post order, and returns how many ran. A
  // closure that posts again lands in the next drain.
  size_t Drain();

  // The window is gone: drops what waits and every later Post.
  void Close();

 private:
  std::mutex mu_;  // guards queue_, wake_ and closed_
  std::vector<Closure> queue_;
  std::function<void()> wake_;
  bool closed_ = false;
};

}  // namespace app
