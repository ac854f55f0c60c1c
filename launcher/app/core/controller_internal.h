// The controller's private pieces shared by its source files; not for other units.
#pragma once

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "launcher/app/core/controller.h"

namespace app {

// The tasks' way back to the main thread. A task holds the relay, never the controller;
// the controller detaches it when it goes, so later posts are dropped.
struct Controller::relay {
  std::mutex mu;
  Env* env = nullptr;
  void Post(std::function<void()> fn);
  void Detach();
};

// The coalesced progress of the update tasks: the newest report, stamped with the number
// of the operation that made it, and whether a closure that applies it is queued.
struct Controller::progressSlot {
  struct stamped {
    uint64_t op = 0;
    Progress report;
  };
  std::mutex mu;  // guards pending and posted only
  std::optional<stamped> pending;
  bool posted = false;
  // Set once before any task starts.
  std::shared_ptr<relay> rel;
  std::function<void()> apply;  // bound to the controller's anchor

  // Any thread: keeps p as the newest report; posts apply unless it is queued already.
  void Report(uint64_t n, const Progress& p);
  // Main thread: the newest report, clearing the slot.
  std::optional<stamped> Take();
};

// What an update task hands back.
struct Controller::updateResult {
  std::shared_ptr<app::Plan> confirm;  // a plan that waits for the player's confirmation
  bool repair = false;
  std::string version;
  base::Error err;
};

template <class Work, class Reply>
uint64_t Controller::runOp(opKind kind, Work work, Reply reply) {
  using Result = std::invoke_result_t<Work&, const base::Context&, uint64_t>;
  onMain();
  const opLine line = lineOf(kind);
  const uint64_t n = ++*line.seq;
  auto [ctx, cancel] = base::WithCancel(root_);
  if (line.cancel) *line.cancel = cancel;
  auto done = anchor_.Bind([this, kind, n, reply = std::move(reply)](const Result& r) mutable {
    if (takeReply(kind, n)) reply(r);
  });
  runTask([work = std::move(work), ctx = ctx, cancel = cancel, n, rel = relay_, done]() mutable {
    Result r = work(ctx, n);
    cancel();  // frees the context; the operation is over
    rel->Post([done, r = std::move(r)]() mutable { done(r); });
  });
  return n;
}

}  // namespace app
