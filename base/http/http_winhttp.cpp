// The WinHTTP transport (Windows): system TLS and certificates, connection pooling by
// the system.
//
// The session runs in asynchronous mode. Every step (send, receive the head, read) is
// started and then waited for on our own condition variable, which the status callback
// or the end of the context wakes. A cancel therefore returns at once, whatever the
// system is doing; closing the request handle afterwards makes WinHTTP abandon the
// operation. (A synchronous session closed from another thread does not reliably wake a
// blocked call under Wine, so that route is not taken.) The state the callback touches
// lives in an `Op` kept alive by the request handle until WinHTTP reports it closing.
//
// Proxies: one session per route, direct or through a named proxy with a bypass list,
// chosen per request from ProxyConfig.
#include <windows.h>
#include <winhttp.h>

#include <fmt/format.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "base/http/transport.h"
#include "base/text.h"
#include "base/win_error.h"

namespace base::http::internal {
namespace {

std::wstring Wide(std::string_view s) { return base::Utf8ToWide(s); }
std::string Narrow(std::wstring_view w) { return base::WideToUtf8(w); }

// A failed WinHTTP step: "winhttp connect: <the system's words>", carrying the code.
Error StepError(std::string_view step, DWORD code, bool before_send = false) {
  std::string text = fmt::format("winhttp {}: {}", step, WinErrorText(code));
  if (code == ERROR_WINHTTP_TIMEOUT) {
    if (before_send) return KindWrap(std::move(text), ErrorKind::kTimeout, ErrConnectTimeout, code);
    return NetError(std::move(text), code, ErrorKind::kTimeout);
  }
  return NetError(std::move(text), code);
}

// What the status callback shares with the waiting caller.
struct Op {
  enum Event { kNone, kSent, kHeaders, kAvailable, kRead, kError };

  std::mutex mu;
  std::condition_variable cv;
  Event event = kNone;
  DWORD bytes = 0;
  DWORD error = 0;
  bool aborted = false;
  std::vector<char> buf = std::vector<char>(64 * 1024);  // WinHttpReadData writes here
  std::string body;                                       // sent from here

  void Signal(Event e, DWORD n = 0, DWORD err = 0) {
    {
      std::lock_guard lock(mu);
      event = e;
      bytes = n;
      error = err;
    }
    cv.notify_all();
  }
  void Abort() {
    {
      std::lock_guard lock(mu);
      aborted = true;
    }
    cv.notify_all();
  }
  void Reset() {
    std::lock_guard lock(mu);
    event = kNone;
  }
};

using OpHolder = std::shared_ptr<Op>;

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD len) {
  if (!context) return;
  auto* holder = reinterpret_cast<OpHolder*>(context);
  Op& op = **holder;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      op.Signal(Op::kSent);
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      op.Signal(Op::kHeaders);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      op.Signal(Op::kAvailable, info ? *static_cast<DWORD*>(info) : 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      op.Signal(Op::kRead, len);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      auto* r = static_cast<WINHTTP_ASYNC_RESULT*>(info);
      op.Signal(Op::kError, 0, r ? r->dwError : ERROR_WINHTTP_CONNECTION_ERROR);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete holder;
      break;
    default:
      break;
  }
}

class WinExchange final : public Exchange {
 public:
  ~WinExchange() override {
    reg_.Release();
    if (request_) WinHttpCloseHandle(request_);  // frees the holder through the callback
    else delete holder_;
    if (connect_) WinHttpCloseHandle(connect_);
  }

  Result<Started> Start(HINTERNET session, const Context& ctx, const Request& request, const URL& url,
                        const std::string& ua) {
    holder_ = new OpHolder(std::make_shared<Op>());
    op_ = *holder_;
    std::wstring host = Wide(url.host);
    connect_ = WinHttpConnect(session, host.c_str(), static_cast<INTERNET_PORT>(url.EffectivePort()), 0);
    if (!connect_) return StepError("connect", GetLastError(), true);
    std::wstring verb = Wide(MethodName(request.method));
    std::wstring target = Wide(url.RequestTarget());
    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (url.scheme == "https") flags |= WINHTTP_FLAG_SECURE;
    request_ = WinHttpOpenRequest(connect_, verb.c_str(), target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (!request_) return StepError("open request", GetLastError(), true);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder_);
    if (!WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context))
      return StepError("set context", GetLastError(), true);
    DWORD disable = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;
    WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);

