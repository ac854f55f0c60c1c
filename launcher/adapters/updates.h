// The update adapters: the controller's Updater, Plan and SelfUpdater over the update
// engine, and the fake updater of the "fake-update" mode.
//
//   app::Updates u = app::newUpdates(cfg, app::kVersion);   // both none for a bad key
//   options.Updater = u.updater;  options.SelfUpdater = u.self;
//
// Every request carries the User-Agent "VelmoraLauncher", and every engine error reaches
// the controller through mapErr, so both the launcher's class and the engine's sentinel
// stay testable.
//
// Threads: Check, Apply and Update run on the controller's tasks; their progress receivers
// are called there and on the engine's workers. SetBase is called on the main thread, also
// while an earlier operation runs: each operation works on the base and channel that were
// set when it started, and a later SetBase affects only later operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/encoding.h"
#include "launcher/app/core/config.h"
#include "launcher/app/core/controller.h"
#include "updates/client/engine.h"

namespace app {

inline constexpr const char* kUserAgent = "VelmoraLauncher";
// How long a restarted launcher waits for the one that started it.
inline constexpr base::Duration kParentWait = std::chrono::seconds(15);

struct Updates {
  std::shared_ptr<Updater> updater;
  std::shared_ptr<SelfUpdater> self;
};

// The adapters for the configured update server and channels, or none of them when the
// configuration's public key does not parse (logged: the launcher then has no update
// channel). engine holds the engine options every operation starts from (an HTTP client,
// time-outs); the User-Agent, the channel folder and the progress receiver are the
// adapters' own.
Updates newUpdates(const Config& cfg, std::string_view version, updates::client::Options engine = {});

// The entry point's start hook: waits up to kParentWait for a launcher that restarted
// this one (nothing when this process was not started so).
void waitForParentLauncher();

// The client channel over the engine.
class realUpdater final : public Updater {
 public:
  realUpdater(std::string base, base::Bytes pubKey, updates::client::Options engine);
  void SetBase(const std::string& base, const std::string& channel) override;
  base::Result<std::shared_ptr<Plan>> Check(const base::Context& ctx, const std::string& folder, bool full,
                                            const ProgressFunc& progress) override;
  // The base the next check uses.
  std::string Base() const;

 private:
  mutable std::mutex mu_;  // guards base_ only
  std::string base_;
  const base::Bytes pubKey_;
  const updates::client::Options engine_;
};

// The launcher's own channel over the engine.
class realSelf final : public SelfUpdater {
 public:
  realSelf(std::string root, std::string chanDir, base::Bytes pubKey, std::string version,
           updates::client::Options engine);
  void SetBase(const std::string& base, const std::string& channel) override;
  base::Result<bool> Update(const base::Context& ctx) override;
  base::Error Restart(const std::vector<std::string>& args) override;
  void Cleanup() override;

  // The server and the engine options the next Update uses (the channel folder without
  // its leading and trailing "/").
  std::string Root() const;
  updates::client::Options EngineOptions() const;

 private:
  mutable std::mutex mu_;  // guards root_ and chanDir_ only
  std::string root_;
  std::string chanDir_;
  const base::Bytes pubKey_;
  const std::string version_;
  const updates::client::Options engine_;
};

// A simulated client channel: a check and an update with progress, without a server.
// Made by NewFakeUpdater (its plans keep it alive); the fields are set before first use.
// The first plain check offers an update; once one was applied, plain checks are up to
// date and a full check (repair) verifies and installs everything again.
class FakeUpdater final : public Updater, public std::enable_shared_from_this<FakeUpdater> {
 public:
  base::Result<std::shared_ptr<Plan>> Check(const base::Context& ctx, const std::string& folder, bool full,
                                            const ProgressFunc& progress) override;

  int Files = 24;                 // files of the simulated release
  int64_t FileSize = 3145728;     // size of each
  base::Duration Step = std::chrono::milliseconds(40);  // the simulated time unit
  std::string Remote = "1.2.208022";
  int Changed = 2;                // files the simulated update installs

  // Waits d unless ctx ends first (then its error). Tests replace it to run without time.
  std::function<base::Error(const base::Context& ctx, base::Duration d)> WaitForTesting;

  bool upToDate() const;
  void markUpToDate();
  // Waits d; a cancellation ends the wait with ErrCanceled carrying its reason.
  base::Error wait(const base::Context& ctx, base::Duration d) const;

 private:
  mutable std::mutex mu_;  // guards upToDate_
  bool upToDate_ = false;
};

std::shared_ptr<FakeUpdater> NewFakeUpdater();

}  // namespace app
