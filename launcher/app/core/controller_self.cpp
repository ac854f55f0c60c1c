// The controller's side of the launcher's own update: the runs and their notices, the
// notice after a restart into a new version, and when the restart into a newly installed
// launcher may happen.
#include "base/log.h"
#include "base/text.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/core/controller_internal.h"
#include "launcher/app/core/errors.h"

namespace app {

namespace {

// What a self-update task hands back.
struct selfResult {
  uint64_t n = 0;
  bool installed = false;
  base::Error err;
};

}  // namespace

bool Controller::SelfUpdateEnabled() const { return opt_.SelfUpdater != nullptr; }

void Controller::SetDisplay(DisplayInfo info) {
  onMain();
  display_ = std::move(info);
}

void Controller::startSelfUpdate() {
  // The notice after a restart into this version gives way to any notice set before it.
  if (!opt_.UpdatedFrom.empty() && !banner_) {
    setBanner({.Kind = BannerInfo, .Key = "self.updated", .Args = {opt_.Version}});
    dismissLater(banner_, selfUpdatedNoticeTime);
    base::Log().Logf("launcher self-updated from {} to {}", opt_.UpdatedFrom, opt_.Version);
  }
  if (opt_.SelfUpdater) runSelfUpdate(false);
}

void Controller::CheckLauncherUpdate() {
  onMain();
  if (opt_.SelfUpdater && !self_.Running && !self_.Ready) runSelfUpdate(true);
  env_.Changed();
}

void Controller::runSelfUpdate(bool manual) {
  self_.Running = true;
  self_.manual = manual;
  self_.Msg = "self.checking";
  setUpdateBase();
  // The limit counts from now, whenever the task gets to run.
  const base::SteadyTime deadline = steadyNow() + selfUpdateTimeout;
  runOp(
      opKind::self,
      [self = opt_.SelfUpdater, deadline, timers = timers_](const base::Context& ctx, uint64_t n) {
        auto [limited, cancel] = base::WithDeadline(ctx, deadline, timers);
        base::Result<bool> r = self->Update(limited);
        cancel();
        return selfResult{.n = n, .installed = r.value_or(false), .err = r ? base::Error() : r.error()};
      },
      [this](const selfResult& r) { onSelfUpdated(r.n, r.installed, r.err); });
}

void Controller::onSelfUpdated(uint64_t n, bool installed, const base::Error& err) {
  onMain();
  if (n != self_.seq || closing_) return;
  self_.Running = false;
  self_.At = now();
  if (base::Is(err, ErrNoRelease)) {
    base::Log().Logf("launcher self-update: no launcher release on the channel yet{}", CauseNote(err));
    self_.Msg = "self.no_release";
  } else if (err.failed()) {
    base::Log().Logf("launcher self-update failed: {}", err.text());
    const bool arch = base::Is(err, ErrLauncherArch);
    self_.Msg = arch ? "self.failed_arch" : "self.failed";
    if (LauncherOutdated()) {
      setBanner({.Kind = BannerError, .Key = "self.outdated", .Action = ActionOpenURL, .URL = LauncherDownloadURL()});
    } else if (!banner_ || self_.manual) {
      setBanner({.Kind = BannerInfo,
                 .Key = arch ? "self.failed_arch" : "self.failed_notice",
                 .Action = ActionOpenURL,
                 .URL = LauncherDownloadURL()});
      // An automatic run's notice is a passing one; the wrong architecture stays.
      if (!self_.manual && !arch) dismissLater(banner_, selfFailedNoticeTime);
    }
  } else if (installed) {
    base::Log().Line("launcher self-update: new launcher installed, restart pending");
    self_.Msg = "self.ready";
    self_.Ready = true;
    maybeRestartSelf();
  } else {
    self_.Msg = "self.latest";
  }
  resumePlay();
  env_.Changed();
}

void Controller::maybeRestartSelf() {
  if (!self_.Ready || closing_) return;
  // A running check does not hold the restart back; an update, a repair, a game start, the
  // sign-in dialog and a running game do.
  if (phase_ == PhaseUpdating || phase_ == PhaseRepairing || phase_ == PhaseLaunching) return;
  if (dialogOpen_ || gameRunning_) return;
  save();
  if (base::Error e = env_.RestartLauncher()) {
    base::Log().Logf("launcher self-update: restart failed: {}", e.text());
    self_.Ready = false;
    self_.Msg = "self.failed";
  }
}

void Controller::SetDialogOpen(bool open) {
  onMain();
  dialogOpen_ = open;
  if (open) return;
  maybeRestartSelf();
  env_.Changed();
}

void Controller::dismissLater(std::shared_ptr<const app::Banner> banner, base::Duration delay) {
  std::weak_ptr<const app::Banner> target = banner;
  auto dismiss = anchor_.Bind([this, target] {
    if (!banner_ || banner_ != target.lock()) return;  // replaced meanwhile: it stays
    banner_.reset();
    env_.Changed();
  });
  const base::Timers::Id id = timers_->After(delay, [root = root_, rel = relay_, dismiss] {
    if (!root.Done()) rel->Post(dismiss);
  });
  dismissals_.push_back(root_.OnDone([timers = timers_, id] { timers->Cancel(id); }));
}

}  // namespace app
