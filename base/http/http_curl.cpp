// The libcurl transport (Linux and other POSIX systems).
//
// Each connection is a pair of a multi handle and an easy handle with a connection cache
// of one; the pair is kept in a pool keyed by scheme, host, port and proxy, so a later
// request to the same place reuses the live connection. Every exchange is driven on the
// caller's thread with curl_multi_poll, which curl_multi_wakeup interrupts when the
// context ends: that is what makes a cancel return at once from any blocking step.
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

#include <poll.h>

#include "base/http/transport.h"
#include "base/text.h"

namespace base::http::internal {
namespace {

struct Conn {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::string key;
  SteadyTime idle_since{};
  curl_socket_t socket = CURL_SOCKET_BAD;  // the kept connection, while pooled

  Conn() {
    multi = curl_multi_init();
    easy = curl_easy_init();
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  }
  ~Conn() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
};

class CurlTransport;

// True when the socket has data or an end of stream waiting (or cannot be polled).
bool Readable(curl_socket_t s) {
  if (s == CURL_SOCKET_BAD) return false;
  pollfd p{s, POLLIN, 0};
  return poll(&p, 1, 0) != 0;
}

class CurlExchange final : public Exchange {
 public:
  CurlExchange(std::shared_ptr<CurlTransport> owner, std::unique_ptr<Conn> conn) : owner_(std::move(owner)), conn_(std::move(conn)) {}
  ~CurlExchange() override;

  Result<Started> Start(const Context& ctx, const Request& request, const URL& url, const std::string& ua,
                        const Options& options, const ProxyConfig& proxy);
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  static size_t OnHeader(char* data, size_t size, size_t n, void* self);
  static size_t OnWrite(char* data, size_t size, size_t n, void* self);

  // Drives the transfer until the head is complete (want_body false) or body bytes are
  // waiting (want_body true), or the transfer ends. Fails when the context ends.
  Error Pump(bool want_body);
  Error TransferError() const;

  std::shared_ptr<CurlTransport> owner_;
  std::unique_ptr<Conn> conn_;
  Registration reg_;
  std::atomic<bool> aborted_{false};
  curl_slist* headers_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {};

  std::string raw_head_;
  size_t head_bytes_ = 0;  // of every head, interim ones included
  bool head_done_ = false;
  std::string pending_;
  size_t pending_pos_ = 0;
  bool finished_ = false;
  bool attached_ = false;
  CURLcode result_ = CURLE_OK;
};

class CurlTransport final : public Transport, public std::enable_shared_from_this<CurlTransport> {
 public:
  CurlTransport(const Options& options, const ProxyConfig& proxy) : options_(options), proxy_(proxy) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Result<Started> RoundTrip(const Context& ctx, const Request& request, const URL& url, const std::string& ua) override {
    std::string key = fmt::format("{}://{}:{}|{}", url.scheme, AsciiLower(url.host), url.EffectivePort(), proxy_.ProxyFor(url));
    auto ex = std::make_unique<CurlExchange>(shared_from_this(), Acquire(key));
    Started started = BASE_TRY(ex->Start(ctx, request, url, ua, options_, proxy_));
    started.body = std::move(ex);
    return started;
  }

  std::unique_ptr<Conn> Acquire(const std::string& key) {
    std::lock_guard lock(mu_);
    SteadyTime now = std::chrono::steady_clock::now();
    // Drop connections that sat unused for too long; the server has likely closed them.
    std::erase_if(pool_, [&](const std::unique_ptr<Conn>& c) { return now - c->idle_since > options_.idle_conn_timeout; });
    // An idle connection with something to read is unusable: the server closed it, or
    // sent more than it declared, and those bytes would be read as the next answer.
    std::erase_if(pool_, [&](const std::unique_ptr<Conn>& c) { return c->key == key && Readable(c->socket); });
    for (auto it = pool_.rbegin(); it != pool_.rend(); ++it) {
      if ((*it)->key == key) {
        std::unique_ptr<Conn> c = std::move(*it);
        pool_.erase(std::next(it).base());
        return c;
      }
    }
    auto c = std::make_unique<Conn>();
    c->key = key;
    return c;
  }

  void Release(std::unique_ptr<Conn> c) {
    std::lock_guard lock(mu_);
    int same = static_cast<int>(std::count_if(pool_.begin(), pool_.end(), [&](const auto& p) { return p->key == c->key; }));
    if (same >= options_.max_idle_per_host) return;  // closes it
    c->idle_since = std::chrono::steady_clock::now();
    pool_.push_back(std::move(c));
  }

