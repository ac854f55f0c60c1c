// A whole self-test run in this process: the real window, the runner's timer, the captures
// on disk and the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>
#include <string>

#include "base/path.h"
#include "launcher/app/core/config.h"
#include "launcher/app/core/i18n.h"
#include "launcher/app/window/log_setup.h"
#include "launcher/app/window/shot_script.h"
#include "launcher/app/window/window.h"
#include "testing/golden.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using ::testing::HasSubstr;
using testing_support::IsOk;

TEST(ShotRunTest, UkrainianRunCapturesEveryStepAtTheWindowsSizeAndEndsByItself) {
  ASSERT_THAT(InitTranslations(), IsOk());
  testing_support::TempDir tmp;
  const std::string dir = tmp.Join("shots");
  RunOptions opts;
  opts.Config = BuiltinConfig();
  opts.Config.WindowClass = "VelmoraLauncherShotTestWnd";
  opts.Config.Mutex = "VelmoraLauncherShotTestMutex";
  opts.Version = "1.0.0";
  opts.ShotDir = dir;
  opts.ShotLang = "uk";
  opts.AppDirOverride = tmp.Join("app");

  EXPECT_THAT(app::Run(opts), IsOk());
  closeCrashLogForTesting();

  const std::string log = testing_support::ReadFileOrDie(base::filepath::Join(dir, "shot.log"));
  EXPECT_THAT(log, HasSubstr("launcher self-test\r\n"));
  EXPECT_THAT(log, HasSubstr("09-uk-guide: begin"));
  EXPECT_THAT(log, HasSubstr("sequence finished, exiting (DestroyWindow by self-test)"));
  EXPECT_THAT(log, HasSubstr("] GDI+ failures: "));
  EXPECT_THAT(log, HasSubstr("] Run returning, process exits\r\n"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("PANIC")));

  std::smatch size;
  ASSERT_TRUE(std::regex_search(log, size, std::regex(R"(window rect [-\d]+,[-\d]+ - [-\d]+,[-\d]+ \((\d+)x(\d+)\))")))
      << log;
  const int width = std::stoi(size[1]), height = std::stoi(size[2]);

  // Each step gives its window capture, or, where the window cannot print itself (as under
  // Wine), the screen copy in its place; the first step also gives a screen copy.
  const std::vector<shotStep> steps = shotScript("uk");
  ASSERT_EQ(steps.size(), 9u);
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].name);
    const std::string name = fmt::format("{:02d}-{}", i + 1, steps[i].name);
    std::string file = base::filepath::Join(dir, name + ".png");
    if (!testing_support::FileExists(file)) file = base::filepath::Join(dir, name + "-printwindow-failed-screen.png");
    ASSERT_TRUE(testing_support::FileExists(file)) << log;
    base::Result<testing_support::PngPixels> png = testing_support::LoadPng(file);
    ASSERT_THAT(png, IsOk());
    EXPECT_EQ(png->W, width);
    EXPECT_EQ(png->H, height);
  }
  EXPECT_TRUE(testing_support::FileExists(base::filepath::Join(dir, "01-uk-home-screen.png")) ||
              testing_support::FileExists(base::filepath::Join(dir, "01-uk-home-printwindow-failed-screen.png")));
  EXPECT_TRUE(testing_support::FileExists(base::filepath::Join(dir, "stderr.log")));
}

}  // namespace
}  // namespace app
