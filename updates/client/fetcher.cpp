#include "updates/client/fetcher_internal.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/crypto.h"
#include "base/text.h"
#include "updates/client/errors_internal.h"
#include "updates/client/hooks_internal.h"
#include "updates/manifest/signature.h"

namespace updates::client {

using base::Duration;
using base::Error;
using base::http::URL;

base::Result<base::Bytes> ParsePublicKey(std::string_view text) { return manifest::ParsePublicKey(text); }

// ---- Channel URL and redirects ----------------------------------------------------------

namespace {

// The redirect policy; a free function of the channel URL so that the client holding it
// does not hold the fetcher.
Error CheckRedirect(const URL& channel, const URL& next, const std::vector<URL>& via) {
  if (via.size() > static_cast<size_t>(kMaxRedirects)) return base::Detail(ErrUnsafeURL, "too many redirects");
  if (next.scheme != channel.scheme && !(channel.scheme == "http" && next.scheme == "https"))
    return base::Detail(ErrUnsafeURL, fmt::format("redirect to {} scheme refused", next.scheme));
  if (!sameHost(channel, next))
    return base::Detail(ErrUnsafeURL, fmt::format("redirect to another host ({}) refused", next.HostPort()));
  return {};
}

}  // namespace

base::Result<URL> channelURL(std::string_view base, std::string_view channelDir) {
  Error bad = base::Detail(ErrUnsafeURL, "bad update URL " + base::Quote(base));
  base::Result<URL> parsed = base::http::ParseURL(base::TrimSpace(base));
  if (!parsed) return bad;
  URL u = *std::move(parsed);
  if ((u.scheme != "http" && u.scheme != "https") || u.host.empty() || !u.opaque.empty()) return bad;
  if (u.has_userinfo) return base::Detail(ErrUnsafeURL, "update URL must not contain credentials");

  // The path is compared and extended in its plain form and escaped again afterwards, so
  // an escaped spelling of the channel folder is recognised too.
  std::string path = base::http::UnescapePath(u.path);
  while (!path.empty() && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  if (last == channelDir)
    path += '/';
  else
    path += fmt::format("/{}/", channelDir);

  URL out;
  out.scheme = u.scheme;
  out.has_authority = true;
  out.host = u.host;
  out.port = u.port;
  out.path = base::http::EscapePath(path);
  return out;
}

bool sameHost(const URL& channel, const URL& next) {
  if (!base::EqualsIgnoreCase(channel.host, next.host)) return false;
  int want = channel.EffectivePort(), got = next.EffectivePort();
  if (want == got) return true;
  return channel.scheme == "http" && next.scheme == "https" && got == 443;
}

Error fetcher::checkRedirect(const URL& next, const std::vector<URL>& via) const { return CheckRedirect(base, next, via); }

base::Result<fetcher> newFetcher(std::string_view base, std::string_view channelDir, const Options& opts) {
  fetcher f;
  f.base = BASE_TRY(channelURL(base, channelDir));
  f.ua = opts.userAgent();
  f.idle = opts.idleTimeout();
  std::shared_ptr<base::http::Client> hc;
  if (opts.HTTPClient) {
    hc = std::make_shared<base::http::Client>(*opts.HTTPClient);
  } else {
    base::http::Options ho;
    ho.user_agent = f.ua;
    ho.header_timeout = std::chrono::seconds(30);
    ho.connect_timeout = std::chrono::seconds(15);
    ho.tcp_keepalive = std::chrono::seconds(30);
    ho.max_idle_per_host = opts.workers() + 2;
    hc = std::make_shared<base::http::Client>(ho);
  }
  hc->SetRedirectPolicy(
      [channel = f.base](const URL& next, const std::vector<URL>& via) { return CheckRedirect(channel, next, via); });
  f.hc = std::move(hc);
  return f;
}

// ---- Idle timer -------------------------------------------------------------------------

std::shared_ptr<idleTimer> idleTimer::start(Duration idle, std::function<void()> onFire, base::Timers& timers) {
  auto t = std::make_shared<idleTimer>(idle, std::move(onFire), timers);
  t->self_ = t;
  std::lock_guard lock(t->mu_);
  t->schedule(idle);
  return t;
}

idleTimer::idleTimer(Duration idle, std::function<void()> onFire, base::Timers& timers)
    : timers_(timers), idle_(idle), onFire_(std::move(onFire)), last_(timers.Now().time_since_epoch().count()) {}

idleTimer::~idleTimer() { stop(); }

void idleTimer::restart() { last_.store(timers_.Now().time_since_epoch().count(), std::memory_order_relaxed); }

void idleTimer::stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  if (id_) timers_.Cancel(id_);
  id_ = 0;
}

void idleTimer::schedule(Duration d) {
  id_ = timers_.After(d, [w = self_] {
    if (auto t = w.lock()) t->tick();
  });
}

// Activity only moves a timestamp; the timer wakes once per idle period and goes back to
// sleep for what remains since the last activity.
void idleTimer::tick() {
  std::lock_guard lock(mu_);
  if (stopped_) return;
  id_ = 0;
  base::SteadyTime now = timers_.Now();
  base::SteadyTime due = base::SteadyTime(base::SteadyTime::duration(last_.load(std::memory_order_relaxed))) + idle_;
  if (now < due) {
    schedule(due - now);
    return;
  }
  stopped_ = true;
  // Under the lock, so that no firing starts after stop() has returned.
  if (onFire_) onFire_();
}

// ---- Requests ---------------------------------------------------------------------------

namespace {

// Gives s a capacity of exactly cap: std::string may round a growing reserve up to twice its
// old capacity, a fresh one takes what is asked. The old and the new buffer are held only
// while the bytes move over.
void ReserveExactly(std::string& s, size_t cap) {
  std::string next;
  next.reserve(cap);
  next.append(s);
  s.swap(next);
}

// Ends a request's context on every way out of the function that made it.
struct EndOnExit {
  const base::CancelFunc& cancel;
  ~EndOnExit() { cancel(); }
};

}  // namespace

idleBody::idleBody(base::http::ResponsePtr resp, std::shared_ptr<idleTimer> timer, Duration idle,
                   base::CancelFunc cancel, std::shared_ptr<std::atomic<bool>> fired)
    : resp_(std::move(resp)), timer_(std::move(timer)), idle_(idle), cancel_(std::move(cancel)), fired_(std::move(fired)) {}

idleBody::~idleBody() { Close(); }

base::Result<size_t> idleBody::Read(char* buf, size_t n) {
  if (!resp_) return base::NewError("response body already closed");
  base::Result<size_t> r = resp_->Read(buf, n);
  if (!r) {
    if (fired_->load())
      return base::Prefix(fmt::format("no data from the update server for {}", base::FormatDuration(idle_)), r.error());
    return r.error();
  }
  if (*r > 0) timer_->restart();
  return r;
}

void idleBody::Close() {
  if (timer_) timer_->stop();
  // The response goes before the context ends, so that its connection returns to the pool
  // instead of being aborted.
  resp_.reset();
  if (cancel_) cancel_();
  cancel_ = nullptr;
}

base::http::Request fetcher::request(std::string_view path, bool noCache) const {
  URL u = base;
  u.path += path;
  base::http::Request req;
  req.method = base::http::Method::kGet;
  req.url = u.String();
  req.headers.Add("User-Agent", ua);
  if (noCache) {
    req.headers.Add("Cache-Control", "no-cache");
    req.headers.Add("Pragma", "no-cache");
  }
  return req;
}

base::Result<std::unique_ptr<idleBody>> fetcher::openBody(const base::Context& ctx, std::string_view path,
                                                          bool noCache) const {
  auto [rctx, cancel] = base::WithCancel(ctx);
  auto fired = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<idleTimer> timer = idleTimer::start(idle, [fired, cancel = cancel] {
    fired->store(true);
    cancel();
  });
  base::Result<base::http::ResponsePtr> sent = base::http::Follow(rctx, *hc, request(path, noCache));
  auto finish = [&](base::http::ResponsePtr resp, Error e) -> Error {
    timer->stop();
    resp.reset();
    cancel();
    return e;
  };
  if (!sent) {
    Error e = sent.error();
    if (base::Is(e, ErrUnsafeURL) || ctx.Done()) return finish(nullptr, e);
    if (fired->load())
      return finish(nullptr, markRetryable(base::Detail(ErrNetwork, fmt::format("no answer from the update server for {} ({})",
                                                                               base::FormatDuration(idle), path))));
    return finish(nullptr, markRetryable(base::Detail(ErrNetwork, e.text())));
  }
  base::http::ResponsePtr resp = *std::move(sent);
  int status = resp->status();
  if (status == 200) {
    timer->restart();
    return std::make_unique<idleBody>(std::move(resp), std::move(timer), idle, cancel, std::move(fired));
  }
  if (status == 404)
    return finish(std::move(resp),
                  base::Both(ErrNetwork, base::Detail(ErrNotFound, fmt::format("{} not found on the update server (404)", path))));
  Error e = base::Detail(ErrNetwork, fmt::format("{}: HTTP {}", path, status));
  if (status >= 500 || status == 429 || status == 408) e = markRetryable(e);
  return finish(std::move(resp), e);
}

base::Result<std::string> fetcher::getSmall(const base::Context& ctx, std::string_view path, size_t limit,
                                            bool noCache) const {
  std::unique_ptr<idleBody> body = BASE_TRY(openBody(ctx, path, noCache));
  std::optional<int64_t> declared = body->contentLength();
  if (declared && *declared > static_cast<int64_t>(limit))
    return base::Detail(ErrTooLarge, fmt::format("{} is {} bytes (limit {})", path, *declared, limit));
  auto failed = [&](const Error& e) {
    return markRetryable(base::Detail(ErrNetwork, fmt::format("reading {}: {}", path, e.text())));
  };

  // One buffer that never passes the limit (the 64 MiB manifest lives in a 32-bit process):
  // the declared size, else doubling from 64 KiB. When it is full, one byte more tells
  // whether the body goes on; beyond the limit that byte is all that is read.
  size_t cap = declared ? static_cast<size_t>(*declared) : std::min<size_t>(limit, 64 * 1024);
  std::string out;
  ReserveExactly(out, cap);
  for (;;) {
    if (out.size() == cap) {
      char extra;
      base::Result<size_t> r = body->Read(&extra, 1);
      if (!r) return failed(r.error());
      if (*r == 0) break;
      if (cap >= limit) return base::Detail(ErrTooLarge, fmt::format("{} is bigger than {} bytes", path, limit));
      cap = std::min(limit, std::max<size_t>(cap * 2, 64 * 1024));
      ReserveExactly(out, cap);
      out.push_back(extra);
      continue;
    }
    size_t old = out.size();
    size_t n = std::min<size_t>(64 * 1024, cap - old);
    out.resize(old + n);
    base::Result<size_t> r = body->Read(out.data() + old, n);
    if (!r) return failed(r.error());
    out.resize(old + *r);
    if (*r == 0) break;
  }
  return out;
}

Error fetcher::getBlob(const base::Context& ctx, std::string_view h, std::span<uint8_t> buf) const {
  std::string_view shortHash = h.substr(0, 12);
  std::string path = fmt::format("blobs/{}/{}", h.substr(0, 2), h);
  // The request's own context: the read after the last byte may end it.
  auto [bctx, bcancel] = base::WithCancel(ctx);
  EndOnExit end{bcancel};
  std::unique_ptr<idleBody> body = BASE_TRY(openBody(bctx, path, false));
  const int64_t size = static_cast<int64_t>(buf.size());
  if (std::optional<int64_t> declared = body->contentLength(); declared && *declared != size) {
    std::string detail = fmt::format("blob {} is {} bytes, expected {}", shortHash, *declared, size);
    if (*declared > size) return base::Detail(ErrTooLarge, detail);
    return markRetryable(base::Detail(ErrMismatch, detail));
  }

  char* p = reinterpret_cast<char*>(buf.data());
  size_t got = 0;
  while (got < buf.size()) {
    base::Result<size_t> r = body->Read(p + got, buf.size() - got);
    if (!r) return markRetryable(base::Detail(ErrNetwork, fmt::format("blob {}: {}", shortHash, r.error().text())));
    if (*r == 0)
      return markRetryable(
          base::Detail(ErrNetwork, fmt::format("blob {}: {}", shortHash, base::http::ErrUnexpectedEOF.text())));
    got += *r;
  }
  // Without a declared length only the server's silence ends the body: wait briefly for a
  // byte more, then end the request (the body is done with either way).
  base::Timers::Id probe = base::RealTimers().After(std::min(kBlobEndProbe, idle), bcancel);
  char extra;
  base::Result<size_t> more = body->Read(&extra, 1);
  base::RealTimers().Cancel(probe);
  if (more && *more > 0)
    return base::Detail(ErrTooLarge, fmt::format("blob {} is longer than {} bytes", shortHash, size));
  body->Close();

  if (base::Sha256Hex(std::string_view(p, buf.size())) != h)
    return markRetryable(base::Detail(ErrMismatch, fmt::format("blob {} has a wrong sha256", shortHash)));
  return {};
}

// ---- Retries and the manifest ------------------------------------------------------------

Error sleepCtx(const base::Context& ctx, Duration d) { return ctx.Wait(d); }

Error retry(const base::Context& ctx, int attempts, const std::function<Error(const base::Context&)>& op) {
  // Fewer than one attempt would report success for work never done.
  attempts = std::max(attempts, 1);
  Error last;
  for (int i = 0; i < attempts; ++i) {
    last = op(ctx);
    if (!last) return {};
    if (!isRetryable(last) || ctx.Done()) break;
    if (i + 1 < attempts) {
      if (Error e = backoffHook(ctx, i)) return e;
    }
  }
  return stripRetryable(last);
}

namespace {

// "<ErrNoRelease> (<why>)", recognised as ErrNoRelease only: the missing manifest is the
// news, not the network.
Error NoRelease(const Error& why) {
  auto node = std::make_shared<Error::Node>();
  node->text = fmt::format("{} ({})", ErrNoRelease.text(), why.text());
  node->wrapped[0] = ErrNoRelease;
  return Error(std::move(node));
}

}  // namespace

base::Result<fetchedManifest> fetcher::fetchManifest(const base::Context& ctx, std::span<const uint8_t> pub) const {
  for (int round = 0;; ++round) {
    std::string data, sig;
    bool gotManifest = false;
    Error err = retry(ctx, kManifestAttempts, [&](const base::Context& c) -> Error {
      gotManifest = false;
      auto [dctx, dcancel] = base::WithTimeout(c, manifestDeadline_);
      base::Result<std::string> d = getSmall(dctx, "manifest.json", kManifestLimit, true);
      if (!d) {
        dcancel();
        return d.error();
      }
      data = *std::move(d);
      gotManifest = true;
      base::Result<std::string> s = getSmall(dctx, "manifest.sig", kSignatureLimit, true);
      dcancel();
      if (!s) return s.error();
      sig = *std::move(s);
      return {};
    });
    if (err) {
      if (base::Is(err, ErrNotFound) && !gotManifest) return NoRelease(err);
      if (!ctx.Done() && base::Is(err, base::ErrDeadlineExceeded))
        return base::Detail(ErrNetwork,
                            fmt::format("the manifest download took longer than {}", base::FormatDuration(manifestDeadline_)));
      return err;
    }

    if (Error v = manifest::Verify(pub, data, sig)) {
      if (round + 1 >= kSignatureRounds) return base::Detail(ErrSignature, v.text());
      // A mirror may still be serving a half-published release: fetch both files afresh.
      if (Error e = backoffHook(ctx, round + 1)) return e;
      continue;
    }

    base::Result<manifest::Manifest> m = manifest::Parse(data);
    if (!m) {
      if (base::Is(m.error(), manifest::ErrInvalid)) return base::Detail(ErrInvalidManifest, m.error().text());
      return m.error();
    }
    return fetchedManifest{std::move(data), std::move(sig), *std::move(m)};
  }
}

}  // namespace updates::client
