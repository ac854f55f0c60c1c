// What a test may connect to: the loopback address at a port that this test program opened
// itself (a TestServer, the refusing port, a silent listener), each registered here by
// whoever opened it.
//
// The test programs' main installs the guard before the first test. From then on every
// connection the HTTP client or the TCP probe is about to open anywhere else (the
// development configuration's servers, another program's port, another host) is refused
// before it opens, and fails the test that was running:
//
//   InstallConnectGuard();              // once, in main
//   AllowConnections(server_port);      // by the test support that listens there
//
// Safe from any thread.
#pragma once

#include <string_view>

namespace testing_support {

// Lets this program's tests connect to 127.0.0.1 (or "localhost") at port, for the rest
// of its run.
void AllowConnections(int port);

// Whether a connection to host:port is one a test may open.
bool ConnectionAllowed(std::string_view host, int port);

// Installs the guard (base::SetConnectCheckForTesting).
void InstallConnectGuard();

}  // namespace testing_support
