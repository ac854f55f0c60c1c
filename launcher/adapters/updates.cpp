/*
 * Connects the controller's update interfaces to the engine, and offers a simulated updater behind
 * the same interface. A check copies its base and options, calls the engine and wraps the engine's
 * plan; Apply on that plan runs the engine again with the caller's progress receiver. Engine
 * failures from checks, applies and self-updates pass through mapErr on the way out. Mutexes guard
 * only the values that SetBase or a finished simulated update can change, and are not held during
 * engine calls or waits.
 */
#include "launcher/adapters/updates.h"

#include <fmt/format.h>

#include "base/log.h"
#include "launcher/adapters/errors.h"
#include "launcher/app/core/errors.h"
#include "updates/client/engine.h"

namespace app {

namespace client = updates::client;

namespace {

Progress fromEngine(const client::Progress& p) { return {p.Phase, p.Done, p.Total, p.File}; }

// The engine's progress receiver for one of ours: every report forwarded unchanged.
client::ProgressFunc forward(const ProgressFunc& progress) {
  // An empty receiver stays empty; wrapped, it would look set and throw std::bad_function_call at
  // the first report. The lambda below holds its own copy, so it does not depend on the caller's
  // reference.
  if (!progress) return nullptr;
  return [progress](const client::Progress& p) { progress(fromEngine(p)); };
}

// Strips every slash at both ends and keeps inner ones: "/a/b//" gives "a/b", and a string of
// slashes gives an empty one.
std::string trimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// One check's engine plan; belongs to one task at a time.
class realPlan final : public Plan {
 public:
  explicit realPlan(client::Plan p) : p_(std::move(p)) {}

  std::string Version() const override { return p_.Version(); }
  int64_t Bytes() const override { return p_.Bytes(); }
  bool UpToDate() const override { return p_.UpToDate(); }
  PlanInfo Info() const override {
    // The engine's lists are reduced to counts here, except ReleaseFiles, which is passed on by
    // name.
    return {.Files = static_cast<int>(p_.Files().size()),
            .Deletes = static_cast<int>(p_.Deletes().size()),
            .InstallBytes = p_.InstallBytes(),
            .ReleaseFiles = p_.ReleaseFiles(),
            .ReleaseBytes = p_.ReleaseBytes(),
            .FirstInstall = p_.FirstInstall()};
  }
  base::Error Apply(const base::Context& ctx, const ProgressFunc& progress) override {
    return mapErr(p_.Apply(ctx, forward(progress)));
  }

 private:
  client::Plan p_;
};

// A plan of the fake updater: its progress script, step by step.
class fakePlan final : public Plan {
 public:
  // Both flags are fixed when the check ends, so a plan made earlier still offers its update after
  // another plan was applied.
  fakePlan(std::shared_ptr<FakeUpdater> f, bool full, bool up) : f_(std::move(f)), full_(full), up_(up) {}

  std::string Version() const override { return f_->Remote; }
  // This is the size of the whole release, although Info reports only the Changed files as
  // installed: by default 75497472 bytes against 6291456.
  int64_t Bytes() const override { return up_ ? 0 : int64_t{f_->Files} * f_->FileSize; }
  bool UpToDate() const override { return up_; }
  PlanInfo Info() const override {
    PlanInfo info{.Files = up_ ? 0 : f_->Changed,
                  .InstallBytes = up_ ? 0 : int64_t{f_->Changed} * f_->FileSize,
                  .ReleaseBytes = int64_t{f_->Files} * f_->FileSize};
    for (int i = 0; i < f_->Files; ++i) info.ReleaseFiles.push_back(fmt::format("{}bin32/ostrel_{:02d}.dll", "", i));
    return info;
  }
  base::Error Apply(const base::Context& ctx, const ProgressFunc& progress) override {
    auto report = [&](Progress p) {
      if (progress) progress(p);
    };
    if (full_) {
      for (int i = 0; i < f_->Files; ++i) {
        report({ProgressPhase::kVerify, i, f_->Files, fmt::format("bin32/ostrel_{:02d}.dll", i)});
        // A wait that fails returns from Apply at once, here and in the loops below, so no later
        // report is sent.
        BASE_TRY(f_->wait(ctx, f_->Step));
      }
    }
    if (!up_) {
      const int64_t total = int64_t{f_->Files} * f_->FileSize;
      int64_t done = 0;
      for (int i = 0; i < f_->Files; ++i) {
        for (int k = 0; k < 8; ++k) {
          // Integer division: done ends exactly on total when FileSize is a multiple of 8, as the
          // default is (8 * 393216 = 3145728).
          done += f_->FileSize / 8;
          report({ProgressPhase::kDownload, done, total, "game_pak"});
          BASE_TRY(f_->wait(ctx, f_->Step));
        }
      }
      for (int i = 0; i < 4; ++i) {
        report({ProgressPhase::kApply, i, 4, "game_pak"});
        BASE_TRY(f_->wait(ctx, 3 * f_->Step));
      }
    }
    report({ProgressPhase::kDone, 1, 1, ""});
    // Reached only when no wait failed, so a cancelled update is still offered by the next plain
    // check.
    f_->markUpToDate();
    return base::Error();
  }

