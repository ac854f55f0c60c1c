#include "base/context.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/sync.h"

namespace base {

const Error ErrCanceled = NewError("context canceled");
const Error ErrDeadlineExceeded = NewError("context deadline exceeded");

namespace internal {

struct ContextState {
  std::mutex mu;
  std::condition_variable cv;
  Error err;
  std::optional<SteadyTime> deadline;
  std::vector<std::pair<uint64_t, std::function<void()>>> callbacks;
  uint64_t next_id = 0;
  // The callback now running on the finishing thread (0 when none), so that a
  // Registration released from another thread can wait for it.
  uint64_t running = 0;
  std::thread::id running_thread;

  // What this context holds on to: its registration with the parent and its timer.
  Registration parent_reg;
  Timers* timers = nullptr;
  Timers::Id timer = 0;

  void Finish(const Error& why) {
    std::vector<std::pair<uint64_t, std::function<void()>>> run;
    {
      std::lock_guard lock(mu);
      if (err) return;
      err = why;
      run.swap(callbacks);
      cv.notify_all();
    }
    for (auto& [id, fn] : run) {
      {
        std::lock_guard lock(mu);
        running = id;
        running_thread = std::this_thread::get_id();
      }
      fn();
      {
        std::lock_guard lock(mu);
        running = 0;
        cv.notify_all();
      }
    }
    Detach();
  }

  // Lets go of the parent and the timer; called once the context is done or canceled.
  void Detach() {
    Timers* t;
    Timers::Id id;
    Registration reg;
    {
      std::lock_guard lock(mu);
      t = timers;
      id = timer;
      timer = 0;
      reg = std::move(parent_reg);
    }
    if (t && id) t->Cancel(id);
    reg.Release();
  }
};

}  // namespace internal

using internal::ContextState;

Registration& Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    Release();
    state_ = std::move(o.state_);
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

void Registration::Release() {
  if (!state_) return;
  std::shared_ptr<ContextState> s = std::move(state_);
  std::unique_lock lock(s->mu);
  auto& cbs = s->callbacks;
  auto it = std::find_if(cbs.begin(), cbs.end(), [&](auto& p) { return p.first == id_; });
  if (it != cbs.end()) {
    std::function<void()> fn = std::move(it->second);
    cbs.erase(it);
    lock.unlock();  // fn is destroyed outside the lock: it may own registrations itself
    return;
  }
  if (s->running_thread != std::this_thread::get_id())
    s->cv.wait(lock, [&] { return s->running != id_; });
}

Context Context::Background() {
  static const Context* bg = new Context(std::make_shared<ContextState>());
  return *bg;
}

bool Context::Done() const {
  std::lock_guard lock(state_->mu);
  return static_cast<bool>(state_->err);
}

Error Context::Err() const {
  std::lock_guard lock(state_->mu);
  return state_->err;
}

std::optional<SteadyTime> Context::Deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

Error Context::Wait(Duration d, Timers* timers) const {
  if (d <= Duration::zero()) return Err();
  // The waker's lock and condition variable are base's: the standard ones of the Windows
  // builds make kernel objects for every wait and sleep on them, which costs a round trip of
  // the Wine server each. A periodic task (the window's frame clock) waits here 30 times a
  // second.
  struct Waker {
    Mutex mu;
    CondVar cv;
    bool fired = false;
  };
  auto waker = std::make_shared<Waker>();
  auto wake = [waker] {
    {
      std::lock_guard lock(waker->mu);
      waker->fired = true;
    }
    waker->cv.notify_all();
  };
  Registration reg = OnDone(wake);
  if (!timers || timers == &RealTimers()) {
    // Real time needs no timer task: the wait itself ends at the deadline.
    const SteadyTime deadline = std::chrono::steady_clock::now() + d;
    std::unique_lock lock(waker->mu);
    waker->cv.wait_until(lock, deadline, [&] { return waker->fired; });
    return Err();
  }
  Timers::Id id = timers->After(d, wake);
  {
    std::unique_lock lock(waker->mu);
    waker->cv.wait(lock, [&] { return waker->fired; });
  }
  timers->Cancel(id);
  return Err();
}

Registration Context::OnDone(std::function<void()> fn) const {
  std::unique_lock lock(state_->mu);
  if (state_->err) {
    lock.unlock();
    fn();
    return Registration();
  }
  uint64_t id = ++state_->next_id;
  state_->callbacks.emplace_back(id, std::move(fn));
  return Registration(state_, id);
}

namespace {

std::shared_ptr<ContextState> NewChild(const Context& parent, const std::shared_ptr<ContextState>& parent_state) {
  auto child = std::make_shared<ContextState>();
  {
    std::lock_guard lock(parent_state->mu);
    child->deadline = parent_state->deadline;
  }
  std::weak_ptr<ContextState> weak = child;
  std::weak_ptr<ContextState> weak_parent = parent_state;
  Registration reg = parent.OnDone([weak, weak_parent] {
    auto c = weak.lock();
    auto p = weak_parent.lock();
    if (!c || !p) return;
    Error why;
    {
      std::lock_guard lock(p->mu);
      why = p->err;
    }
    c->Finish(why);
  });
  std::lock_guard lock(child->mu);
  if (!child->err) child->parent_reg = std::move(reg);
  return child;
}

}  // namespace

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto child = NewChild(parent, parent.state_);
  std::weak_ptr<ContextState> weak = child;
  CancelFunc cancel = [weak] {
    if (auto c = weak.lock()) c->Finish(ErrCanceled);
  };
  return {Context(child), cancel};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline, Timers* timers) {
  if (!timers) timers = &RealTimers();
  auto child = NewChild(parent, parent.state_);
  std::weak_ptr<ContextState> weak = child;
  bool later_than_parent;
  {
    std::lock_guard lock(child->mu);
    later_than_parent = child->deadline && *child->deadline <= deadline;
    if (!later_than_parent) child->deadline = deadline;
  }
  if (!later_than_parent) {
    Duration left = deadline - timers->Now();
    if (left <= Duration::zero()) {
      child->Finish(ErrDeadlineExceeded);
    } else {
      Timers::Id id = timers->After(left, [weak] {
        if (auto c = weak.lock()) c->Finish(ErrDeadlineExceeded);
      });
      std::lock_guard lock(child->mu);
      child->timers = timers;
      child->timer = id;
    }
  }
  CancelFunc cancel = [weak] {
    if (auto c = weak.lock()) c->Finish(ErrCanceled);
  };
  return {Context(child), cancel};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration d, Timers* timers) {
  if (!timers) timers = &RealTimers();
  return WithDeadline(parent, timers->Now() + d, timers);
}

}  // namespace base
