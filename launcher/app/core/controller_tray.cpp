// The controller's side of the notification-area icon: its tip, its menu and the two
// settings the tray and the after-start behaviour depend on.
#include "base/text.h"
#include "launcher/app/core/controller.h"

namespace app {

std::string Controller::TrayTip() const {
  onMain();
  std::string state;
  switch (phase_) {
    case PhaseIdle:
    case PhaseChecking:
      state = T("tray.checking");
      break;
    case PhaseNoClient:
      state = T("tray.no_client");
      break;
    case PhaseUpdating:
    case PhaseRepairing:
      state = T("tray.updating", PercentText());
      break;
    case PhaseNeedUpdate:
      state = T("tray.need_update");
      break;
    case PhaseReady:
      if (gameRunning_) {
        state = T("tray.game_running");
      } else if (stageKey_ == "stage.unchecked" || stageKey_ == "stage.local") {
        state = T("tray.ready");  // the client was not confirmed up to date
      } else {
        state = T("tray.up_to_date");
      }
      break;
    case PhaseLaunching:
      state = T("tray.launching");
      break;
  }
  std::string tip = Brand();
  if (std::string_view trimmed = base::TrimSpace(state); !trimmed.empty()) {
    tip += " — ";
    tip += trimmed;
  }
  // The icon's tip has little room; cut on a code point's edge.
  size_t at = 0;
  for (size_t n = 0; n < kMaxTrayTip; ++n) {
    if (base::DecodeUtf8(tip, at) < 0) return tip;
  }
  tip.resize(at);
  return tip;
}

std::vector<TrayItem> Controller::TrayMenu() const {
  onMain();
  const bool canPlay = phase_ == PhaseReady && !prePlay_ && !gameRunning_;
  const bool canCheck = !clientRoot_.empty() && !Busy(phase_);
  return {
      {TrayOpen, T("tray.open"), true},   {TrayPlay, T("tray.play"), canPlay},
      {TrayCheck, T("tray.check"), canCheck}, {TraySite, T("tray.site"), true},
      {TraySeparator, "", false},         {TrayExit, T("tray.exit"), true},
  };
}

void Controller::TrayCheckNow() {
  onMain();
  CheckNow();
  CheckLauncherUpdate();
}

void Controller::SetAfterStart(std::string_view mode) {
  onMain();
  s_.AfterStart = std::string(mode);
  save();
  env_.Changed();
}

void Controller::SetAutostartFlag(bool on) {
  onMain();
  s_.Autostart = on;
  save();
  env_.Changed();
}

void Controller::NoteAutostart(bool on) {
  onMain();
  s_.Autostart = on;
}

void Controller::MarkTrayHintShown() {
  onMain();
  s_.TrayHintShown = true;
  save();
}

bool Controller::ExitNeedsConfirm() const {
  onMain();
  return phase_ == PhaseUpdating || phase_ == PhaseRepairing;
}

}  // namespace app
