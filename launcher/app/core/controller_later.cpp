// Hooks of the controller's flows that build on the update flow: the Play press and the
// launcher's own update.
// The update flow calls them at fixed points; until those flows are built here they keep
// the state as it is (a held Play press stays held, nothing is fetched).
#include "base/log.h"
#include "launcher/app/core/controller.h"

namespace app {

void Controller::startSelfUpdate() {}

void Controller::CheckLauncherUpdate() {
  onMain();
  env_.Changed();
}

void Controller::resumePlay() {}

void Controller::dropPrePlay(std::string_view reason) {
  if (!prePlay_) return;
  base::Log().Logf("play: not starting the game: {}", reason);
  prePlay_.reset();
}

void Controller::maybeRestartSelf() {
  if (!self_.Ready || closing_) return;
  if (phase_ == PhaseUpdating || phase_ == PhaseRepairing || phase_ == PhaseLaunching) return;
  if (dialogOpen_ || gameRunning_) return;
  save();
  if (base::Error e = env_.RestartLauncher()) {
    base::Log().Logf("launcher self-update: restart failed: {}", e.text());
    self_.Ready = false;
    self_.Msg = "self.failed";
  }
}

}  // namespace app
