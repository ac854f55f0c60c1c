#include "launcher/start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/adapters/updates.h"
#include "launcher/app/core/config.h"
#include "launcher/app/core/i18n.h"
#include "testing/log_capture.h"

namespace app {
namespace {

// The process's start up to the run function: which statuses end it early, and what the
// run receives.
TEST(StartProcessTest, ExitStatusesAndWhetherTheWindowRuns) {
  struct Case {
    std::vector<std::string> args;  // after the program's path
    base::Error runResult;
    int status;
    bool runs;
  } cases[] = {
      {{}, {}, 0, true},
      {{"-h"}, {}, kExitHelp, false},
      {{"--help"}, {}, kExitHelp, false},
      {{"-bogus"}, {}, kExitBadFlag, false},
      {{"-dpi-scale", "wide"}, {}, kExitBadFlag, false},  // not a number
      {{"-game-helper", "a", "b"}, {}, static_cast<int>(0xA0000005u), false},  // the helper's status
      {{"--game-helper"}, {}, kExitBadFlag, false},       // two dashes: an unknown flag
      {{"-minimized", "-game-helper"}, {}, 2, false},     // only the first argument counts
      {{"-tray"}, base::NewError("CreateWindowEx failed"), kExitRunFailed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> argv{"launcher.exe"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    bool ran = false;
    std::vector<std::string> helped;
    int status = startProcess(
        argv, "C:\\Games\\launcher.exe",
        [&](RunOptions) {
          ran = true;
          return c.runResult;
        },
        [&](std::span<const std::string> args, const Config& cfg) {
          helped.assign(args.begin(), args.end());
          EXPECT_EQ(cfg.LoginHost, BuiltinConfig().LoginHost) << "the built-in configuration";
          return 0xA0000005u;
        });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(ran, c.runs);
    if (c.args.size() == 3 && c.args[0] == "-game-helper") {
      EXPECT_THAT(helped, ::testing::ElementsAre("a", "b"));
    } else {
      EXPECT_THAT(helped, ::testing::IsEmpty());
    }
  }
}

// The start hook runs before anything else, the helper mode included, and the configured
// brand is set after it and before the helper or the run. The hook puts another brand in
// place, so a brand seen as configured was set after the hook.
TEST(StartProcessTest, TheHookRunsFirstAndTheBrandBeforeTheHelperOrTheRun) {
  const std::string brand = BuiltinConfig().Brand;
  struct Case {
    std::vector<std::string> args;  // after the program's path
    std::vector<std::string> want;
  } cases[] = {
      {{"-game-helper", "a"}, {"hook", "helper " + brand}},
      {{"-minimized"}, {"hook", "run " + brand}},
      {{"-bogus"}, {"hook"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> argv{"launcher.exe"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::vector<std::string> calls;
    startProcess(
        argv, "C:\\Games\\launcher.exe",
        [&](RunOptions) {
          calls.push_back("run " + Brand());
          return base::Error();
        },
        [&](std::span<const std::string>, const Config&) {
          calls.push_back("helper " + Brand());
          return 0u;
        },
        [&] {
          calls.push_back("hook");
          SetBrand("Elsewhere");
        });
    EXPECT_EQ(calls, c.want);
  }
  SetBrand(brand);
}

TEST(StartProcessTest, TheRunGetsTheMarkerTheFlagsAndTheUpdateChannel) {
  std::optional<RunOptions> got;
  auto run = [&](RunOptions o) {
    got = std::move(o);
    return base::Error();
  };
  std::vector<std::string> argv{"launcher.exe", "-appdir", "D:\\data", "--updated-from=1.1.1", "-minimized"};
  ASSERT_EQ(startProcess(argv, "C:\\Games\\launcher.exe", run), 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->AppDirOverride, "D:\\data");
  EXPECT_EQ(got->UpdatedFrom, "1.1.1");
  EXPECT_TRUE(got->StartMinimized);
  EXPECT_EQ(got->Version, kVersion);
  EXPECT_EQ(got->Config.Brand, BuiltinConfig().Brand);
  // The development key parses: the real adapters.
  EXPECT_NE(std::dynamic_pointer_cast<realUpdater>(got->Updater), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<realSelf>(got->SelfUpdater), nullptr);

  // An executable named "-fake" runs with the fake updater.
  got.reset();
  ASSERT_EQ(startProcess(std::vector<std::string>{"x"}, "C:\\Games\\Velmora-Fake.exe", run), 0);
  ASSERT_TRUE(got);
  EXPECT_NE(std::dynamic_pointer_cast<FakeUpdater>(got->Updater), nullptr);
  EXPECT_EQ(got->SelfUpdater, nullptr);
}

// The start logs before the run opens the log file: those lines wait for it, and nothing
// reaches the console, whether the run opens a log (the window) or ends without one (a
// second instance).
TEST(StartProcessTest, TheLinesBeforeTheLogWaitForItAndNothingReachesTheConsole) {
  std::vector<std::string> logged;
  ::testing::internal::CaptureStderr();
  auto secondInstance = [](RunOptions) { return base::Error(); };
  ASSERT_EQ(startProcess(std::vector<std::string>{"launcher.exe"}, "C:\\Games\\launcher.exe", secondInstance), 0);
  auto window = [&](RunOptions) {
    testing_support::LogCapture log;  // as the window's log file
    logged = log.Lines();
    return base::Error();
  };
  ASSERT_EQ(startProcess(std::vector<std::string>{"launcher.exe"}, "C:\\Games\\launcher.exe", window), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(logged, ::testing::Contains(::testing::StartsWith("launcher self-update channel: ")));
}

// The update channel: the self-test brings its own, so it gets none even with the fake
// flag; the fake updater has no self-updater; a key that does not parse turns both off.
TEST(ChooseUpdatesTest, EachRunGetsItsChannel) {
  RunOptions base;
  base.Config = BuiltinConfig();
  base.Version = std::string(kVersion);
  enum Want { kNone, kFake, kReal };
  struct Case {
    const char* name;
    std::string shotDir;
    bool fake;
    std::string key;  // empty: the built-in one
    Want updater;
    bool self;
  } cases[] = {
      {"self-test", "C:\\shots", false, "", kNone, false},
      {"self-test with the fake flag", "C:\\shots", true, "", kNone, false},
      {"fake updater", "", true, "", kFake, false},
      {"real adapters", "", false, "", kReal, true},
      {"key that does not parse", "", false, "not a key", kNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o = base;
    o.ShotDir = c.shotDir;
    if (!c.key.empty()) o.Config.PublicKey = c.key;
    o.Updater = NewFakeUpdater();  // whatever was there before is replaced
    chooseUpdates(o, c.fake);
    switch (c.updater) {
      case kNone: EXPECT_EQ(o.Updater, nullptr); break;
      case kFake: EXPECT_NE(std::dynamic_pointer_cast<FakeUpdater>(o.Updater), nullptr); break;
      case kReal: EXPECT_NE(std::dynamic_pointer_cast<realUpdater>(o.Updater), nullptr); break;
    }
    EXPECT_EQ(o.SelfUpdater != nullptr, c.self);
  }
}

}  // namespace
}  // namespace app
