/*
 * Builds the controller and view that view tests paint, and sets up the display, hover and press
 * states directly, without real input or a real monitor.
 */
#include "testing/views/view_fixture.h"

#include "launcher/app/ui/layout.h"
#include "testing/controller/test_config.h"

namespace testing_support {
namespace {

std::unique_ptr<app::Controller> MakeController(FakeEnv& env, std::shared_ptr<ManualTasks> tasks, FakeClock& clock) {
  app::Options o;
  o.Config = TestConfig();
  o.Version = "1.1.2";
  o.DefaultLang = app::Lang::en;
  o.Tasks = std::move(tasks);
  // The controller gets the address of the rig's clock, so the clock must outlive it.
  o.Timers = &clock;
  return app::NewController(env, std::move(o));
}

}  // namespace

// Members are initialised in the order of their declaration: env, tasks and clock exist before the
// controller that uses them, and the controller before the view.
ViewRig::ViewRig() : ctl(MakeController(env, tasks, clock)), v(app::newView(*ctl, ui::Main())) {}

app::DisplayInfo ViewRig::Monitor1080() {
  app::DisplayInfo d;
  d.Modes = {{1920, 1080}, {1600, 900}, {1280, 720}, {1024, 768}};
  d.Native = {1920, 1080};
  return d;
}

app::DisplayInfo ViewRig::MonitorWithModes(int n) {
  app::DisplayInfo d;
  // Each size is 100 x 50 smaller than the last: 3840 x 2160, 3740 x 2110, and 940 x 710 for the
  // 30th.
  for (int i = 0; i < n; ++i) d.Modes.push_back({3840 - 100 * i, 2160 - 50 * i});
  // front() on an empty list is undefined, so n = 0 gets a default Res.
  d.Native = d.Modes.empty() ? app::Res{} : d.Modes.front();
  return d;
}

void ViewRig::SetDisplay(app::DisplayInfo info, std::string_view mode) {
  app::ControllerTestAccess::SetDisplay(*ctl, std::move(info));
  ctl->SetDisplayMode(mode);
}

void ViewRig::Hover(int id, double value) {
  v.hover = id;
  ui::Anim& a = v.anim(id);
  // A value below 1 with target 1 is an animation caught on its way to lit.
  a.Value = value;
  a.Target = 1;
}

// Leaves the hover animation as it was; call Hover as well for a lit control.
void ViewRig::Press(int id) {
  v.hover = id;
  v.pressed = id;
}

}  // namespace testing_support
