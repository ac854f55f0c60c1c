/*
 * Tries the resolved addresses in turn with non-blocking connects, polling a pending one in short
 * slices so that ctx and the deadline are checked in between. A failed address only records its
 * error and gives way to the next, while a done ctx or a spent deadline ends the whole probe.
 * Small owner structs close the descriptor and free the address list on whichever return is taken.
 */
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/http/probe.h"
#include "base/http/probe_common.h"

namespace base::http {

namespace {

// Must not be copied, as both copies would close the same descriptor.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

struct AddrList {
  addrinfo* list = nullptr;
  ~AddrList() {
    if (list) freeaddrinfo(list);
  }
};

}  // namespace

Error ProbeTCP(const Context& ctx, const std::string& host, int port, Duration timeout) {
  using namespace internal;
  std::string what = ProbeWhat(host, port);
  if (ctx.Done()) return ProbeEnded(what, ctx);
  if (Error e = CheckConnect(host, port)) return Prefix(what, e);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  AddrList addrs;
  std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &addrs.list); rc != 0)
    return NetError(fmt::format("{}: {}", what, gai_strerror(rc)), rc);
  // Set after the lookup, whose time is therefore not counted, and shared by the addresses: one
  // that never answers can use up the whole timeout.
  SteadyTime deadline = std::chrono::steady_clock::now() + timeout;
  Error last;
  for (addrinfo* a = addrs.list; a; a = a->ai_next) {
    Fd s{socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol)};
    if (s.fd < 0) {
      last = NetError(fmt::format("{}: socket: {}", what, std::strerror(errno)), errno);
      continue;
    }
    fcntl(s.fd, F_SETFL, fcntl(s.fd, F_GETFL) | O_NONBLOCK);
    if (connect(s.fd, a->ai_addr, a->ai_addrlen) == 0) return {};
    if (errno != EINPROGRESS) {
      last = NetError(fmt::format("{}: connect: {}", what, std::strerror(errno)), errno);
      continue;
    }
    for (;;) {
      if (ctx.Done()) return ProbeEnded(what, ctx);
      auto left = deadline - std::chrono::steady_clock::now();
      if (left <= Duration::zero()) return ProbeTimedOut(what, timeout);
      auto slice = std::min<Duration>(left, kProbeSlice);
      pollfd p{s.fd, POLLOUT, 0};
      // Rounded up: 0.3 ms cut down to 0 would make poll return at once and spin until the
      // deadline.
      int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
      if (poll(&p, 1, ms) <= 0) continue;
      int err = 0;
      socklen_t len = sizeof err;
      // Writable only means that the attempt has finished; SO_ERROR tells whether it worked.
      getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err == 0) return {};
      last = NetError(fmt::format("{}: connect: {}", what, std::strerror(err)), err);
      break;
    }
  }
  return last ? last : NetError(fmt::format("{}: no address", what), 0);
}

}  // namespace base::http
