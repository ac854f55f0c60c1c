// A TCP connect probe: is anything listening at host:port? The launcher's status line
// uses it for the login server.
#pragma once

#include <string>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"

namespace base::http {

// Opens a TCP connection to host:port and closes it at once. Null when the connection
// opened within timeout. Otherwise an error of kind kNetworkOp (refused, unreachable,
// unknown host; with the system code), kTimeout (wrapping ErrConnectTimeout), or, when
// ctx ends first, kCanceled or kTimeout wrapping ctx.Err(). A done ctx stops the wait
// within a few milliseconds; the name lookup itself is not interruptible.
Error ProbeTCP(const Context& ctx, const std::string& host, int port, Duration timeout);

}  // namespace base::http
