// The test fixture the controller's tests share: a client folder with the two files that
// make it one, the fake Env, a manual task runner, a fake clock and a scripted updater.
// A test fixture derives from it and adds what its flow needs to Opts().
//
//   class PlayTest : public testing_support::ControllerFixture {
//     Options Opts() { Options o = ControllerFixture::Opts(); o.Crash = crash_; return o; }
//   };
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/clock.h"
#include "launcher/app/core/controller.h"
#include "testing/controller/controller_fakes.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace testing_support {

class ControllerFixture : public testing::Test {
 public:
  ControllerFixture();

  // The options of a controller over this fixture's fakes: the test configuration,
  // version 1.1.2, English, the client folder "game" and the settings in "app".
  app::Options Opts();
  app::Controller& Make(app::Options o);
  // Runs tasks and posted closures until nothing is left.
  void Settle();
  // Moves the fake clock and runs what its timers posted.
  void Advance(base::Duration d);
  std::string BannerKey() const;
  std::string SettingsPath() const { return dir_.Join("app/launcher.json"); }

  TempDir dir_;
  std::string game_ = dir_.Join("game");
  FakeEnv env_;
  FakeClock clock_;
  std::shared_ptr<ManualTasks> tasks_ = std::make_shared<ManualTasks>();
  std::shared_ptr<ScriptedUpdater> updater_ = std::make_shared<ScriptedUpdater>();
  std::unique_ptr<app::Controller> c_;
};

}  // namespace testing_support
