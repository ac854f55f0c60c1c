// A whole self-test run in this process: the real window, the runner's timer, the captures
// on disk and the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>
#include <stdexcept>
#include <string>

#include "base/path.h"
#include "launcher/app/core/config.h"
#include "launcher/app/core/i18n.h"
#include "launcher/app/window/log_setup.h"
#include "launcher/app/window/shot_runner.h"
#include "launcher/app/window/shot_script.h"
#include "launcher/app/window/window.h"
#include "testing/controller/test_config.h"
#include "testing/golden.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using ::testing::HasSubstr;
using testing_support::IsOk;

// A self-test run of the "uk" screens into tmp's "shots" folder; its "shot.log".
std::string runShots(testing_support::TempDir& tmp) {
  EXPECT_THAT(InitTranslations(), IsOk());
  const std::string dir = tmp.Join("shots");
  RunOptions opts;
  opts.Config = testing_support::TestConfig();
  opts.Config.WindowClass = "VelmoraLauncherShotTestWnd";
  opts.Config.Mutex = "VelmoraLauncherShotTestMutex";
  opts.Version = "1.0.0";
  opts.ShotDir = dir;
  opts.ShotLang = "uk";
  opts.AppDirOverride = tmp.Join("app");

  EXPECT_THAT(app::Run(opts), IsOk());
  closeCrashLogForTesting();
  return testing_support::ReadFileOrDie(base::filepath::Join(dir, "shot.log"));
}

TEST(ShotRunTest, UkrainianRunCapturesEveryStepAtTheWindowsSizeAndEndsByItself) {
  testing_support::TempDir tmp;
  const std::string dir = tmp.Join("shots");
  const std::string log = runShots(tmp);
  EXPECT_THAT(log, HasSubstr("launcher self-test\r\n"));
  // The launcher's own log lines are copied in, from its start line to its last.
  EXPECT_THAT(log, HasSubstr("] " + BuiltinConfig().Brand + " launcher 1.0.0 starting (windows/"));
  EXPECT_THAT(log, HasSubstr("] heading font: \""));
  // A shown window gets its tray icon once its first frame is copied: after the controller
  // starts (the animation line) and the art is installed, before the first step.
  EXPECT_LT(log.find("] background animation: setting "), log.find("] tray icon: ")) << log;
  EXPECT_LT(log.find("] art rendered in "), log.find("] tray icon: ")) << log;
  EXPECT_LT(log.find("] tray icon: "), log.find("01-uk-home-screen: begin")) << log;
  EXPECT_THAT(log, HasSubstr("] message loop ended (GetMessage=0, WM_QUIT wParam=0)"));
  EXPECT_THAT(log, HasSubstr("] exit\r\n"));
  EXPECT_THAT(log, HasSubstr("09-uk-guide: begin"));
  EXPECT_THAT(log, HasSubstr("sequence finished, exiting (DestroyWindow by self-test)"));
  EXPECT_THAT(log, HasSubstr("] GDI+ failures: "));
  EXPECT_THAT(log, HasSubstr("] Run returning, process exits\r\n"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("PANIC")));

  std::smatch size;
  ASSERT_TRUE(std::regex_search(log, size, std::regex(R"(window rect [-\d]+,[-\d]+ - [-\d]+,[-\d]+ \((\d+)x(\d+)\))")))
      << log;
  const int width = std::stoi(size[1]), height = std::stoi(size[2]);

  // Each step gives its window capture, which the window prints itself (also under Wine);
  // the first step also gives a screen copy.
  const std::vector<shotStep> steps = shotScript("uk");
  ASSERT_EQ(steps.size(), 9u);
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].name);
    const std::string name = fmt::format("{:02d}-{}", i + 1, steps[i].name);
    const std::string file = base::filepath::Join(dir, name + ".png");
    ASSERT_TRUE(testing_support::FileExists(file)) << log;
    EXPECT_THAT(log, HasSubstr("] " + name + ": PrintWindow ok ("));
    base::Result<testing_support::PngPixels> png = testing_support::LoadPng(file);
    ASSERT_THAT(png, IsOk());
    EXPECT_EQ(png->W, width);
    EXPECT_EQ(png->H, height);
  }
  EXPECT_TRUE(testing_support::FileExists(base::filepath::Join(dir, "01-uk-home-screen.png")));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("printwindow-failed")));
  EXPECT_TRUE(testing_support::FileExists(base::filepath::Join(dir, "stderr.log")));
}

// A step that throws is logged with its name and fault; its screen is still captured and the
// next step runs on the next tick.
TEST(ShotRunTest, AStepThatThrowsIsLoggedAndTheNextOneRuns) {
  setShotStepsForTesting({
      {"news", [](shotTarget& t) { t.setPage(ui::Page::News); }},
      {"throws", [](shotTarget&) { throw std::runtime_error("step fault for the test"); }},
      {"settings", [](shotTarget& t) { t.setPage(ui::Page::Settings); }},
  });
  testing_support::TempDir tmp;
  const std::string log = runShots(tmp);
  setShotStepsForTesting({});

  const size_t panic = log.find("] PANIC in step throws: step fault for the test\n");
  ASSERT_NE(panic, std::string::npos) << log;
  EXPECT_LT(log.find("] 02-throws: begin"), panic);
  EXPECT_GT(log.find("] 03-settings: begin"), panic) << log;
  EXPECT_THAT(log, HasSubstr("sequence finished, exiting"));
  for (const char* name : {"01-news", "02-throws", "03-settings"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(testing_support::FileExists(tmp.Join(std::string("shots/") + name + ".png")));
  }
}

}  // namespace
}  // namespace app
