/*
 * Decides whether a connection may open by looking its port up in one process-wide set.
 * AllowConnections fills the set, and Guard, installed as the connect check, reads it through
 * ConnectionAllowed, both under g_mu. Nothing removes a port, so a listener must register before
 * the first connection to it.
 */
#include "testing/net_guard.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "base/connect_check.h"

namespace testing_support {
namespace {

// The self-test's feed and status address: the loopback address at port 1, where nothing
// listens. Refused here as it would be there, without a failure.
constexpr int kNothingListens = 1;

std::mutex g_mu;
// The caller holds g_mu. The set is built on first use.
std::set<int>& Allowed() {
  static std::set<int> ports;
  return ports;
}

// Compares text without a name lookup; any 127.x address counts, such as 127.0.0.2.
bool Loopback(std::string_view host) { return host == "localhost" || host == "::1" || host.starts_with("127."); }

base::Error Guard(std::string_view host, int port) {
  if (ConnectionAllowed(host, port)) return {};
  const std::string refused = fmt::format("connection to {}:{} refused by the test guard", host, port);
  if (!(Loopback(host) && port == kNothingListens)) {
    std::fprintf(stderr, "%s: a test connects only to servers it started\n", refused.c_str());
    ADD_FAILURE() << refused << ": a test connects only to servers it started itself (ports the system chose), "
                  << "never to the development configuration's addresses or another host";
  }
  // Returned for port 1 too, so the caller sees an ordinary network error.
  return base::KindError(refused, base::ErrorKind::kNetworkOp);
}

}  // namespace

void AllowConnections(int port) {
  std::lock_guard lock(g_mu);
  Allowed().insert(port);
}

bool ConnectionAllowed(std::string_view host, int port) {
  if (!Loopback(host)) return false;
  std::lock_guard lock(g_mu);
  return Allowed().contains(port);
}

void InstallConnectGuard() { base::SetConnectCheckForTesting(&Guard); }

}  // namespace testing_support
