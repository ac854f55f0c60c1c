/*
 * Runs one HTTP exchange over a transport, streams the body to the caller and, through Follow,
 * walks redirects. Client::Do checks the URL and the proxy, starts a Guard and calls the
 * transport's RoundTrip. The Response it returns owns both the body exchange and the Guard, so the
 * whole-request limit keeps running while the body is read. When a limit runs out, the Guard
 * cancels the context the transport sees, and Translate turns the failure that follows into the
 * error of that limit. Follow calls Do once per hop and rewrites the request in between.
 */
#include "base/http/http.h"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>

#include "base/connect_check.h"
#include "base/http/transport.h"
#include "base/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace base::http {

const Error ErrConnectTimeout = NewError("connection set-up time-out");
const Error ErrHeaderTimeout = NewError("response header time-out");
const Error ErrIdleTimeout = NewError("idle time-out");
const Error ErrRequestTimeout = NewError("request time-out");
const Error ErrUnexpectedEOF = NewError("unexpected end of the response body");
const Error ErrHeadTooLarge = NewError("response head too large");
const Error ErrRedirect = NewError("redirect refused");

std::string_view MethodName(Method m) { return m == Method::kPost ? "POST" : "GET"; }

// The erase compares against name, so it has to finish before name is moved into Add. The new
// field goes to the end of the list, not to the place of the one it replaces.
void Headers::Set(std::string name, std::string value) {
  std::erase_if(items_, [&](const Header& h) { return EqualsIgnoreCase(h.name, name); });
  Add(std::move(name), std::move(value));
}

// The view points into items_, so it must not be kept across a change to these headers.
std::optional<std::string_view> Headers::Get(std::string_view name) const {
  for (const Header& h : items_)
    if (EqualsIgnoreCase(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

// ---- proxies ----------------------------------------------------------------------------

namespace {

// A variable that is unset and one that is set to nothing both come back as an empty string.
std::string GetEnv(const char* name) {
#ifdef _WIN32
  // The process environment, not the C runtime's copy: SetEnvironmentVariableW changes
  // only the former.
  std::u16string wide = Utf8ToUtf16(name);
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(wide.c_str()), buf, 4096);
  // On success n is the length without the terminator; for a value that does not fit it is the
  // size needed. Such a value counts as unset rather than being cut short.
  if (n == 0 || n >= 4096) return {};
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buf), n));
#else
  const char* v = std::getenv(name);
  return v ? v : "";
#endif
}

// An upper-case variable that is set but empty does not hide the lower-case one.
std::string FirstEnv(const char* upper, const char* lower) {
  std::string v = GetEnv(upper);
  return v.empty() ? GetEnv(lower) : v;
}

}  // namespace

ProxyConfig ProxyConfig::FromEnvironment() {
  ProxyConfig p;
  p.http_proxy = FirstEnv("HTTP_PROXY", "http_proxy");
  p.https_proxy = FirstEnv("HTTPS_PROXY", "https_proxy");
  p.no_proxy = FirstEnv("NO_PROXY", "no_proxy");
  return p;
}

// Compares the lower-cased host with each entry after the entry's port and a leading "*." or "."
// have been taken off. The first match decides, and empty entries, as in "a,,b", are skipped.
bool ProxyConfig::Bypass(const URL& url) const {
  std::string host = AsciiLower(url.host);
  for (std::string_view raw : Split(no_proxy, ",")) {
    std::string entry = AsciiLower(TrimSpace(raw));
    if (entry.empty()) continue;
    if (entry == "*") return true;
    std::string port;
    // A bracketed entry may carry a port after the bracket: "[::1]:443" gives the port "443" and
    // the entry "::1". Without a closing bracket the entry is ignored.
    if (entry.starts_with("[")) {
      size_t close = entry.find(']');
      if (close == std::string::npos) continue;
      if (close + 1 < entry.size() && entry[close + 1] == ':') port = entry.substr(close + 2);
      entry = entry.substr(1, close - 1);
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
      // Exactly one colon means host:port. An unbracketed IPv6 literal such as "::1" has more, so
      // it stays whole and matches on every port.
      size_t colon = entry.find(':');
      port = entry.substr(colon + 1);
      entry.resize(colon);
    }
    if (entry.starts_with("*.")) entry.erase(0, 2);
    if (entry.starts_with(".")) entry.erase(0, 1);
    if (!port.empty() && port != std::to_string(url.EffectivePort())) continue;
    // The character before the suffix must be a dot, so that only whole labels match. With the
    // entry "example.org" (11 characters), "a.example.org" has a dot at index 13 - 11 - 1 = 1 and
    // matches, while "badexample.org" has a "d" at index 2 and does not.
    if (host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                          host[host.size() - entry.size() - 1] == '.'))
      return true;
  }
  return false;
}

