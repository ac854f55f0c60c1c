// The controller's update check, update gate and update or repair run.
#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/core/controller_internal.h"
#include "launcher/app/core/errors.h"
#include "launcher/app/core/paths.h"
#include "launcher/app/core/urls.h"

namespace app {

Gate UpdateGate(const PlanInfo& info) {
  if (!info.ReleaseFiles.empty()) {
    bool allTest = true;
    for (const std::string& p : info.ReleaseFiles) {
      if (!base::AsciiLower(p).starts_with(kTestReleasePrefix)) {
        allTest = false;
        break;
      }
    }
    if (allTest) return GateRefuse;
  }
  const int64_t changes = int64_t{info.Files} + info.Deletes;
  if (changes == 0) return GateProceed;
  if (info.FirstInstall) return GateConfirm;
  if (!info.ReleaseFiles.empty() && static_cast<double>(changes) > static_cast<double>(info.ReleaseFiles.size()) / 4 &&
      changes > 3)
    return GateConfirm;
  if (info.ReleaseBytes > 0 && static_cast<double>(info.InstallBytes) > static_cast<double>(info.ReleaseBytes) / 4 &&
      info.InstallBytes > kLargeUpdateBytes)
    return GateConfirm;
  return GateProceed;
}

std::string confirmKey(std::string_view folder, std::string_view version) {
  return base::FoldCase(CleanPath(folder)) + "|" + std::string(version);
}

std::string Controller::UpdateBase() const {
  std::optional<std::string> u = NormalizeUpdateURL(S.UpdateURL);
  if (u && !u->empty()) return *u;
  return cfg_.UpdateURL;
}

void Controller::setUpdateBase() {
  const std::string base = UpdateBase();
  if (auto* s = dynamic_cast<BaseSetter*>(opt_.Updater.get())) s->SetBase(base, cfg_.ClientChan);
  if (auto* s = dynamic_cast<BaseSetter*>(opt_.SelfUpdater.get())) s->SetBase(base, LauncherChannel(cfg_));
}

void Controller::check() {
  if (ClientRoot.empty()) {
    setNoClient();
    return;
  }
  if (!opt_.Updater) {
    Phase = PhaseReady;
    setStage("stage.local");
    resumePlay();
    return;
  }
  const uint64_t n = ++opSeq_;
  auto [ctx, cancel] = base::WithCancel(root_);
  cancel_ = cancel;
  Phase = PhaseChecking;
  setStage("stage.check");
  setUpdateBase();
  auto done = anchor_.Bind([this](uint64_t n, std::shared_ptr<app::Plan> plan, base::Error err) {
    onChecked(n, std::move(plan), err);
  });
  runTask([updater = opt_.Updater, folder = ClientRoot, ctx = ctx, cancel = cancel, rel = relay_, done, n]() mutable {
    base::Result<std::shared_ptr<app::Plan>> r = updater->Check(ctx, folder, false, nullptr);
    cancel();  // frees the context; the operation is over
    std::shared_ptr<app::Plan> plan = r ? *r : nullptr;
    base::Error err = r ? base::Error() : r.error();
    rel->Post([done, n, plan, err]() mutable { done(n, plan, err); });
  });
}

void Controller::onChecked(uint64_t n, std::shared_ptr<app::Plan> plan, const base::Error& err) {
  if (n != opSeq_) return;
  cancel_ = nullptr;
  if (closing_) {
    env_.Quit();
    return;
  }
  if (err) {
    plan_.reset();
    Phase = PhaseReady;
    if (base::Is(err, ErrNoRelease)) {
      base::Log().Logf("update check: no client release published yet ({})", err.text());
      LastCheck = now();
      NoRelease = true;
      Status.Remote.clear();
      Status.Pending = 0;
      Status.UpToDate = false;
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
  LastCheck = now();
  Status.Remote = plan->Version();
  Status.UpToDate = plan->UpToDate();
  Status.Pending = plan->Bytes();
  NoRelease = false;
  base::Log().Logf("update check: remote {}, up to date {}, {} bytes", base::Quote(Status.Remote), Status.UpToDate,
                   Status.Pending);
  if (!plan->UpToDate() && gateStops(plan)) {
    env_.Changed();
    return;
  }
  if (plan->UpToDate()) {
    plan_.reset();
    markInstalled(plan->Version());
    Phase = PhaseReady;
    setStage("stage.ready");
    resumePlay();
    maybeRestartSelf();
  } else {
    plan_ = std::move(plan);
    startUpdate(false);
  }
  env_.Changed();
}

bool Controller::gateStops(const std::shared_ptr<app::Plan>& plan) {
  switch (UpdateGate(plan->Info())) {
    case GateRefuse:
      plan_.reset();
      refuseTestRelease(plan->Version());
      return true;
    case GateConfirm:
      if (confirmKey(ClientRoot, plan->Version()) == confirmed_) return false;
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
  Phase = PhaseReady;
  setStage("stage.unchecked");
  setBanner({.Kind = BannerError, .Key = "err.test_release"});
  resumePlay();
  maybeRestartSelf();
}

void Controller::askConfirm(const app::Plan& plan) {
  const PlanInfo info = plan.Info();
  base::Log().Logf("update needs confirmation: release {}, {} files to write ({} bytes), {} to delete, first install {}",
                   base::Quote(plan.Version()), info.Files, info.InstallBytes, info.Deletes, info.FirstInstall);
  Phase = PhaseReady;
  setStage("stage.confirm_update");
  setBanner({.Kind = BannerInfo,
             .Key = info.FirstInstall ? "confirm.first" : "confirm.large",
             .Args = {int64_t{info.Files} + info.Deletes, FormatBytes(Lang, info.InstallBytes)},
             .Action = ActionConfirmUpdate});
  resumePlay();
  maybeRestartSelf();
}

void Controller::ConfirmUpdate() {
  if (plan_ && !Busy(Phase)) {
    confirmed_ = confirmKey(ClientRoot, plan_->Version());
    base::Log().Logf("update confirmed by the player: release {} into {}", base::Quote(plan_->Version()),
                     base::Quote(ClientRoot));
    Banner.reset();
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
  if (ClientRoot.empty()) {
    setNoClient();
    return;
  }
  if (!opt_.Updater) {
    setBanner({.Kind = BannerInfo, .Key = "err.no_channel"});
    return;
  }
  if (env_.GameRunning()) {
    Phase = PhaseNeedUpdate;
    setStage("stage.need_update");
    setBanner({.Kind = BannerError, .Key = "err.game_running", .Action = ActionRetryUpdate});
    return;  // a plan from a check stays for the next try
  }
  const uint64_t n = ++opSeq_;
  auto [ctx, cancel] = base::WithCancel(root_);
  cancel_ = cancel;
  Phase = repair ? PhaseRepairing : PhaseUpdating;
  Prog = Progress{.Phase = repair ? "verify" : "download"};
  Speed.Reset();
  clearUpdateBanner();
  std::shared_ptr<app::Plan> plan = std::move(plan_);
  plan_.reset();
  if (repair) plan.reset();
  setUpdateBase();
  base::Log().Logf("update start (repair={})", repair);

  auto done = anchor_.Bind([this](const updateResult& r) { onUpdateResult(r); });
  // Each run reports through the shared slot under its own number, so a superseded run's
  // late reports never reach the bar of the next one.
  ProgressFunc progress = [slot = progress_, n](const Progress& p) { slot->Report(n, p); };
  runTask([updater = opt_.Updater, plan, ctx = ctx, cancel = cancel, folder = ClientRoot, repair,
           confirmed = confirmed_, n, progress, rel = relay_, done]() mutable {
    updateResult r{.n = n, .repair = repair};
    if (!plan) {
      progress(Progress{.Phase = "verify"});
      base::Result<std::shared_ptr<app::Plan>> checked = updater->Check(ctx, folder, repair, progress);
      if (!checked) {
        r.err = checked.error();
      } else {
        plan = *checked;
        if (!plan->UpToDate()) {
          Gate g = UpdateGate(plan->Info());
          if (g == GateRefuse) {
            r.err = ErrTestRelease;
          } else if (g == GateConfirm && confirmKey(folder, plan->Version()) != confirmed) {
            r.err = ErrNeedConfirm;
            r.confirm = plan;
          }
        }
      }
    }
    if (!r.err) r.err = plan->Apply(ctx, progress);
    cancel();
    if (plan) r.version = plan->Version();
    rel->Post([done, r = std::move(r)]() mutable { done(r); });
  });
  env_.Changed();
}

void Controller::onUpdateResult(const updateResult& r) {
  if (r.n == opSeq_ && r.confirm) {
    cancel_ = nullptr;
    if (closing_) {
      env_.Quit();
      return;
    }
    plan_ = r.confirm;
    gateRepair_ = r.repair;
    Status.Remote = plan_->Version();
    Status.Pending = plan_->Bytes();
    Status.UpToDate = false;
    askConfirm(*plan_);
    env_.Changed();
    return;
  }
  onUpdated(r.n, r.repair, r.version, r.err);
}

void Controller::onUpdated(uint64_t n, bool repair, const std::string& version, const base::Error& err) {
  if (n != opSeq_) return;
  cancel_ = nullptr;
  plan_.reset();
  if (closing_) {
    env_.Quit();
    return;
  }
  if (base::Is(err, ErrTestRelease)) {
    refuseTestRelease(version);
  } else if (err) {
    base::Log().Logf("update failed (repair={}): {}", repair, err.text());
    dropPrePlay("client update failed");
    Phase = PhaseNeedUpdate;
    if (base::Is(ClassifyError(err), ErrCanceled)) {
      setStage("stage.canceled");
      setBanner({.Kind = BannerInfo, .Key = "info.canceled"});
    } else {
      setStage("stage.need_update");
      showError(err, ActionRetryUpdate);
      notify("notify.error", {TextOf(Lang, Banner->Key, Banner->Args)});
    }
  } else {
    base::Log().Logf("update finished (repair={}, version {})", repair, base::Quote(version));
    Phase = PhaseReady;
    setStage(repair ? "stage.repair_done" : "stage.ready");
    Status.UpToDate = true;
    Status.Pending = 0;
    if (!version.empty()) Status.Remote = version;
    markInstalled(version);
    LastCheck = now();
    notify("notify.updated");
    resumePlay();
  }
  maybeRestartSelf();
  env_.Changed();
}

void Controller::markInstalled(const std::string& version) {
  if (version.empty()) return;
  Status.Local = version;
  if (S.ClientVersion(ClientRoot) != version) {
    S.SetClientVersion(ClientRoot, version);
    save();
  }
}

void Controller::CheckNow() {
  if (Phase == PhaseChecking || Phase == PhaseUpdating || Phase == PhaseRepairing || Phase == PhaseLaunching) {
    env_.Changed();
    return;
  }
  if (ClientRoot.empty()) {
    setNoClient();
  } else {
    clearUpdateBanner();
    check();
  }
  env_.Changed();
}

void Controller::CheckAfterGame() {
  if (closing_ || ClientRoot.empty() || Busy(Phase)) return;
  base::Log().Line("game closed: checking for updates");
  check();
}

bool Controller::CanRepair() const {
  return !ClientRoot.empty() && opt_.Updater && (Phase == PhaseNeedUpdate || Phase == PhaseReady);
}

void Controller::Repair() {
  if (!CanRepair()) return;
  startUpdate(true);
  env_.Changed();
}

void Controller::applyProgress() {
  std::optional<progressSlot::stamped> p = progress_->Take();
  // A report of an operation that is no longer the latest, or one that arrives after the
  // run ended, is dropped.
  if (!p || p->op != opSeq_) return;
  if (Phase != PhaseUpdating && Phase != PhaseRepairing) return;
  const bool phaseChanged = p->report.Phase != Prog.Phase;
  if (phaseChanged) Speed.Reset();
  Prog = std::move(p->report);
  if (Prog.Phase == "download" && Prog.Total > 0) Speed.Add(steadyNow(), Prog.Done);
  if (phaseChanged) {
    env_.Changed();
  } else {
    env_.ProgressChanged();
  }
}

}  // namespace app
