// The platform-neutral steps of ProbeTCP, shared by probe_posix.cpp and probe_win.cpp.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "base/connect_check.h"
#include "base/context.h"
#include "base/http/http.h"
#include "base/http/transport.h"
#include "base/text.h"

namespace base::http::internal {

inline std::string ProbeWhat(const std::string& host, int port) {
  return fmt::format("dial tcp {}:{}", host.find(':') != std::string::npos ? "[" + host + "]" : host, port);
}

inline Error ProbeEnded(const std::string& what, const Context& ctx) {
  Error why = ctx.Err();
  return KindWrap(what, Is(why, ErrDeadlineExceeded) ? ErrorKind::kTimeout : ErrorKind::kCanceled, why);
}

inline Error ProbeTimedOut(const std::string& what, Duration timeout) {
  return KindWrap(what, ErrorKind::kTimeout, Detail(ErrConnectTimeout, fmt::format("no connection within {}", FormatDuration(timeout))));
}

// How long one wait step may last: short, so that a done context is seen promptly.
constexpr auto kProbeSlice = std::chrono::milliseconds(10);

}  // namespace base::http::internal