std::string ProxyConfig::ProxyFor(const URL& url) const {
  if (Bypass(url)) return {};
  std::string p(TrimSpace(url.scheme == "https" ? https_proxy : http_proxy));
  if (p.size() >= 7 && EqualsIgnoreCase(p.substr(0, 7), "http://")) p.erase(0, 7);
  while (p.ends_with("/")) p.pop_back();
  return p;
}

RedirectPolicy DefaultRedirectPolicy(int max_redirects) {
  return [max_redirects](const URL& next, const std::vector<URL>& via) -> Error {
    // via already includes the URL that sent this redirect. With a limit of 4, the fourth redirect
    // arrives with via.size() at 4 and passes; the fifth arrives with 5 and is refused.
    if (static_cast<int>(via.size()) > max_redirects) return Detail(ErrRedirect, "too many redirects");
    if (next.scheme != "http" && next.scheme != "https")
      return Detail(ErrRedirect, fmt::format("redirect to {} scheme", Quote(next.scheme)));
    if (!via.empty() && via.back().scheme == "https" && next.scheme == "http")
      return Detail(ErrRedirect, "redirect from https to http");
    return {};
  };
}

// ---- helpers for transports ----------------------------------------------------------------

namespace internal {

// The cause is both spelled out in the text and kept in wrapped, so callers can still test for the
// sentinel. A null cause leaves the text as it is.
Error KindWrap(std::string text, ErrorKind kind, const Error& cause, std::optional<int64_t> code) {
  auto node = std::make_shared<Error::Node>();
  node->text = cause ? text + ": " + cause.text() : std::move(text);
  node->wrapped[0] = cause;
  node->kind = kind;
  node->code = code;
  return Error(std::move(node));
}

Error NetError(std::string text, int64_t code, ErrorKind kind) { return SysError(std::move(text), code, kind); }

Error HeadTooLarge(int64_t code) {
  auto node = std::make_shared<Error::Node>();
  node->text = fmt::format("{}: more than {} bytes", ErrHeadTooLarge.text(), kMaxResponseHead);
  node->wrapped[0] = ErrHeadTooLarge;
  node->kind = ErrorKind::kNetworkOp;
  node->code = code;
  return Error(std::move(node));
}

// Accepts several heads in a row, and the last one wins because each status line starts afresh.
// Returns false for a malformed status line, for a field before the first status line, or when
// there is no status line at all.
bool ParseHead(std::string_view raw, Head* head) {
  bool have_status = false;
  for (std::string_view line : Split(raw, "\n")) {
    if (line.ends_with("\r")) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.starts_with("HTTP/")) {
      size_t sp = line.find(' ');
      // Three characters must follow the space. In "HTTP/1.1 200 OK" the space is at 8, and
      // indexes 9 to 11 build 2, 20, 200.
      if (sp == std::string_view::npos || line.size() < sp + 4) return false;
      int status = 0;
      for (size_t i = sp + 1; i < sp + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        status = status * 10 + (line[i] - '0');
      }
      head->status = status;
      head->headers = {};
      have_status = true;
      continue;
    }
    if (!have_status) return false;
    if ((line[0] == ' ' || line[0] == '\t') && !head->headers.empty()) {
      // An obsolete folded continuation of the previous field.
      Headers rebuilt;
      // Headers gives no write access to a stored field, so the list is copied with the last value
      // extended. The reference stays valid until the move below replaces the list.
      const auto& all = head->headers.all();
      for (size_t i = 0; i + 1 < all.size(); ++i) rebuilt.Add(all[i].name, all[i].value);
      rebuilt.Add(all.back().name, all.back().value + " " + std::string(TrimSpace(line)));
      head->headers = std::move(rebuilt);
      continue;
    }
    size_t colon = line.find(':');
    // A line with no colon or with an empty name is dropped without failing the whole head.
    if (colon == std::string_view::npos || colon == 0) continue;
    head->headers.Add(std::string(TrimSpace(line.substr(0, colon))), std::string(TrimSpace(line.substr(colon + 1))));
  }
  return have_status;
}

