// A seam for the test support: one process-wide check that the HTTP client and the TCP
// probe consult before they open a connection.
//
// The product never sets it. A test program sets it once, before its tests start, so that
// a connection to an address no test may reach (one the test did not open itself) is
// refused and fails the test, whichever unit under test tried it:
//
//   base::SetConnectCheckForTesting(&GuardConnect);   // in the test program's main
//   if (base::Error e = base::CheckConnect(url.host, port)) return e;   // in a transport
//
// Safe from any thread; the check itself must be too.
#pragma once

#include <string_view>

#include "base/error.h"

namespace base {

// The verdict on a connection to host (as written in the URL or address, IPv6 literals
// without brackets) at port: null to let it open, else the error the caller returns
// instead of connecting.
using ConnectCheck = Error (*)(std::string_view host, int port);

// Installs check (null removes it).
void SetConnectCheckForTesting(ConnectCheck check);

// The installed check's verdict; null when none is installed.
[[nodiscard]] Error CheckConnect(std::string_view host, int port);

}  // namespace base
