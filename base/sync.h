// A mutex and a condition variable for threads that hand work to each other.
//
//   base::Mutex mu;
//   base::CondVar cv;
//   { std::lock_guard lock(mu); ready = true; }  cv.notify_one();
//   std::unique_lock lock(mu);  cv.wait(lock, [&] { return ready; });
//
// The standard ones of the Windows builds (the mingw-w64 posix thread model) sleep and wake
// on kernel semaphores: a hand-off costs a system call each way, and a round trip of the
// Wine server under Wine (about 140 us a wake-up there, against 10 us for these). On
// Windows these are the system's slim reader/writer lock and condition variable, which wake
// in user space (Wine: a futex); elsewhere they are std::mutex and std::condition_variable.
// Same contract as the standard ones: not recursive, spurious wake-ups possible.
#pragma once

#include <chrono>
#include <mutex>

#ifndef _WIN32
#include <condition_variable>
#endif

namespace base {

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

 private:
  friend class CondVar;
#ifdef _WIN32
  void* lock_ = nullptr;  // an SRWLOCK: one pointer, null while free
#else
  std::mutex mu_;
#endif
};

class CondVar {
 public:
  using clock = std::chrono::steady_clock;

  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void notify_one() noexcept;
  void notify_all() noexcept;

  // The lock must hold its mutex; it holds it again on return.
  void wait(std::unique_lock<Mutex>& lock);
  // False when the deadline passed (it may also wake before).
  bool wait_until(std::unique_lock<Mutex>& lock, clock::time_point deadline);

  template <class Pred>
  void wait(std::unique_lock<Mutex>& lock, Pred pred) {
    while (!pred()) wait(lock);
  }
  // What pred says at the end: false only when the deadline passed with it false.
  template <class Pred>
  bool wait_until(std::unique_lock<Mutex>& lock, clock::time_point deadline, Pred pred) {
    while (!pred()) {
      if (!wait_until(lock, deadline)) return pred();
    }
    return true;
  }
  template <class Rep, class Period, class Pred>
  bool wait_for(std::unique_lock<Mutex>& lock, std::chrono::duration<Rep, Period> d, Pred pred) {
    return wait_until(lock, clock::now() + std::chrono::duration_cast<clock::duration>(d), pred);
  }

 private:
#ifdef _WIN32
  void* cv_ = nullptr;  // a CONDITION_VARIABLE: one pointer, null when nobody waits
#else
  std::condition_variable cv_;
#endif
};

}  // namespace base
