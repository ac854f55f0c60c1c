// The update-server client: downloads from one channel folder of the update server.
//
// The server is a static file tree; per channel a folder holds "manifest.json",
// "manifest.sig" and "blobs/<h0h1>/<h>", each blob named by the SHA-256 of its bytes.
//
//   fetcher f = BASE_TRY(newFetcher("https://updates.example.org/", "client", opts));
//   fetchedManifest got = BASE_TRY(f.fetchManifest(ctx, key));   // verified and parsed
//   BASE_TRY(retry(ctx, 4, [&](const base::Context& c) { return f.getBlob(c, hash, buf); }));
//
// Every request is bounded by an idle time-out (Options::IdleTimeout) that fires when the
// server stops sending, and every redirect is checked so that a download can be led
// neither to another host nor from https down to http. Transient failures come back marked
// retryable; retry() retries exactly those and strips the mark from what it returns, so no
// caller beyond this unit sees it. Every failure is, or wraps, a sentinel of errors.h.
//
// Threads: a fetcher holds no mutable state; one instance serves all download workers of
// a check and of the apply that follows, at once. Each request owns its context, idle timer
// and fired flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/encoding.h"
#include "base/error.h"
#include "base/http/http.h"
#include "base/http/url.h"
#include "updates/client/engine.h"
#include "updates/manifest/manifest.h"

namespace updates::client {

// Size limits of the two small files.
inline constexpr size_t kManifestLimit = 67108864;  // 64 MiB
inline constexpr size_t kSignatureLimit = 16384;
// How long the read after a blob's last byte waits for one more (a body that goes on is too
// long); a body without a declared length that says nothing more within it is complete, so
// a server that keeps the connection open costs this instead of the idle time. Never more
// than the idle time.
inline constexpr base::Duration kBlobEndProbe = std::chrono::milliseconds(200);
// How long one download of manifest and signature may take in all.
inline constexpr base::Duration kManifestDeadline = std::chrono::minutes(3);
// A redirect chain may have at most this many hops.
inline constexpr int kMaxRedirects = 4;
// Download attempts of the manifest and its signature; verification rounds.
inline constexpr int kManifestAttempts = 3;
inline constexpr int kSignatureRounds = 3;

// The channel's folder URL: base (white space trimmed) must be an absolute http or https
// URL with a host; query and fragment are dropped; the path ends in "/<channelDir>/" (a
// base that already ends in the channel folder keeps it once). Failures wrap ErrUnsafeURL:
// "bad update URL \"<base>\"", or "update URL must not contain credentials".
base::Result<base::http::URL> channelURL(std::string_view base, std::string_view channelDir);

// True when next is on the channel's host: host names equal without regard to letter case,
// and equal ports (absent meaning 80 for http and 443 for https), or an upgrade from http
// to https on port 443.
bool sameHost(const base::http::URL& channel, const base::http::URL& next);

// Measures the silence of one request. restart() notes activity (cheap: no timer is
// rescheduled per read); when idle passes without activity, onFire runs once on a timer
// thread. stop() guarantees onFire will not start afterwards.
class idleTimer {
 public:
  static std::shared_ptr<idleTimer> start(base::Duration idle, std::function<void()> onFire,
                                          base::Timers& timers = base::RealTimers());
  ~idleTimer();
  void restart();
  void stop();

  // Use start().
  idleTimer(base::Duration idle, std::function<void()> onFire, base::Timers& timers);

 private:
  void schedule(base::Duration d);  // with mu_ held
  void tick();

  base::Timers& timers_;
  const base::Duration idle_;
  std::function<void()> onFire_;
  std::weak_ptr<idleTimer> self_;
  std::mutex mu_;
  base::Timers::Id id_ = 0;
  bool stopped_ = false;
  std::atomic<base::SteadyTime::rep> last_;
};

// A 200 response whose body reads restart the request's idle timer. A read that fails
// after the timer fired reads "no data from the update server for <idle>: <failure>".
// Closing (or destroying) it stops the timer, closes the body and ends the request.
class idleBody {
 public:
  idleBody(base::http::ResponsePtr resp, std::shared_ptr<idleTimer> timer, base::Duration idle,
           base::CancelFunc cancel, std::shared_ptr<std::atomic<bool>> fired);
  ~idleBody();
  idleBody(const idleBody&) = delete;
  idleBody& operator=(const idleBody&) = delete;

