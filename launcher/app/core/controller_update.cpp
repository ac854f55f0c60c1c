// The controller's update check, update gate and update or repair run.
#include <fmt/format.h>

#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/core/controller_internal.h"
#include "launcher/app/core/errors.h"
#include "launcher/app/core/paths.h"
#include "launcher/app/core/urls.h"

namespace app {

// Rules run from strictest to mildest and the first match decides, so a test release is refused
// even when it would change nothing. The two size rules each need a relative and an absolute limit
// to be passed, which keeps small releases from asking over a handful of files.
Gate UpdateGate(const PlanInfo& info) {
  if (!info.ReleaseFiles.empty()) {
    bool allTest = true;
    for (const std::string& p : info.ReleaseFiles) {
      if (!base::AsciiLower(p).starts_with(kTestReleasePrefix)) {
        allTest = false;
        break;
      }
    }
    // An empty file list never gets here. The outer check matters because the loop would leave
    // allTest true for it and refuse the plan.
    if (allTest) return GateRefuse;
  }
  // Widened before the addition, so the sum is not computed in a narrower type. Deletions weigh as
  // much as writes.
  const int64_t changes = int64_t{info.Files} + info.Deletes;
  if (changes == 0) return GateProceed;
  if (info.FirstInstall) return GateConfirm;
  // With 40 release files, 10 changes proceed (10 is not above 10) and 11 ask. With 8 files, 3
  // changes are above a quarter, yet proceed because they are not above 3.
  if (!info.ReleaseFiles.empty() && static_cast<double>(changes) > static_cast<double>(info.ReleaseFiles.size()) / 4 &&
      changes > 3)
    return GateConfirm;
  // Catches few but big files. A release size of zero skips the rule, as no share can be taken of
  // it.
  if (info.ReleaseBytes > 0 && static_cast<double>(info.InstallBytes) > static_cast<double>(info.ReleaseBytes) / 4 &&
      info.InstallBytes > kLargeUpdateBytes)
    return GateConfirm;
  return GateProceed;
}

// Folder spellings that differ only in case give the same key, while the version must match
// exactly. Another folder or another release therefore needs a new confirmation.
std::string confirmKey(std::string_view folder, std::string_view version) {
  return base::FoldCase(base::filepath::Clean(folder)) + "|" + std::string(version);
}

namespace {

// The gate for a plan that is not up to date, with the player's confirmation of the
// release into this folder counted: a confirmed release proceeds.
Gate gateFor(const Plan& plan, std::string_view folder, std::string_view confirmed) {
  Gate g = UpdateGate(plan.Info());
  // Only a request for confirmation can be lifted; a refusal is returned as it is, whatever was
  // confirmed.
  if (g == GateConfirm && confirmKey(folder, plan.Version()) == confirmed) return GateProceed;
  return g;
}

}  // namespace

// A setting that cannot be normalized, or that normalizes to nothing, falls back to the configured
// address.
std::string Controller::UpdateBase() const {
  onMain();
  std::optional<std::string> u = NormalizeUpdateURL(s_.UpdateURL);
  if (u && !u->empty()) return *u;
  return cfg_.UpdateURL;
}

// Called before each check and each run, so a changed address setting takes effect without a
// restart. Both updaters share the base but follow their own channels.
void Controller::setUpdateBase() {
  const std::string base = UpdateBase();
  if (opt_.Updater) opt_.Updater->SetBase(base, cfg_.ClientChan);
  if (opt_.SelfUpdater) opt_.SelfUpdater->SetBase(base, LauncherChannel(cfg_));
}

// Does not look at the phase itself: CheckNow and CheckAfterGame turn away busy phases before
// calling it. The result arrives later in onChecked.
void Controller::check() {
  if (clientRoot_.empty()) {
    setNoClient();
    return;
  }
  if (!opt_.Updater) {
    phase_ = PhaseReady;
    setStage("stage.local");
    resumePlay();
    return;
  }
  phase_ = PhaseChecking;
  setStage("stage.check");
  setUpdateBase();
  // The task gets its own copies of the updater and the folder and never touches the controller,
  // which it may outlive. Only the reply uses the controller.
  runOp(
      opKind::update,
      [updater = opt_.Updater, folder = clientRoot_](const base::Context& ctx, uint64_t) {
        return updater->Check(ctx, folder, false, nullptr);
      },
      [this](const base::Result<std::shared_ptr<app::Plan>>& r) {
        if (r) {
          onChecked(*r, base::Error());
        } else {
          onChecked(nullptr, r.error());
        }
      });
}

// The plan is read only when err has not failed, and must then be non-null.
void Controller::onChecked(std::shared_ptr<app::Plan> plan, const base::Error& err) {
  if (err.failed()) {
    plan_.reset();
    // Ready even after a failure, because the tray's play item is enabled in this phase only.
    phase_ = PhaseReady;
    // "No release yet" counts as an answer from the server: it updates the time of the last check,
    // which other failures leave alone.
    if (base::Is(err, ErrNoRelease)) {
      base::Log().Logf("update check: no client release published yet{}", CauseNote(err));
      lastCheck_ = now();
      noRelease_ = true;
      status_.Remote.clear();
      status_.Pending = 0;
      status_.UpToDate = false;
      setStage("stage.no_release");
      clearUpdateBanner();
    } else {
      base::Log().Logf("update check failed: {}", err.text());
      setStage("stage.unchecked");
      if (base::Is(ClassifyError(err), ErrCanceled)) {
        setStage("stage.check_canceled");
      } else {
        showError(err, ActionRetryCheck);
      }
    }
    resumePlay();
    maybeRestartSelf();
    env_.Changed();
    return;
  }
  lastCheck_ = now();
  status_.Remote = plan->Version();
  status_.UpToDate = plan->UpToDate();
  status_.Pending = plan->Bytes();
  noRelease_ = false;
  // The server answered: an earlier failure's banner no longer holds, whichever way this
  // check was started.
  clearUpdateBanner();
  base::Log().Logf("update check: remote {}, up to date {}, {} bytes", base::Quote(status_.Remote), status_.UpToDate,
                   status_.Pending);
  if (!plan->UpToDate() && gateStops(plan)) {
    env_.Changed();
    return;
  }
  if (plan->UpToDate()) {
    plan_.reset();
    markInstalled(plan->Version());
    phase_ = PhaseReady;
    setStage("stage.ready");
    resumePlay();
    maybeRestartSelf();
  } else {
    // Held for startUpdate, which applies it without a second check.
    plan_ = std::move(plan);
    startUpdate(false);
  }
  env_.Changed();
}

// Returns true when the update must not go on; phase, stage and banner are then already set. A
// plan awaiting confirmation stays in plan_, marked as not coming from a repair.
bool Controller::gateStops(const std::shared_ptr<app::Plan>& plan) {
  switch (gateFor(*plan, clientRoot_, confirmed_)) {
    case GateRefuse:
      plan_.reset();
      refuseTestRelease(plan->Version());
      return true;
    case GateConfirm:
      plan_ = plan;
      gateRepair_ = false;
      askConfirm(*plan);
      return true;
    case GateProceed:
      break;
  }
  return false;
}

void Controller::refuseTestRelease(const std::string& version) {
  base::Log().Logf("update refused: release {} is a test release (all files under {})", base::Quote(version),
                   kTestReleasePrefix);
  phase_ = PhaseReady;
  setStage("stage.unchecked");
  setBanner({.Kind = BannerError, .Key = "err.test_release"});
  resumePlay();
  maybeRestartSelf();
}

// The caller stores plan_ and gateRepair_ first, since ConfirmUpdate acts on them. The phase goes
// back to ready, which lets ConfirmUpdate past its busy check.
void Controller::askConfirm(const app::Plan& plan) {
  const PlanInfo info = plan.Info();
  base::Log().Logf("update needs confirmation: release {}, {} files to write ({} bytes), {} to delete, first install {}",
                   base::Quote(plan.Version()), info.Files, info.InstallBytes, info.Deletes, info.FirstInstall);
  phase_ = PhaseReady;
  setStage("stage.confirm_update");
  setBanner({.Kind = BannerInfo,
             .Key = info.FirstInstall ? "confirm.first" : "confirm.large",
             .Args = {int64_t{info.Files} + info.Deletes, FormatBytes(lang_, info.InstallBytes)},
             .Action = ActionConfirmUpdate});
  resumePlay();
  maybeRestartSelf();
}

void Controller::ConfirmUpdate() {
  onMain();
  if (plan_ && !Busy(phase_)) {
    // Must precede startUpdate, which copies confirmed_ into its task; a repair checks again there
    // and would otherwise ask once more. One key is kept, so a new confirmation replaces the last.
    confirmed_ = confirmKey(clientRoot_, plan_->Version());
    base::Log().Logf("update confirmed by the player: release {} into {}", base::Quote(plan_->Version()),
                     base::Quote(clientRoot_));
    banner_.reset();
    if (gateRepair_) {
      plan_.reset();
      startUpdate(true);
    } else {
      startUpdate(false);
    }
  }
  env_.Changed();
}

void Controller::startUpdate(bool repair) {
  if (clientRoot_.empty()) {
    setNoClient();
    return;
  }
  if (!opt_.Updater) {
    setBanner({.Kind = BannerInfo, .Key = "err.no_channel"});
    return;
  }
  if (env_.GameRunning()) {
    phase_ = PhaseNeedUpdate;
    setStage("stage.need_update");
    setBanner({.Kind = BannerError, .Key = "err.game_running", .Action = ActionRetryUpdate});
    return;  // a plan from a check stays for the next try
  }
  // Set before the task starts, because applyProgress drops reports outside these two phases.
  phase_ = repair ? PhaseRepairing : PhaseUpdating;
  prog_ = Progress{.Phase = repair ? ProgressPhase::kVerify : ProgressPhase::kDownload};
  speed_.Reset();
  clearUpdateBanner();
  std::shared_ptr<app::Plan> plan = std::move(plan_);
  plan_.reset();
  // A repair never applies a held plan: the task makes its own with the repair flag set.
  if (repair) plan.reset();
  setUpdateBase();
  base::Log().Logf("update start (repair={})", repair);

  runOp(
      opKind::update,
      [updater = opt_.Updater, plan, folder = clientRoot_, repair, confirmed = confirmed_,
       slot = progress_](const base::Context& ctx, uint64_t n) mutable {
        // Each run reports through the shared slot under its own number, so a superseded
        // run's late reports never reach the bar of the next one.
        ProgressFunc progress = [slot, n](const Progress& p) { slot->Report(n, p); };
        updateResult r{.repair = repair};
        // A held plan has passed the gate or been confirmed. One made here has not, so it is gated
        // inside the task.
        if (!plan) {
          progress(Progress{.Phase = ProgressPhase::kVerify});
          base::Result<std::shared_ptr<app::Plan>> checked = updater->Check(ctx, folder, repair, progress);
          if (!checked) {
            r.err = checked.error();
          } else {
            plan = *checked;
            if (!plan->UpToDate()) {
              Gate g = gateFor(*plan, folder, confirmed);
              if (g == GateRefuse) {
                r.err = ErrTestRelease;
              } else if (g == GateConfirm) {
                r.err = ErrNeedConfirm;
                // Handed back so that the main thread can hold the plan while the player decides.
                r.confirm = plan;
              }
            }
          }
        }
        // No error means that plan is set, either held or just checked. A refused or unconfirmed
        // plan carries an error and is not applied.
        if (r.err.ok()) r.err = plan->Apply(ctx, progress);
        // Filled in for a refused release too, as refuseTestRelease names it; empty when the check
        // itself failed.
        if (plan) r.version = plan->Version();
        return r;
      },
      [this](const updateResult& r) { onUpdateResult(r); });
  env_.Changed();
}

// A plan awaiting confirmation is sorted out first, so ErrNeedConfirm never reaches onUpdated as a
// failure.
void Controller::onUpdateResult(const updateResult& r) {
  if (r.confirm) {
    plan_ = r.confirm;
    gateRepair_ = r.repair;
    status_.Remote = plan_->Version();
    status_.Pending = plan_->Bytes();
    status_.UpToDate = false;
    askConfirm(*plan_);
    env_.Changed();
    return;
  }
  onUpdated(r.repair, r.version, r.err);
}

void Controller::onUpdated(bool repair, const std::string& version, const base::Error& err) {
  plan_.reset();
  if (base::Is(err, ErrTestRelease)) {
    refuseTestRelease(version);
  } else if (err.failed()) {
    base::Log().Logf("update failed (repair={}): {}", repair, err.text());
    // Unlike a failed check, a failed or cancelled run gives up the pending play.
    dropPrePlay("client update failed");
    phase_ = PhaseNeedUpdate;
    if (base::Is(ClassifyError(err), ErrCanceled)) {
      setStage("stage.canceled");
      setBanner({.Kind = BannerInfo, .Key = "info.canceled"});
    } else {
      setStage("stage.need_update");
      showError(err, ActionRetryUpdate);
      // Reads the banner that showError has just set, so the order of these two calls matters.
      notify("notify.error", {TextOf(lang_, banner_->Key, banner_->Args)});
    }
  } else {
    base::Log().Logf("update finished (repair={}, version {})", repair, base::Quote(version));
    phase_ = PhaseReady;
    setStage(repair ? "stage.repair_done" : "stage.ready");
    status_.UpToDate = true;
    status_.Pending = 0;
    if (!version.empty()) status_.Remote = version;
    markInstalled(version);
    lastCheck_ = now();
    notify("notify.updated");
    resumePlay();
  }
  maybeRestartSelf();
  env_.Changed();
}

void Controller::markInstalled(const std::string& version) {
  if (version.empty()) return;
  status_.Local = version;
  // Settings are saved only when the version changes, so repeated checks that find nothing new do
  // not write them.
  if (s_.ClientVersion(clientRoot_) != version) {
    s_.SetClientVersion(clientRoot_, version);
    save();
  }
}

void Controller::CheckNow() {
  onMain();
  if (phase_ == PhaseChecking || phase_ == PhaseUpdating || phase_ == PhaseRepairing || phase_ == PhaseLaunching) {
    env_.Changed();
    return;
  }
  if (clientRoot_.empty()) {
    setNoClient();
  } else {
    clearUpdateBanner();
    check();
  }
  env_.Changed();
}

// Leaves an existing banner in place until the check answers, whereas CheckNow clears it at once.
void Controller::CheckAfterGame() {
  onMain();
  if (closing_ || clientRoot_.empty() || Busy(phase_)) return;
  base::Log().Line("game closed: checking for updates");
  check();
}

bool Controller::CanRepair() const {
  onMain();
  return !clientRoot_.empty() && opt_.Updater && (phase_ == PhaseNeedUpdate || phase_ == PhaseReady);
}

void Controller::Repair() {
  onMain();
  if (!CanRepair()) return;
  startUpdate(true);
  env_.Changed();
}

// Take yields at most the newest report, so one call may stand for many and the ones between are
// lost.
void Controller::applyProgress() {
  onMain();
  std::optional<progressSlot::stamped> p = progress_->Take();
  // A report of an operation that is no longer the latest, or one that arrives after the
  // run ended, is dropped.
  if (!p || p->op != opSeq_) return;
  if (phase_ != PhaseUpdating && phase_ != PhaseRepairing) return;
  // Compared before prog_ is overwritten. A new phase restarts the speed meter, since byte counts
  // of different phases do not form one series.
  const bool phaseChanged = p->report.Phase != prog_.Phase;
  if (phaseChanged) speed_.Reset();
  prog_ = std::move(p->report);
  if (prog_.Phase == ProgressPhase::kDownload && prog_.Total > 0) speed_.Add(steadyNow(), prog_.Done);
  if (phaseChanged) {
    env_.Changed();
  } else {
    env_.ProgressChanged();
  }
}

}  // namespace app
