// A small HTTP/1.1 client: the update engine, the launcher feed and crash reports use it.
//
// A Client sends one Request and hands back a Response as soon as the status line and
// headers have arrived; the body is then streamed by the caller (Read, ReadAll or ReadTo),
// chunk by chunk as it arrives. The client never follows a redirect by itself: a 3xx
// answer comes back like any other, with its Location. Callers that want redirects use
// Follow, which asks the client's redirect policy before each hop.
//
//   base::http::Options o;
//   o.user_agent = "launcher/1";
//   o.idle_timeout = 45s;
//   base::http::Client client(o);
//   auto resp = BASE_TRY(client.Do(ctx, {.url = "https://example.org/manifest.json"}));
//   if (resp->status() != 200) ...
//   std::string body = BASE_TRY(resp->ReadAll(64 << 20));
//
// Time limits. `connect_timeout` bounds opening the connection; `header_timeout` bounds
// the wait for the response headers, measured from the start of the exchange; the idle
// time-out fires when a read of the body (or the wait for the headers) sees no byte for
// that long; the whole-request limit (Request::timeout, else Options::timeout) covers
// everything up to the last body byte. A done Context aborts a blocking call at once.
//
// Errors. Every failure of Do and of the body reads carries a kind (base::HasKind):
// kCanceled when the caller's context was canceled (it then wraps base::ErrCanceled),
// kTimeout for every time limit above and for the caller's deadline (wrapping
// ErrConnectTimeout, ErrHeaderTimeout, ErrIdleTimeout, ErrRequestTimeout or
// base::ErrDeadlineExceeded), kNetworkOp for everything the network did (refused, reset,
// closed early: the last wraps ErrUnexpectedEOF; a response head over kMaxResponseHead
// wraps ErrHeadTooLarge), with the transport's code as the system code. Texts start with the method and the URL: "GET http://host/path: ...".
//
// Threads. A Client is safe to use from many threads at once; it keeps connections alive
// and reuses them (at most `max_idle_per_host` idle ones per host). A Response belongs to
// one thread at a time and must be destroyed before the Client that made it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/http/url.h"

namespace base::http {

// "connection set-up timed out"
extern const Error ErrConnectTimeout;
// "no response headers in time"
extern const Error ErrHeaderTimeout;
// "no data from the server within the idle time"
extern const Error ErrIdleTimeout;
// "request took longer than its time limit"
extern const Error ErrRequestTimeout;
// "connection closed before the end of the response body"
extern const Error ErrUnexpectedEOF;
// "response head too large": the status line and header fields of an answer passed
// kMaxResponseHead bytes (a network failure).
extern const Error ErrHeadTooLarge;
inline constexpr size_t kMaxResponseHead = 64 * 1024;
// "redirect refused": what Follow returns when the policy refuses and gives no reason of
// its own; also the refusal of DefaultRedirectPolicy.
extern const Error ErrRedirect;

enum class Method { kGet, kPost };
std::string_view MethodName(Method m);

struct Header {
  std::string name;
  std::string value;
};

// Header fields in order; names compare without regard to letter case.
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<Header> init) : items_(init) {}
  void Add(std::string name, std::string value) { items_.push_back({std::move(name), std::move(value)}); }
  // Replaces every field of this name with one.
  void Set(std::string name, std::string value);
  // The first field of this name.
  std::optional<std::string_view> Get(std::string_view name) const;
  const std::vector<Header>& all() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<Header> items_;
};

struct Request {
  Method method = Method::kGet;
  std::string url;
  Headers headers;   // a "User-Agent" here wins over Options::user_agent
  std::string body;  // sent for POST (with its length); ignored for GET
  Duration timeout{0};  // whole-exchange limit; zero or negative: Options::timeout
};

// Proxies for plain and secure requests, and the hosts reached directly. Read from the
// environment by default: HTTP_PROXY, HTTPS_PROXY and NO_PROXY, each in upper case first,
// then in lower case.
struct ProxyConfig {
  std::string http_proxy;   // "host:port" or "http://host:port"; empty: direct
  std::string https_proxy;  // likewise, for https URLs (through CONNECT)
  // Comma-separated: "*" (everything direct), host names (that host and its
  // subdomains; a leading "." is ignored), IP literals, each optionally with ":port".
  std::string no_proxy;