    for (const Header& h : request.headers.all()) {
      if (EqualsIgnoreCase(h.name, "User-Agent")) continue;
      std::wstring line = Wide(h.name + ": " + h.value);
      if (!WinHttpAddRequestHeaders(request_, line.c_str(), static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return StepError("add header", GetLastError(), true);
    }
    if (!ua.empty()) {
      std::wstring line = Wide("User-Agent: " + ua);
      WinHttpAddRequestHeaders(request_, line.c_str(), static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
    }

    std::shared_ptr<Op> op = op_;
    reg_ = ctx.OnDone([op] { op->Abort(); });

    if (request.method == Method::kPost) op_->body = request.body;
    auto body_len = static_cast<DWORD>(op_->body.size());
    op_->Reset();
    if (!WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body_len ? op_->body.data() : WINHTTP_NO_REQUEST_DATA,
                            body_len, body_len, context))
      return StepError("send", GetLastError(), true);
    BASE_TRY(Wait(Op::kSent, "send", true));
    op_->Reset();
    Error received = WinHttpReceiveResponse(request_, nullptr) ? Wait(Op::kHeaders, "receive response", false)
                                                               : StepError("receive response", GetLastError());
    if (received) {
      // A head over WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE.
      if (FirstSysCode(received) == std::optional<int64_t>(ERROR_WINHTTP_HEADER_SIZE_OVERFLOW))
        return HeadTooLarge(ERROR_WINHTTP_HEADER_SIZE_OVERFLOW);
      return received;
    }

    DWORD size = 0;
    WinHttpQueryHeaders(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
      return StepError("query headers", GetLastError());
    raw.resize(size / sizeof(wchar_t));
    // The same cap where the system does not keep it: Windows refuses a longer head itself,
    // Wine 8.0 does not. The check can go once Wine keeps the cap.
    if (raw.size() > kMaxResponseHead) return HeadTooLarge(ERROR_WINHTTP_HEADER_SIZE_OVERFLOW);
    Started s;
    if (!ParseHead(Narrow(raw), &s.head)) return NetError("malformed response head", 0);
    declared_ = ContentLength(s.head.headers);
    return s;
  }

  Result<size_t> Read(char* buf, size_t n) override {
    if (eof_) return size_t{0};
    // A declared length is the end: no more questions to WinHTTP, which under Wine (8.0)
    // can hang on a server that sent more than it declared; Windows ends the body there
    // itself. This can go once Wine does.
    if (declared_ && received_ >= *declared_) {
      eof_ = true;
      return size_t{0};
    }
    if (declared_) n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), *declared_ - received_));
    // Ask how much has arrived first, then read no more than that: a read larger than
    // what is buffered may block inside the call (Wine 8.0 does, although the session is
    // asynchronous), where no cancel reaches. The question first is WinHTTP's documented
    // order on Windows too, so this stays.
    op_->Reset();
    if (!WinHttpQueryDataAvailable(request_, nullptr)) return StepError("query data", GetLastError());
    BASE_TRY(Wait(Op::kAvailable, "query data", false));
    DWORD available;
    {
      std::lock_guard lock(op_->mu);
      available = op_->bytes;
    }
    if (available == 0) {
      eof_ = true;
      // WinHTTP reports a connection closed short of the declared length as a plain end.
      if (declared_ && received_ < *declared_)
        return KindWrap(fmt::format("got {} of {} bytes", received_, *declared_), ErrorKind::kNetworkOp, ErrUnexpectedEOF);
      return size_t{0};
    }
    auto want = static_cast<DWORD>(std::min({n, op_->buf.size(), static_cast<size_t>(available)}));
    op_->Reset();
    if (!WinHttpReadData(request_, op_->buf.data(), want, nullptr)) return StepError("read", GetLastError());
    BASE_TRY(Wait(Op::kRead, "read", false));
    DWORD got;
    {
      std::lock_guard lock(op_->mu);
      got = op_->bytes;
      std::copy_n(op_->buf.data(), got, buf);
    }
    if (got == 0) {
      eof_ = true;
      // WinHTTP reports a connection closed short of the declared length as a plain end.
      if (declared_ && received_ < *declared_)
        return KindWrap(fmt::format("got {} of {} bytes", received_, *declared_), ErrorKind::kNetworkOp, ErrUnexpectedEOF);
      return size_t{0};
    }
    received_ += got;
    return size_t{got};
  }

 private:
  Error Wait(Op::Event want, std::string_view step, bool before_send) {
    std::unique_lock lock(op_->mu);
    op_->cv.wait(lock, [&] { return op_->event != Op::kNone || op_->aborted; });
    if (op_->aborted) return NetError("aborted", ERROR_WINHTTP_OPERATION_CANCELLED, ErrorKind::kCanceled);
    if (op_->event == Op::kError) return StepError(step, op_->error, before_send);
    if (op_->event != want) return NetError(fmt::format("winhttp {}: unexpected notification", step), 0);
    return {};
  }

  HINTERNET connect_ = nullptr;
  HINTERNET request_ = nullptr;
  OpHolder* holder_ = nullptr;
  std::shared_ptr<Op> op_;
  Registration reg_;
  std::optional<int64_t> declared_;
  int64_t received_ = 0;
  bool eof_ = false;
};

