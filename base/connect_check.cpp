/*
 * Keeps the check in one atomic function pointer, so installing and consulting it take no lock;
 * without one, connections pass.
 */
#include "base/connect_check.h"

#include <atomic>

namespace base {
namespace {

std::atomic<ConnectCheck> g_check{nullptr};

}  // namespace

void SetConnectCheckForTesting(ConnectCheck check) { g_check.store(check, std::memory_order_release); }

Error CheckConnect(std::string_view host, int port) {
  ConnectCheck check = g_check.load(std::memory_order_acquire);
  return check ? check(host, port) : Error();
}

}  // namespace base