 private:
  std::shared_ptr<FakeUpdater> f_;
  bool full_;
  bool up_;
};

}  // namespace

// ---------------------------------------------------------------------------------------

Updates newUpdates(const Config& cfg, std::string_view version, client::Options engine) {
  base::Result<base::Bytes> key = client::ParsePublicKey(cfg.PublicKey);
  if (!key) {
    base::Log().Logf("update channel disabled: public key: {}", key.error().text());
    return {};
  }
  const std::string chan = LauncherChannel(cfg);
  Updates u;
  // The client channel is joined to the server address here, while the self-updater below gets the
  // two apart, because the engine takes its channel folder as an option.
  u.updater = std::make_shared<realUpdater>(cfg.UpdateURL + cfg.ClientChan, *key, engine);
  u.self = std::make_shared<realSelf>(cfg.UpdateURL, chan, *key, std::string(version), engine);
  base::Log().Logf("launcher self-update channel: {}{} ({})", cfg.UpdateURL, chan, kArch);
  return u;
}

void waitForParentLauncher() { client::WaitParent(kParentWait); }

realUpdater::realUpdater(std::string base, base::Bytes pubKey, client::Options engine)
    : base_(std::move(base)), pubKey_(std::move(pubKey)), engine_(std::move(engine)) {}

void realUpdater::SetBase(const std::string& base, const std::string& channel) {
  std::lock_guard lock(mu_);
  // Plain joining adds no slash, so base has to bring its own: "root/" and "client/" give
  // "root/client/".
  base_ = base + channel;
}

std::string realUpdater::Base() const {
  std::lock_guard lock(mu_);
  return base_;
}

base::Result<std::shared_ptr<Plan>> realUpdater::Check(const base::Context& ctx, const std::string& folder, bool full,
                                                       const ProgressFunc& progress) {
  const std::string base = Base();  // this check's own copy
  // Changes go to a copy, since checks may overlap and share engine_. A User-Agent or progress
  // receiver in the options given to newUpdates is overwritten here.
  client::Options o = engine_;
  o.UserAgent = kUserAgent;
  o.OnProgress = forward(progress);
  base::Result<client::Plan> p = client::CheckOptions(ctx, base, pubKey_, folder, full, o);
  if (!p) return mapErr(p.error());
  return std::make_shared<realPlan>(*std::move(p));
}

realSelf::realSelf(std::string root, std::string chanDir, base::Bytes pubKey, std::string version,
                   client::Options engine)
    : root_(std::move(root)),
      chanDir_(std::move(chanDir)),
      pubKey_(std::move(pubKey)),
      version_(std::move(version)),
      engine_(std::move(engine)) {}

void realSelf::SetBase(const std::string& base, const std::string& channel) {
  // Both values change under one lock, so a reader holding it never sees the new server with the
  // old channel.
  std::lock_guard lock(mu_);
  root_ = base;
  chanDir_ = channel;
}

std::string realSelf::Root() const {
  std::lock_guard lock(mu_);
  return root_;
}

client::Options realSelf::EngineOptions() const {
  client::Options o = engine_;
  o.UserAgent = kUserAgent;
  // Only chanDir_ needs the lock; engine_ is const and was copied before it.
  std::lock_guard lock(mu_);
  o.ChannelDir = trimSlashes(chanDir_);
  return o;
}

base::Result<bool> realSelf::Update(const base::Context& ctx) {
  const std::string root = Root();
  const client::Options o = EngineOptions();
  base::Result<bool> r = client::SelfUpdateOptions(ctx, root, pubKey_, version_, o);
  if (!r) return mapErr(r.error());
  return *r;
}

base::Error realSelf::Restart(const std::vector<std::string>& args) { return client::Restart(args); }

void realSelf::Cleanup() { client::CleanupOld(); }

// ---------------------------------------------------------------------------------------

std::shared_ptr<FakeUpdater> NewFakeUpdater() { return std::make_shared<FakeUpdater>(); }

bool FakeUpdater::upToDate() const {
  std::lock_guard lock(mu_);
  return upToDate_;
}

void FakeUpdater::markUpToDate() {
  std::lock_guard lock(mu_);
  upToDate_ = true;
}

// The test hook, when set, replaces the real wait entirely.
base::Error FakeUpdater::wait(const base::Context& ctx, base::Duration d) const {
  base::Error e = WaitForTesting ? WaitForTesting(ctx, d) : ctx.Wait(d);
  // Whatever ended the wait is reported as ErrCanceled, a passed deadline included.
  if (e.failed()) return base::Text(ErrCanceled, e);
  return base::Error();
}

base::Result<std::shared_ptr<Plan>> FakeUpdater::Check(const base::Context& ctx, const std::string&, bool full,
                                                       const ProgressFunc&) {
  // Ten steps are 400 ms with the default Step; cancelled here, the check returns no plan.
  BASE_TRY(wait(ctx, 10 * Step));
  // The state is read after the wait, so an update that finishes meanwhile counts. A full check is
  // never up to date. shared_from_this throws std::bad_weak_ptr unless a shared_ptr owns the fake,
  // hence NewFakeUpdater.
  return std::make_shared<fakePlan>(shared_from_this(), full, upToDate() && !full);
}

}  // namespace app