  // The declared length, when the server sent one.
  std::optional<int64_t> contentLength() const { return resp_ ? resp_->content_length() : std::nullopt; }
  // Up to n bytes into buf; 0 at the end of the body.
  base::Result<size_t> Read(char* buf, size_t n);
  void Close();

 private:
  base::http::ResponsePtr resp_;
  std::shared_ptr<idleTimer> timer_;
  base::Duration idle_;
  base::CancelFunc cancel_;
  std::shared_ptr<std::atomic<bool>> fired_;
};

// What fetchManifest hands back: the bytes exactly as downloaded, and the parsed manifest.
struct fetchedManifest {
  std::string data;  // manifest.json
  std::string sig;   // manifest.sig
  manifest::Manifest m;
};

class fetcher {
 public:
  std::shared_ptr<const base::http::Client> hc;  // the HTTP client; its redirect policy is checkRedirect
  base::http::URL base;    // the channel URL
  std::string ua;          // the User-Agent header
  base::Duration idle{0};  // the idle time-out of one request

  // Called before each redirect is followed (the client's redirect policy). via holds the
  // requests made so far. Refusals wrap ErrUnsafeURL.
  base::Error checkRedirect(const base::http::URL& next, const std::vector<base::http::URL>& via) const;

  // GET of a path relative to the channel URL, redirects followed. On status 200 the open
  // body; every failure wraps ErrNetwork (404 also ErrNotFound) except a refused redirect
  // and the end of ctx, which come back unchanged. Transient failures are marked retryable.
  base::Result<std::unique_ptr<idleBody>> openBody(const base::Context& ctx, std::string_view path,
                                                   bool noCache) const;

  // The whole body of a small file, at most limit bytes; a longer one fails with
  // ErrTooLarge.
  base::Result<std::string> getSmall(const base::Context& ctx, std::string_view path, size_t limit,
                                     bool noCache) const;

  // Downloads the blob of hash h (64 lower-case hex digits) straight into buf, which has
  // exactly the blob's size; checks its length and SHA-256.
  base::Error getBlob(const base::Context& ctx, std::string_view h, std::span<uint8_t> buf) const;

  // Manifest and signature (fresh copies, retried, under the manifest deadline), verified
  // with pub in up to three rounds, then parsed. ErrNoRelease when the channel has no
  // manifest; ErrSignature when no round verifies; ErrInvalidManifest when it does not parse.
  base::Result<fetchedManifest> fetchManifest(const base::Context& ctx, std::span<const uint8_t> pub) const;

  // The deadline of one manifest download (3 minutes); tests shorten it.
  void setManifestDeadlineForTesting(base::Duration d) { manifestDeadline_ = d; }

 private:
  base::http::Request request(std::string_view path, bool noCache) const;
  base::Duration manifestDeadline_ = kManifestDeadline;
};

// A fetcher for the channel folder channelDir under base. Uses a copy of
// opts.HTTPClient when given, else a client of its own (response headers within 30 s,
// connection set-up within 15 s, TCP keep-alive every 30 s, workers + 2 idle connections
// per host, proxies from the environment); either way with checkRedirect as its redirect
// policy. Fails with the channelURL failure.
base::Result<fetcher> newFetcher(std::string_view base, std::string_view channelDir, const Options& opts);

// Runs op up to attempts times while it fails with a retryable failure and ctx lives,
// pausing backoffHook(ctx, i) after attempt i. Returns null on success, else the last
// failure without its retryable mark, or ctx's failure when ctx ends during a pause.
base::Error retry(const base::Context& ctx, int attempts, const std::function<base::Error(const base::Context&)>& op);

// Waits d; ctx's failure when ctx ends first.
base::Error sleepCtx(const base::Context& ctx, base::Duration d);

}  // namespace updates::client