  static ProxyConfig FromEnvironment();
  // The proxy ("host:port") to use for this URL, or empty for a direct connection.
  std::string ProxyFor(const URL& url) const;
  bool Bypass(const URL& url) const;
};

struct Options {
  std::string user_agent;
  Duration connect_timeout = 15s;
  Duration header_timeout = 30s;
  Duration idle_timeout{0};        // zero: none
  Duration timeout{0};             // default whole-request limit; zero: none
  Duration tcp_keepalive = 30s;    // TCP keep-alive probe interval
  Duration idle_conn_timeout = 90s;  // how long an unused connection is kept
  int max_idle_per_host = 2;
  std::optional<ProxyConfig> proxy;  // unset: ProxyConfig::FromEnvironment() at creation
};

// Decides whether Follow may go on to `next`. `via` holds the URLs requested so far,
// oldest first (so via.size() is 1 at the first redirect). A null Error allows the hop.
using RedirectPolicy = std::function<Error(const URL& next, const std::vector<URL>& via)>;

// At most `max_redirects` hops, and never from https down to http. Refusals wrap
// ErrRedirect: "redirect refused: too many redirects" or "redirect refused: redirect
// from https to http".
RedirectPolicy DefaultRedirectPolicy(int max_redirects = 4);

namespace internal {
class Exchange;
class Transport;
struct Guard;
}  // namespace internal

class Response {
 public:
  ~Response();
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  // The declared Content-Length, when the server sent one.
  std::optional<int64_t> content_length() const { return content_length_; }
  // The Location header as sent, or empty.
  std::string location() const;
  // The URL that gave this answer (the last hop, after Follow).
  const URL& url() const { return url_; }

  // Reads up to n bytes of the body into buf; 0 at its end. Blocks until at least one
  // byte has arrived, the body ends or a time limit or the context stops it. After a
  // failure every further call fails the same way.
  Result<size_t> Read(char* buf, size_t n);
  // Reads the body until its end or until `limit` bytes have been read, whichever comes
  // first; a longer body is cut there without error (read one more byte to find out).
  Result<std::string> ReadAll(size_t limit);
  // Hands every chunk of the body to sink as it arrives, until the end. A failure of the
  // sink stops the reading and is returned unchanged.
  Error ReadTo(const std::function<Error(std::string_view)>& sink);
  // Gives the connection back (reused only when the body was read to its end) and
  // releases the request. Further reads fail. The destructor does this too.
  void Close();

 private:
  friend class Client;
  Response() = default;
  int status_ = 0;
  Headers headers_;
  std::optional<int64_t> content_length_;
  URL url_;
  std::string what_;  // "GET url", the prefix of error texts
  std::unique_ptr<internal::Exchange> exchange_;
  std::shared_ptr<internal::Guard> guard_;
  Error failed_;
  bool done_ = false;
};

using ResponsePtr = std::unique_ptr<Response>;

class Client {
 public:
  // A client over the platform's transport: WinHTTP on Windows, libcurl elsewhere.
  explicit Client(Options options = {});
  // A client over another transport (tests, fakes).
  Client(Options options, std::shared_ptr<internal::Transport> transport);
  ~Client();

  // Sends the request and returns once the headers are in. Never follows redirects.
  // Fails with ErrBadURL for a URL that is not absolute http or https.
  Result<ResponsePtr> Do(const Context& ctx, const Request& request) const;

  // The policy Follow applies; DefaultRedirectPolicy() until set. Set it before the
  // client is shared between threads.
  void SetRedirectPolicy(RedirectPolicy policy) { redirect_policy_ = std::move(policy); }
  const RedirectPolicy& redirect_policy() const { return redirect_policy_; }
  const Options& options() const { return options_; }

 private:
  Options options_;
  std::shared_ptr<internal::Transport> transport_;
  RedirectPolicy redirect_policy_;
};

// Sends the request and follows redirects (301, 302, 303, 307, 308 with a Location) as
// the client's redirect policy allows. 303, and 301/302 after a POST, go on as a GET
// without body; 307 and 308 repeat the method and body. A refusal of the policy is
// returned prefixed with the hop ("GET url: redirect to next: ..."), so sentinels stay
// visible. A 3xx without Location is returned as it is.
Result<ResponsePtr> Follow(const Context& ctx, const Client& client, Request request);

}  // namespace base::http
