// Hooks of the controller's flows that build on the update flow: the Play press, the
// folder choice and links, the feed and server status, and the launcher's own update.
// The update flow calls them at fixed points; until those flows are built here they keep
// the state as it is (a held Play press stays held, nothing is fetched).
#include "base/log.h"
#include "launcher/app/core/controller.h"

namespace app {

void Controller::startStatus() {}

void Controller::loadFeed() {}

void Controller::ChooseFolder() {
  onMain();
  env_.Changed();
}

void Controller::OpenURL(const std::string&) {
  onMain();
  env_.Changed();
}

}  // namespace app
