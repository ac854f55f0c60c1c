/*
 * Runs the probe on Winsock: start the library once, resolve the name as UTF-16, then try a
 * non-blocking connect on one address after another. A pending connect is watched with select in
 * short slices, with ctx and the deadline checked before each slice. An address that fails leaves
 * its error in last, which is returned only when the list runs out without a connection.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "base/http/probe.h"
#include "base/http/probe_common.h"

namespace base::http {

namespace {

struct Sock {
  SOCKET s = INVALID_SOCKET;
  ~Sock() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
};

struct AddrList {
  ADDRINFOW* list = nullptr;
  ~AddrList() {
    if (list) FreeAddrInfoW(list);
  }
};

// The static initializer runs once even when threads race here, and its result is kept, so a
// failed start is not tried again.
bool StartWinsock() {
  static const bool ok = [] {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  return ok;
}

}  // namespace

Error ProbeTCP(const Context& ctx, const std::string& host, int port, Duration timeout) {
  using namespace internal;
  std::string what = ProbeWhat(host, port);
  if (ctx.Done()) return ProbeEnded(what, ctx);
  if (Error e = CheckConnect(host, port)) return Prefix(what, e);
  if (!StartWinsock()) return NetError(what + ": WSAStartup failed", WSAGetLastError());
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  AddrList addrs;
  std::u16string whost = Utf8ToUtf16(host);
  std::u16string wport = Utf8ToUtf16(std::to_string(port));
  // The casts hold because wchar_t is 16 bits wide on Windows, like char16_t.
  if (int rc = GetAddrInfoW(reinterpret_cast<const wchar_t*>(whost.c_str()), reinterpret_cast<const wchar_t*>(wport.c_str()),
                            &hints, &addrs.list);
      rc != 0)
    return NetError(fmt::format("{}: name lookup failed ({})", what, rc), rc);
  // One deadline covers the addresses together, and starts only after the lookup.
  SteadyTime deadline = std::chrono::steady_clock::now() + timeout;
  Error last;
  for (ADDRINFOW* a = addrs.list; a; a = a->ai_next) {
    Sock s{socket(a->ai_family, a->ai_socktype, a->ai_protocol)};
    if (s.s == INVALID_SOCKET) {
      last = NetError(fmt::format("{}: socket failed ({})", what, WSAGetLastError()), WSAGetLastError());
      continue;
    }
    u_long nonblocking = 1;
    ioctlsocket(s.s, FIONBIO, &nonblocking);
    if (connect(s.s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) return {};
    // Saved at once, because a later Winsock call may overwrite the thread's last error.
    int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK) {
      last = NetError(fmt::format("{}: connect failed ({})", what, code), code);
      continue;
    }
    for (;;) {
      if (ctx.Done()) return ProbeEnded(what, ctx);
      auto left = deadline - std::chrono::steady_clock::now();
      if (left <= Duration::zero()) return ProbeTimedOut(what, timeout);
      // At most 10 ms, or 10000 microseconds, so tv_sec can stay 0. Rounding up keeps a tiny
      // remainder from becoming a zero wait.
      auto slice = std::chrono::ceil<std::chrono::microseconds>(std::min<Duration>(left, kProbeSlice));
      fd_set wr, ex;
      FD_ZERO(&wr);
      FD_ZERO(&ex);
      FD_SET(s.s, &wr);
      // Winsock reports a failed connect in the except set, not the write set; without it a
      // refusal would look like a time-out.
      FD_SET(s.s, &ex);
      timeval tv{0, static_cast<long>(slice.count())};
      if (select(0, nullptr, &wr, &ex, &tv) <= 0) continue;
      if (FD_ISSET(s.s, &wr)) return {};
      int err = 0;
      int len = sizeof err;
      getsockopt(s.s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
      last = NetError(fmt::format("{}: connect failed ({})", what, err), err);
      break;
    }
  }
  return last ? last : NetError(what + ": no address", 0);
}

}  // namespace base::http
