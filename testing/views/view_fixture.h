// A view as the window holds it, over a controller on the fake Env, with English texts and
// the layout of ui::Main(), and a recording painter to paint it into. Tests put the
// controller into a state through ControllerTestAccess (or its own actions, which save
// nothing here: there is no settings file) and the view through its public fields.
//
//   class SettingsPageTest : public testing_support::ViewTest {};
//   TEST_F(SettingsPageTest, GreyedField) {
//     SetDisplay(Monitor1080(), "game");
//     Hover(app::wid::kResField);
//     v.paintDisplayControls(p, ...);
//     ...
//   }
//
// ViewRig is the same without GoogleTest's fixture, for benchmarks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "launcher/app/core/controller.h"
#include "launcher/app/core/controller_test_access.h"
#include "launcher/app/views/view.h"
#include "testing/controller/controller_fakes.h"
#include "testing/fake_clock.h"
#include "testing/views/recording_painter.h"

namespace testing_support {

struct ViewRig {
  ViewRig();

  // A monitor of 1920 x 1080 offering 1920 x 1080, 1600 x 900, 1280 x 720 and 1024 x 768.
  static app::DisplayInfo Monitor1080();
  // A monitor whose adapter offers n distinct sizes of at least 800 x 600 (n <= 30).
  static app::DisplayInfo MonitorWithModes(int n);

  // Measured display and saved mode; the saved size stays as the mode's change leaves it.
  void SetDisplay(app::DisplayInfo info, std::string_view mode);
  // The id is under the mouse, its hover animation at value (1: fully lit).
  void Hover(int id, double value = 1);
  // The left button went down on the id and the mouse is still over it.
  void Press(int id);
  void SetPhase(app::Phase phase) { app::ControllerTestAccess::SetPhase(*ctl, phase); }

  FakeEnv env;
  std::shared_ptr<ManualTasks> tasks = std::make_shared<ManualTasks>();
  FakeClock clock;
  std::unique_ptr<app::Controller> ctl;
  app::view v;
  RecordingPainter p;
};

class ViewTest : public ::testing::Test, public ViewRig {};

}  // namespace testing_support
