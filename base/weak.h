// Replies that die with their owner.
//
// An owner that posts work and expects a reply on its own thread keeps a WeakAnchor as its
// LAST member, so it is destroyed first. Bind wraps a reply so that it does nothing once
// the anchor is gone. The check is not synchronised: the reply must run on the thread that
// destroys the owner (the window's thread, for replies through Env::Post).
//
//   class Controller {
//     ...
//     base::WeakAnchor anchor_;  // last
//   };
//   env.Post(anchor_.Bind([this] { OnChecked(); }));
#pragma once

#include <memory>
#include <utility>

namespace base {

class WeakRef {
 public:
  WeakRef() = default;
  explicit WeakRef(std::weak_ptr<const char> w) : w_(std::move(w)) {}
  bool alive() const { return !w_.expired(); }

 private:
  std::weak_ptr<const char> w_;
};

class WeakAnchor {
 public:
  WeakAnchor() : alive_(std::make_shared<const char>(0)) {}
  WeakAnchor(const WeakAnchor&) = delete;
  WeakAnchor& operator=(const WeakAnchor&) = delete;

  WeakRef Ref() const { return WeakRef(alive_); }

  template <class F>
  auto Bind(F fn) const {
    return [ref = Ref(), fn = std::move(fn)](auto&&... args) mutable {
      if (ref.alive()) fn(std::forward<decltype(args)>(args)...);
    };
  }

  // Drops every outstanding reply now (for owners that outlive a phase of their work).
  void Invalidate() { alive_ = std::make_shared<const char>(0); }

 private:
  std::shared_ptr<const char> alive_;
};

}  // namespace base
