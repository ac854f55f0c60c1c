/*
 * Sets up a stub game folder and a controller wired to the fake clock, tasks and environment,
 * which tests then step by hand.
 */
#include "testing/controller/controller_fixture.h"

#include <chrono>

#include "testing/controller/test_config.h"

namespace testing_support {

ControllerFixture::ControllerFixture() {
  WriteFileOrDie(dir_.Join("game/bin32/quelmark.exe"), "exe");
  WriteFileOrDie(dir_.Join("game/game_pak"), "pak");
  clock_.SetWallNow(base::WallTime(std::chrono::seconds(1900000000)));
}

app::Options ControllerFixture::Opts() {
  app::Options o;
  o.Config = TestConfig();
  o.Updater = updater_;
  o.SettingsPath = SettingsPath();
  o.ExeDir = game_;
  o.Version = "1.1.2";
  o.DefaultLang = app::Lang::en;
  o.Tasks = tasks_;
  o.Timers = &clock_;
  return o;
}

app::Controller& ControllerFixture::Make(app::Options o) {
  c_ = app::NewController(env_, std::move(o));
  return *c_;
}

void ControllerFixture::Settle() {
  // Tasks post closures and closures may start tasks, so passes repeat until one runs nothing,
  // whichever side of the sum is evaluated first.
  while (tasks_->RunAll() + env_.Drain() > 0) {
  }
}

// Waiting tasks are not run here; they need Settle.
void ControllerFixture::Advance(base::Duration d) {
  clock_.Advance(d);
  env_.Drain();
}

std::string ControllerFixture::BannerKey() const { return c_ && c_->Banner ? c_->Banner->Key : ""; }

}  // namespace testing_support
