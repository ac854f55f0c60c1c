/*
 * Builds the mutex and the condition variable on the system's slim lock and condition variable,
 * casting each class's one pointer member to the system type at every call. A timed wait first
 * turns its deadline into whole milliseconds.
 */
#include <windows.h>

#include "base/sync.h"

namespace base {
namespace {

// Both are one pointer, null when free (SRWLOCK_INIT, CONDITION_VARIABLE_INIT).
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

SRWLOCK* srw(void** p) { return reinterpret_cast<SRWLOCK*>(p); }
CONDITION_VARIABLE* cond(void** p) { return reinterpret_cast<CONDITION_VARIABLE*>(p); }

// Whole milliseconds to the deadline, rounded up so that a wait never ends before it.
DWORD msUntil(CondVar::clock::time_point deadline) {
  const auto left = deadline - CondVar::clock::now();
  if (left <= CondVar::clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // INFINITE would mean no timeout at all, so a deadline more than about 49 days away is capped
  // and wakes early.
  return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

}  // namespace

void Mutex::lock() { ::AcquireSRWLockExclusive(srw(&lock_)); }
bool Mutex::try_lock() { return ::TryAcquireSRWLockExclusive(srw(&lock_)) != FALSE; }
void Mutex::unlock() { ::ReleaseSRWLockExclusive(srw(&lock_)); }

void CondVar::notify_one() noexcept { ::WakeConditionVariable(cond(&cv_)); }
void CondVar::notify_all() noexcept { ::WakeAllConditionVariable(cond(&cv_)); }

void CondVar::wait(std::unique_lock<Mutex>& lock) {
  ::SleepConditionVariableSRW(cond(&cv_), srw(&lock.mutex()->lock_), INFINITE, 0);
}

bool CondVar::wait_until(std::unique_lock<Mutex>& lock, clock::time_point deadline) {
  const DWORD ms = msUntil(deadline);
  // A deadline already past returns without giving up the mutex.
  if (ms == 0) return false;
  ::SleepConditionVariableSRW(cond(&cv_), srw(&lock.mutex()->lock_), ms, 0);
  // The clock decides, not the call's result, so a capped wait still reports true.
  return clock::now() < deadline;
}

}  // namespace base