std::optional<int64_t> ContentLength(const Headers& headers) {
  if (headers.Get("Transfer-Encoding")) return std::nullopt;
  auto v = headers.Get("Content-Length");
  // Eighteen digits at most stay below 10^18, which fits an int64_t, so the loop cannot overflow.
  // A sign, a space or a comma list is rejected there and counts as no declared length.
  if (!v || v->empty() || v->size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Watches the client's time limits over one exchange and cancels the transport's context
// when one runs out; afterwards it tells which limit it was.
struct Guard {
  enum Watch { kNone, kHeaders, kIdle };

  // Held by shared_ptr and captured by the timer callback, so a callback that runs late still
  // finds valid memory after the Guard is gone. mu covers all the changing fields.
  struct Shared {
    std::mutex mu;
    CancelFunc cancel;
    uint64_t seq = 0;
    Watch fired = kNone;
    Timers::Id timer = 0;
  };

  Guard(const Context& caller_ctx, Duration request_timeout) : caller(caller_ctx), ctx(caller_ctx), timeout(request_timeout) {
    auto [c1, cancel1] = WithCancel(caller);
    cancel_outer = cancel1;
    ctx = c1;
    // The limit's context is a child of the cancelable one, so canceling the outer context ends
    // both. Without a limit cancel_inner stays empty, which the destructor checks.
    if (timeout > Duration::zero()) {
      auto [c2, cancel2] = WithTimeout(c1, timeout);
      ctx = c2;
      cancel_inner = cancel2;
    }
    shared->cancel = cancel_outer;
  }

  ~Guard() {
    Disarm();
    if (cancel_inner) cancel_inner();
    cancel_outer();
  }

  // Starts watching: when d passes before Disarm, the exchange is aborted.
  void Arm(Watch what, Duration d) {
    if (d <= Duration::zero()) return;
    std::lock_guard lock(shared->mu);
    // Each arming gets its own number. A callback whose number is no longer current belongs to an
    // earlier watch and does nothing.
    uint64_t seq = ++shared->seq;
    armed = d;
    shared->timer = RealTimers().After(d, [s = shared, seq, what] {
      std::lock_guard lock(s->mu);
      if (s->seq != seq) return;
      // Recorded before the cancel, so that Translate can already name the limit when the aborted
      // call returns.
      s->fired = what;
      s->cancel();
    });
  }

  void Disarm() {
    Timers::Id id;
    {
      std::lock_guard lock(shared->mu);
      // Cancelling the timer alone would not stop a callback that is already waiting for mu; the
      // new number does. The timer itself is cancelled only after the lock is released.
      ++shared->seq;
      id = shared->timer;
      shared->timer = 0;
    }
    if (id) RealTimers().Cancel(id);
  }

  // The transport sees only a context that ended, so the reason is worked out here, in order: the
  // caller's own context, the header or idle watch, then the whole-request limit. The caller comes
  // first because its end also ends ctx. If none applies, the transport's error is kept behind the
  // prefix.
  Error Translate(const std::string& what, const Error& err) {
    if (caller.Done()) {
      Error why = caller.Err();
      return KindWrap(what, Is(why, ErrDeadlineExceeded) ? ErrorKind::kTimeout : ErrorKind::kCanceled, why);
    }
    Watch fired;
    {
      std::lock_guard lock(shared->mu);
      fired = shared->fired;
    }
    if (fired == kHeaders)
      return KindWrap(what, ErrorKind::kTimeout, Detail(ErrHeaderTimeout, fmt::format("no response within {}", FormatDuration(armed))));
    if (fired == kIdle)
      return KindWrap(what, ErrorKind::kTimeout, Detail(ErrIdleTimeout, fmt::format("no data for {}", FormatDuration(armed))));
    if (ctx.Done() && Is(ctx.Err(), ErrDeadlineExceeded))
      return KindWrap(what, ErrorKind::kTimeout, Detail(ErrRequestTimeout, fmt::format("not done within {}", FormatDuration(timeout))));
    return Prefix(what, err);
  }

  Context caller;
  Context ctx;  // what the transport sees
  Duration timeout;
  Duration armed{0};
  CancelFunc cancel_outer;
  CancelFunc cancel_inner;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  Duration idle{0};
};

}  // namespace internal

// ---- Response -----------------------------------------------------------------------------

Response::~Response() { Close(); }

std::string Response::location() const {
  auto v = headers_.Get("Location");
  return v ? std::string(*v) : std::string();
}

Result<size_t> Response::Read(char* buf, size_t n) {
  if (failed_) return failed_;
  if (done_ || n == 0) return size_t{0};
  if (!exchange_) return Prefix(what_, NewError("response body already closed"));
  // Armed for each read separately, so time the caller spends between reads does not count as
  // idle.
  guard_->Arm(internal::Guard::kIdle, guard_->idle);
  Result<size_t> r = exchange_->Read(buf, n);
  guard_->Disarm();
  if (!r) {
    failed_ = guard_->Translate(what_, r.error());
    return failed_;
  }
  // n is above zero here, so a zero count can only mean the end of the body.
  if (*r == 0) done_ = true;
  return r;
}

// Grows the string before each read and trims it to what arrived. With a limit of 100000, the
// first read asks for 65536 bytes and, if that is filled, the second for 34464. A failed read
// returns the error and drops the part already read.
Result<std::string> Response::ReadAll(size_t limit) {
  std::string out;
  size_t chunk = 64 * 1024;
  while (out.size() < limit) {
    size_t want = std::min(chunk, limit - out.size());
    size_t old = out.size();
    out.resize(old + want);
    size_t n = BASE_TRY(Read(out.data() + old, want));
    out.resize(old + n);
    if (n == 0) break;
  }
  return out;
}

Error Response::ReadTo(const std::function<Error(std::string_view)>& sink) {
  std::string buf(64 * 1024, '\0');
  for (;;) {
    size_t n = BASE_TRY(Read(buf.data(), buf.size()));
    if (n == 0) return {};
    // The view covers a buffer that the next read overwrites, so a sink that needs the bytes later
    // must copy them.
    BASE_TRY(sink(std::string_view(buf.data(), n)));
  }
}

// A second call finds both pointers empty and does nothing, so the destructor can follow an
// explicit Close.
void Response::Close() {
  // The exchange goes first: it gives its connection back while the context still runs,
  // so ending the context cannot abort a connection that is already in the pool.
  exchange_.reset();
  guard_.reset();
}

// ---- Client -------------------------------------------------------------------------------

Client::Client(Options options) : options_(std::move(options)), redirect_policy_(DefaultRedirectPolicy()) {
  // After construction the proxy is always set, which lets Do dereference it unchecked. The
  // environment is read once, so later changes to it do not affect this client.
  if (!options_.proxy) options_.proxy = ProxyConfig::FromEnvironment();
  transport_ = internal::NewPlatformTransport(options_, *options_.proxy);
}

Client::Client(Options options, std::shared_ptr<internal::Transport> transport)
    : options_(std::move(options)), transport_(std::move(transport)), redirect_policy_(DefaultRedirectPolicy()) {
  if (!options_.proxy) options_.proxy = ProxyConfig::FromEnvironment();
}

Client::~Client() = default;

Result<ResponsePtr> Client::Do(const Context& ctx, const Request& request) const {
  std::string what = fmt::format("{} {}", MethodName(request.method), request.url);
  Result<URL> url = ParseURL(request.url);
  if (!url) return Prefix(what, url.error());
  if ((url->scheme != "http" && url->scheme != "https") || url->host.empty())
    return Prefix(what, Detail(ErrBadURL, "not an absolute http or https URL"));
  if (Error e = CheckConnect(url->host, url->EffectivePort())) return Prefix(what, e);
  if (std::string via = options_.proxy->ProxyFor(*url); !via.empty()) {
    if (Result<URL> proxy = ParseURL("http://" + via); proxy && !proxy->host.empty())
      if (Error e = CheckConnect(proxy->host, proxy->EffectivePort())) return Prefix(what, e);
  }

  // The request's own limit replaces the client's default, even when it is longer.
  Duration limit = request.timeout > Duration::zero() ? request.timeout : options_.timeout;
  auto guard = std::make_shared<internal::Guard>(ctx, limit);
  guard->idle = options_.idle_timeout;
  if (ctx.Done()) return guard->Translate(what, ctx.Err());

  // While waiting for the head, whichever of the header and idle limits is shorter.
  Duration hdr = options_.header_timeout;
  // With a header limit of 30s, an idle limit of 20s arms the idle watch and one of 45s the header
  // watch. If both are zero, Arm gets zero and watches nothing.
  Duration idle = options_.idle_timeout;
  if (idle > Duration::zero() && (hdr <= Duration::zero() || idle < hdr))
    guard->Arm(internal::Guard::kIdle, idle);
  else
    guard->Arm(internal::Guard::kHeaders, hdr);
  auto ua = request.headers.Get("User-Agent");
  Result<internal::Started> started =
      transport_->RoundTrip(guard->ctx, request, *url, ua ? std::string(*ua) : options_.user_agent);
  guard->Disarm();
  if (!started) return guard->Translate(what, started.error());

  // The constructor is private and open to Client as a friend, so std::make_unique could not call
  // it.
  ResponsePtr resp(new Response());
  resp->status_ = started->head.status;
  resp->headers_ = std::move(started->head.headers);
  resp->content_length_ = internal::ContentLength(resp->headers_);
  resp->url_ = *std::move(url);
  resp->what_ = std::move(what);
  resp->exchange_ = std::move(started->body);
  resp->guard_ = std::move(guard);
  return resp;
}

// Each hop is a separate Do with its own Guard, so the request's time limit starts again at every
// hop. Only ctx bounds the whole chain.
Result<ResponsePtr> Follow(const Context& ctx, const Client& client, Request request) {
  std::vector<URL> via;
  for (;;) {
    ResponsePtr resp = BASE_TRY(client.Do(ctx, request));
    via.push_back(resp->url());
    int s = resp->status();
    if (s != 301 && s != 302 && s != 303 && s != 307 && s != 308) return resp;
    std::string loc = resp->location();
    if (loc.empty()) return resp;
    std::string what = fmt::format("{} {}", MethodName(request.method), request.url);
    Result<URL> next = Resolve(resp->url(), loc);
    if (!next) return Prefix(what, next.error());
    // A fragment is for the client alone and is not part of what a server is asked for.
    next->has_fragment = false;
    next->fragment.clear();
    // An empty function set as the policy skips this check, and the hop limit with it.
    if (const RedirectPolicy& policy = client.redirect_policy()) {
      if (Error e = policy(*next, via)) return Prefix(fmt::format("{}: redirect to {}", what, next->String()), e);
    }
    // A short redirect body is read away so that its connection can serve the next hop; when
    // that fails, the next hop only opens a new connection.
    base::IgnoreError(resp->ReadAll(64 * 1024));
    // Ends the exchange before the next Do, so a connection fit for reuse is back with the
    // transport by then.
    resp.reset();
    // A 301 after a GET skips this and keeps its headers; a 303 comes through here whatever the
    // method. Content-Type and Content-Length described the body that is now cleared, so they go
    // with it.
    if (s == 303 || ((s == 301 || s == 302) && request.method == Method::kPost)) {
      request.method = Method::kGet;
      request.body.clear();
      Headers kept;
      for (const Header& h : request.headers.all())
        if (!EqualsIgnoreCase(h.name, "Content-Type") && !EqualsIgnoreCase(h.name, "Content-Length")) kept.Add(h.name, h.value);
      request.headers = std::move(kept);
    }
    request.url = next->String();
  }
}

}  // namespace base::http