 private:
  Options options_;
  ProxyConfig proxy_;
  std::mutex mu_;
  std::deque<std::unique_ptr<Conn>> pool_;
};

long Millis(Duration d) { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }
long Seconds(Duration d) { return std::max(1L, static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(d).count())); }

Result<Started> CurlExchange::Start(const Context& ctx, const Request& request, const URL& url, const std::string& ua,
                                    const Options& options, const ProxyConfig& proxy) {
  CURL* e = conn_->easy;
  // Options left by an earlier request must not leak into this one; the live
  // connection sits in the multi handle's cache and survives the reset.
  curl_easy_reset(e);
  std::string target = url.String();
  if (url.has_fragment) target = target.substr(0, target.rfind('#'));
  curl_easy_setopt(e, CURLOPT_URL, target.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
  if (options.connect_timeout > Duration::zero()) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, Millis(options.connect_timeout));
  if (options.tcp_keepalive > Duration::zero()) {
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, Seconds(options.tcp_keepalive));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, Seconds(options.tcp_keepalive));
  }
  if (options.idle_conn_timeout > Duration::zero()) curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, Seconds(options.idle_conn_timeout));
  // The proxy is always set explicitly, so curl never reads the environment on its own.
  std::string via = proxy.ProxyFor(url);
  curl_easy_setopt(e, CURLOPT_PROXY, via.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!ua.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, ua.c_str());

  for (const Header& h : request.headers.all()) {
    if (EqualsIgnoreCase(h.name, "User-Agent")) continue;
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    headers_ = curl_slist_append(headers_, line.c_str());
  }
  // No "Expect: 100-continue" round trip before a POST body.
  headers_ = curl_slist_append(headers_, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_);
  if (request.method == Method::kPost) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlExchange::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlExchange::OnWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);

  if (curl_multi_add_handle(conn_->multi, e) != CURLM_OK) return NetError("curl: cannot start the transfer", 0);
  attached_ = true;
  CURLM* multi = conn_->multi;
  reg_ = ctx.OnDone([this, multi] {
    aborted_.store(true);
    curl_multi_wakeup(multi);
  });

  BASE_TRY(Pump(false));
  if (!head_done_) return TransferError();
  Started s;
  if (!ParseHead(raw_head_, &s.head)) return NetError("malformed response head", 0);
  return s;
}

size_t CurlExchange::OnHeader(char* data, size_t size, size_t n, void* p) {
  auto* self = static_cast<CurlExchange*>(p);
  std::string_view line(data, size * n);
  // Returning less than was given aborts the transfer.
  self->head_bytes_ += line.size();
  if (self->head_bytes_ > kMaxResponseHead) return 0;
  if (line.starts_with("HTTP/")) self->raw_head_.clear();
  self->raw_head_.append(line);
  if (line == "\r\n" || line == "\n") {
    Head h;
    // Interim answers (100 Continue) are followed by the real head.
    if (ParseHead(self->raw_head_, &h) && h.status >= 200) self->head_done_ = true;
  }
  return size * n;
}

size_t CurlExchange::OnWrite(char* data, size_t size, size_t n, void* p) {
  auto* self = static_cast<CurlExchange*>(p);
  self->head_done_ = true;
  self->pending_.append(data, size * n);
  return size * n;
}

Error CurlExchange::Pump(bool want_body) {
  for (;;) {
    if (aborted_.load()) return NetError("aborted", CURLE_ABORTED_BY_CALLBACK);
    if (finished_) return {};
    if (want_body ? pending_pos_ < pending_.size() : head_done_) return {};
    int running = 0;
    CURLMcode mc = curl_multi_perform(conn_->multi, &running);
    if (mc != CURLM_OK) return NetError(fmt::format("curl: {}", curl_multi_strerror(mc)), mc);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(conn_->multi, &left)) {
      if (m->msg == CURLMSG_DONE) {
        finished_ = true;
        result_ = m->data.result;
      }
    }
    if (finished_ || (want_body ? pending_pos_ < pending_.size() : head_done_)) continue;
    mc = curl_multi_poll(conn_->multi, nullptr, 0, 1000, nullptr);
    if (mc != CURLM_OK) return NetError(fmt::format("curl: {}", curl_multi_strerror(mc)), mc);
  }
}

Error CurlExchange::TransferError() const {
  std::string text = errbuf_[0] ? std::string(errbuf_) : std::string(curl_easy_strerror(result_));
  // curl refuses a single header line beyond its own limit (100 KiB) as out of memory
  // before it reaches our count.
  if (!head_done_ && (head_bytes_ > kMaxResponseHead || result_ == CURLE_OUT_OF_MEMORY)) return HeadTooLarge(result_);
  switch (result_) {
    case CURLE_OK:
      return NetError("connection closed without a response", 0);
    case CURLE_OPERATION_TIMEDOUT:
      return KindWrap(text, ErrorKind::kTimeout, ErrConnectTimeout, result_);
    case CURLE_PARTIAL_FILE:
      return KindWrap(text, ErrorKind::kNetworkOp, ErrUnexpectedEOF, result_);
    default:
      return NetError(text, result_);
  }
}

Result<size_t> CurlExchange::Read(char* buf, size_t n) {
  if (pending_pos_ >= pending_.size()) {
    pending_.clear();
    pending_pos_ = 0;
    BASE_TRY(Pump(true));
  }
  if (pending_pos_ < pending_.size()) {
    size_t k = std::min(n, pending_.size() - pending_pos_);
    std::copy_n(pending_.data() + pending_pos_, k, buf);
    pending_pos_ += k;
    return k;
  }
  if (result_ != CURLE_OK) return TransferError();
  return size_t{0};
}

CurlExchange::~CurlExchange() {
  reg_.Release();  // no wakeup can reach the handles after this
  conn_->socket = CURL_SOCKET_BAD;
  if (finished_) curl_easy_getinfo(conn_->easy, CURLINFO_ACTIVESOCKET, &conn_->socket);
  if (attached_) curl_multi_remove_handle(conn_->multi, conn_->easy);
  if (headers_) curl_slist_free_all(headers_);
  // Only a transfer that ran to its end leaves a connection fit for the next request;
  // anything else may have unread bytes on it.
  if (finished_ && result_ == CURLE_OK && !aborted_.load()) {
    curl_easy_setopt(conn_->easy, CURLOPT_HTTPHEADER, nullptr);
    owner_->Release(std::move(conn_));
  }
}

}  // namespace

std::shared_ptr<Transport> NewPlatformTransport(const Options& options, const ProxyConfig& proxy) {
  return std::make_shared<CurlTransport>(options, proxy);
}

}  // namespace base::http::internal