// NO_PROXY in WinHTTP's bypass-list form: "a.example;*.a.example;...".
std::string BypassList(const std::string& no_proxy) {
  std::string out;
  for (std::string_view raw : Split(no_proxy, ",")) {
    std::string e(TrimSpace(raw));
    if (e.empty()) continue;
    if (e.starts_with("*.")) e.erase(0, 2);
    if (e.starts_with(".")) e.erase(0, 1);
    if (!out.empty()) out += ";";
    out += e == "*" ? "*" : e + ";*." + e;
  }
  return out;
}

class WinHttpTransport final : public Transport {
 public:
  WinHttpTransport(const Options& options, const ProxyConfig& proxy) : options_(options), proxy_(proxy) {}

  ~WinHttpTransport() override {
    for (auto& [route, session] : sessions_) WinHttpCloseHandle(session);
  }

  Result<Started> RoundTrip(const Context& ctx, const Request& request, const URL& url, const std::string& ua) override {
    HINTERNET session = BASE_TRY(Session(proxy_.ProxyFor(url)));
    auto ex = std::make_unique<WinExchange>();
    Started started = BASE_TRY(ex->Start(session, ctx, request, url, ua));
    started.body = std::move(ex);
    return started;
  }

 private:
  Result<HINTERNET> Session(const std::string& route) {
    std::lock_guard lock(mu_);
    if (auto it = sessions_.find(route); it != sessions_.end()) return it->second;
    std::wstring name = Wide(route);
    std::wstring bypass = Wide(BypassList(proxy_.no_proxy));
    HINTERNET s = route.empty()
                      ? WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)
                      : WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(),
                                    bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : bypass.c_str(), WINHTTP_FLAG_ASYNC);
    if (!s) return StepError("open session", GetLastError(), true);
    if (WinHttpSetStatusCallback(s, OnStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0) ==
        WINHTTP_INVALID_STATUS_CALLBACK) {
      DWORD code = GetLastError();
      WinHttpCloseHandle(s);
      return StepError("set callback", code, true);
    }
    // The client enforces the header, idle and whole-request limits itself; WinHTTP's
    // own receive limits are set far beyond them so they never fire first.
    auto ms = [](Duration d) { return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
    int connect_ms = options_.connect_timeout > Duration::zero() ? ms(options_.connect_timeout) : 0;
    constexpr int kDay = 24 * 3600 * 1000;
    WinHttpSetTimeouts(s, 0, connect_ms, kDay, kDay);
    DWORD head = kMaxResponseHead;
    WinHttpSetOption(s, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &head, sizeof head);
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(s, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    if (options_.max_idle_per_host > 0) {
      // WinHTTP pools connections itself and has no idle limit of its own; bounding the
      // connections per server bounds the idle ones too.
      DWORD conns = static_cast<DWORD>(options_.max_idle_per_host);
      WinHttpSetOption(s, WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &conns, sizeof conns);
      WinHttpSetOption(s, WINHTTP_OPTION_MAX_CONNS_PER_1_0_SERVER, &conns, sizeof conns);
    }
    sessions_[route] = s;
    return s;
  }

  Options options_;
  ProxyConfig proxy_;
  std::mutex mu_;
  std::map<std::string, HINTERNET> sessions_;
};

}  // namespace

std::shared_ptr<Transport> NewPlatformTransport(const Options& options, const ProxyConfig& proxy) {
  return std::make_shared<WinHttpTransport>(options, proxy);
}

}  // namespace base::http::internal
