// What a caller hands the update engine for one check, and what the engine reports back.
//
//   client::Options opts;
//   opts.UserAgent = "VelmoraLauncher";
//   opts.Channel = "client";
//   opts.OnProgress = [](const client::Progress& p) { ... };   // any thread, must not block
//   ... Check(ctx, folder, opts) ...
//
// The engine copies Options at the start of a check (the plan keeps the copy for its
// apply), so later changes by the caller have no effect. Progress callbacks run on the
// engine's worker tasks as well as on the task that runs the check or apply: the callback
// must accept calls from any thread; throttled calls never overlap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "updates/client/progress.h"

namespace base::http {
class Client;
}

namespace updates::client {

// One progress report, passed by value. The engine reports the phases check, prepare,
// download, install and done; File is a path as the manifest writes it, or empty.
struct Progress {
  ProgressPhase Phase = ProgressPhase::kNone;
  int64_t Done = 0;
  int64_t Total = 0;
  std::string File;

  friend bool operator==(const Progress&, const Progress&) = default;
};

using ProgressFunc = std::function<void(const Progress&)>;

// Used when UserAgent is empty, and when IdleTimeout is zero or negative.
inline constexpr const char* kDefaultUserAgent = "vexsync/1";
inline constexpr base::Duration kDefaultIdleTimeout = std::chrono::seconds(45);
// Workers below 1 mean this many; above kMaxWorkers mean kMaxWorkers.
inline constexpr int kDefaultWorkers = 4;
inline constexpr int kMaxWorkers = 32;

struct Options {
  // Parallel chunk downloads; see workers(). The same number plus 2 is the transport's
  // limit of idle connections per host.
  int Workers = 0;
  // When given, the engine works on a copy of it with its own redirect policy; when
  // absent the engine builds its own client.
  std::shared_ptr<const base::http::Client> HTTPClient;
  // The User-Agent header; empty means kDefaultUserAgent.
  std::string UserAgent;
  // Receives the progress reports of a check; absent means no reports. An apply reports to
  // the callback handed to it instead.
  ProgressFunc OnProgress;
  // The current time for the manifest's expiry test and the installation time in the
  // state file; absent means the system clock.
  std::function<base::WallTime()> Now;
  // The channel the manifest must name and the state subfolder's name.
  std::string Channel;
  // The channel's folder on the update server; empty means Channel.
  std::string ChannelDir;
  // Longest silence of the server before a request is abandoned; <= 0 means 45 s.
  base::Duration IdleTimeout{0};

  // The derived values every part of the engine reads.
  int workers() const;                 // Workers clamped to [1, 32], below 1 meaning 4
  const std::string& channelDir() const;  // ChannelDir, else Channel
  base::WallTime now() const;          // Now(), else the system clock
  const std::string& userAgent() const;   // UserAgent, else "vexsync/1"
  base::Duration idleTimeout() const;  // IdleTimeout, else 45 s
};

}  // namespace updates::client
