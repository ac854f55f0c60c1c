// Cancellation and deadlines for blocking work.
//
// A Context is a cheap, copyable handle. It is done when its cancel function is called,
// when its deadline passes, or when its parent is done; Err() then says why
// (ErrCanceled or ErrDeadlineExceeded, or the parent's reason). Safe from any thread.
//
//   auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), 5s);
//   auto reg = ctx.OnDone([&] { socket.Abort(); });   // a blocking call aborts promptly
//   BASE_TRY(ctx.Wait(500ms));                        // an interruptible pause
//   cancel();                                         // always call it: it frees the timer
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "base/error.h"

namespace base {

// "context canceled": the caller gave up.
extern const Error ErrCanceled;
// "context deadline exceeded": the time allowed ran out.
extern const Error ErrDeadlineExceeded;

class Context;
using CancelFunc = std::function<void()>;

namespace internal {
struct ContextState;
}

// Ends a callback registration when destroyed. After the destructor returns the callback
// never starts, and a callback that was already running on another thread has finished.
class [[nodiscard]] Registration {
 public:
  Registration() = default;
  Registration(Registration&& o) noexcept { *this = std::move(o); }
  Registration& operator=(Registration&& o) noexcept;
  ~Registration() { Release(); }
  void Release();

 private:
  friend class Context;
  Registration(std::shared_ptr<internal::ContextState> s, uint64_t id) : state_(std::move(s)), id_(id) {}
  std::shared_ptr<internal::ContextState> state_;
  uint64_t id_ = 0;
};

class Context {
 public:
  // Never done. The root of every other context.
  static Context Background();

  bool Done() const;
  // Null while not done; afterwards the reason, never changing again.
  Error Err() const;
  std::optional<SteadyTime> Deadline() const;

  // Sleeps d, or less when the context becomes done. Returns Err() when done, else null.
  // The pause is measured by timers (RealTimers() by default), so a fake clock drives it.
  Error Wait(Duration d, Timers* timers = nullptr) const;

  // Runs fn once when the context becomes done, on the thread that finishes it (at once on
  // this thread when already done). fn must be quick and must not block.
  Registration OnDone(std::function<void()> fn) const;

 private:
  friend std::pair<Context, CancelFunc> WithCancel(const Context&);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context&, SteadyTime, Timers*);
  explicit Context(std::shared_ptr<internal::ContextState> s) : state_(std::move(s)) {}
  std::shared_ptr<internal::ContextState> state_;
};

// A child that is done when cancel is called (ErrCanceled) or the parent is done.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// A child that is also done at the deadline (ErrDeadlineExceeded), measured on timers
// (RealTimers() when null). The deadline never lies beyond the parent's.
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline,
                                            Timers* timers = nullptr);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration d, Timers* timers = nullptr);

}  // namespace base
