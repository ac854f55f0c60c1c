// The controller's side of the launcher's own update, driven by a scripted self-updater on
// the fake clock.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/core/controller_test_access.h"
#include "launcher/app/core/errors.h"
#include "launcher/app/core/feed.h"
#include "testing/controller/controller_fakes.h"
#include "testing/controller/controller_fixture.h"
#include "testing/fake_clock.h"
#include "testing/log_capture.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::FakeClock;
using testing_support::FakeEnv;
using testing_support::FileExists;
using testing_support::LogCapture;
using testing_support::ManualTasks;
using testing_support::ScriptedSelfUpdater;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;
using TA = ControllerTestAccess;
using namespace std::chrono_literals;

// A controller with a client folder but no client channel (its check ends at once, without
// a task), a scripted self-updater, a manual task runner and a fake clock.
class SelfUpdateTest : public testing_support::ControllerFixture {
 protected:
  Options Opts() {
    Options o = ControllerFixture::Opts();
    o.Updater = nullptr;
    o.SelfUpdater = self_;
    return o;
  }
  std::string settingsPath() const { return SettingsPath(); }
  void SetFeed(std::string min, std::string url) {
    auto info = std::make_shared<LauncherInfo>();
    info->Launcher.Min = std::move(min);
    info->Launcher.URL = std::move(url);
    TA::SetInfo(*c_, info);
  }

  LogCapture log_;
  std::shared_ptr<ScriptedSelfUpdater> self_ = std::make_shared<ScriptedSelfUpdater>();
};

// After a restart into this version: the notice for 8 s, unless another notice came first.
TEST_F(SelfUpdateTest, UpdatedNoticeAfterARestart) {
  struct Row {
    const char* name;
    bool clientFolder;
    std::string banner;  // the notice right after the start
    int logLines;
  } rows[] = {
      {"started by the self-update", true, "self.updated", 1},
      {"the missing client's notice came first", false, "err.no_client", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    log_.Clear();
    Options o = Opts();
    o.UpdatedFrom = "1.0.9";
    if (!r.clientFolder) o.ExeDir = dir_.Join("nothing here");
    Make(o).Start();
    Settle();
    EXPECT_EQ(BannerKey(), r.banner);
    EXPECT_EQ(log_.Matching("launcher self-updated from 1.0.9 to 1.1.2").size(), size_t(r.logLines));
    if (r.banner != "self.updated") continue;
    EXPECT_EQ(c_->Banner->Kind, BannerInfo);
    EXPECT_THAT(c_->Banner->Args, ElementsAre(TextArg("1.1.2")));
    Advance(7999ms);
    EXPECT_EQ(BannerKey(), "self.updated");
    const int changed = env_.changed;
    Advance(1ms);
    EXPECT_EQ(BannerKey(), "");
    EXPECT_GT(env_.changed, changed);
  }
}

// How a run's result shows on the updates page and as a notice, automatic or asked for.
TEST_F(SelfUpdateTest, RunResults) {
  const base::Error network = base::Both(ErrNetwork, base::NewError("connection refused"));
  const app::Banner networkBanner{.Kind = BannerError, .Key = "err.network", .Action = ActionRetryCheck};
  const std::string kFilesPage = Opts().Config.SiteURL + "files";  // where a download falls back to
  const std::string trusted = Opts().Config.SiteURL + "get/launcher.exe";  // on the website's host
  struct Row {
    const char* name;
    bool manual;
    bool networkBannerFirst;
    std::string feedMin, feedURL;
    base::Result<bool> answer;
    std::string msg;
    std::string banner;  // after the result; "" none
    BannerKind kind;
    std::string url;
    std::string bannerAfter15s;
  } rows[] = {
      {"nothing newer", false, false, "", "", false, "self.latest", "", BannerError, "", ""},
      {"installed (the restart follows)", false, false, "", "", true, "self.ready", "", BannerError, "", ""},
      {"no launcher release yet: no notice", true, false, "", "", std::unexpected(ErrNoRelease), "self.no_release", "",
       BannerError, "", ""},
      {"automatic failure: a passing notice", false, false, "", "", std::unexpected(network), "self.failed",
       "self.failed_notice", BannerInfo, kFilesPage, ""},
      {"automatic failure keeps the notice already shown", false, true, "", "", std::unexpected(network),
       "self.failed", "err.network", BannerError, "", "err.network"},
      {"a failure asked for replaces it and stays", true, true, "", "", std::unexpected(network), "self.failed",
       "self.failed_notice", BannerInfo, kFilesPage, "self.failed_notice"},
      {"a launcher for another processor: the notice stays", false, false, "", "",
       std::unexpected(ErrLauncherArch), "self.failed_arch", "self.failed_arch", BannerInfo, kFilesPage,
       "self.failed_arch"},
      {"below the feed's minimum: outdated, with the feed's trusted download", false, true, "1.2.0", trusted,
       std::unexpected(network), "self.failed", "self.outdated", BannerError, trusted, "self.outdated"},
      {"an untrusted download falls back to the website", false, false, "1.1.10", "https://elsewhere.example/l.exe",
       std::unexpected(network), "self.failed", "self.outdated", BannerError, kFilesPage, "self.outdated"},
      {"a minimum that is not newer is no outdated launcher", false, false, "1.1.2", "", std::unexpected(network),
       "self.failed", "self.failed_notice", BannerInfo, kFilesPage, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    self_->answers.clear();
    env_.ResetRecords();
    Make(Opts());
    if (r.manual) {
      c_->Start();
      SetFeed(r.feedMin, r.feedURL);  // Start begins a feed load that first clears the feed
      Settle();  // the run at start: nothing newer
      EXPECT_EQ(c_->Self.Msg, "self.latest");
    }
    if (r.networkBannerFirst) TA::SetBanner(*c_, networkBanner);
    self_->answers.push_back(r.answer);
    if (r.manual) {
      c_->CheckLauncherUpdate();
      EXPECT_TRUE(c_->Self.Running);
      EXPECT_EQ(c_->Self.Msg, "self.checking");
    } else {
      c_->Start();
      SetFeed(r.feedMin, r.feedURL);
    }
    Settle();
    EXPECT_FALSE(c_->Self.Running);
    EXPECT_EQ(c_->Self.manual, r.manual);
    EXPECT_EQ(c_->Self.Msg, r.msg);
    EXPECT_EQ(c_->Self.Ready, r.msg == "self.ready");
    EXPECT_EQ(env_.restarts, r.msg == "self.ready" ? 1 : 0);
    EXPECT_EQ(BannerKey(), r.banner);
    if (c_->Banner && r.banner != "err.network") {
      EXPECT_EQ(c_->Banner->Kind, r.kind);
      EXPECT_EQ(c_->Banner->Action, ActionOpenURL);
      EXPECT_EQ(c_->Banner->URL, r.url);
    }
    Advance(15s);
    EXPECT_EQ(BannerKey(), r.bannerAfter15s);
  }
}

TEST_F(SelfUpdateTest, ABannerThatReplacedThePassingNoticeSurvivesItsTimer) {
  self_->Then(base::Both(ErrNetwork, base::NewError("timeout")));
  Make(Opts()).Start();
  Settle();
  ASSERT_EQ(BannerKey(), "self.failed_notice");
  Advance(10s);
  TA::SetBanner(*c_, {.Key = "err.disk"});
  Advance(10s);
  EXPECT_EQ(BannerKey(), "err.disk");
}

// The timers of the notices end with the controller's work.
TEST_F(SelfUpdateTest, StopEndsTheNoticeTimers) {
  Options o = Opts();
  o.UpdatedFrom = "1.0.9";
  Make(o).Start();
  Settle();
  ASSERT_EQ(BannerKey(), "self.updated");
  c_->Stop();
  EXPECT_EQ(clock_.Pending(), 0u);
  Advance(20s);
  EXPECT_EQ(BannerKey(), "self.updated");
}

TEST_F(SelfUpdateTest, AResultOfASupersededRunIsDropped) {
  self_->Then(true);
  Make(Opts()).Start();
  // Another run of the kind starts before the first one's result arrives.
  TA::RunOp(*c_, TA::Kind::self, [](const base::Context&) { return 0; }, [](int) {});
  Settle();
  EXPECT_EQ(c_->Self.Msg, "self.checking");
  EXPECT_FALSE(c_->Self.Ready);
  EXPECT_EQ(env_.restarts, 0);
}

TEST_F(SelfUpdateTest, RequestsAndTheChannel) {
  // Without a self-updater nothing runs; a request only repaints.
  Options none = Opts();
  none.SelfUpdater = nullptr;
  Make(none).Start();
  EXPECT_FALSE(c_->SelfUpdateEnabled());
  size_t waiting = tasks_->Waiting();  // the status probe and the feed load
  c_->CheckLauncherUpdate();
  EXPECT_EQ(tasks_->Waiting(), waiting);
  EXPECT_EQ(c_->Self.Msg, "");

  Make(Opts()).Start();
  EXPECT_TRUE(c_->SelfUpdateEnabled());
  EXPECT_THAT(self_->bases, ElementsAre(Opts().Config.UpdateURL + LauncherChannel(Opts().Config)));
  const int changed = env_.changed;
  waiting = tasks_->Waiting();
  c_->CheckLauncherUpdate();  // the run at start still goes on
  EXPECT_EQ(tasks_->Waiting(), waiting);
  EXPECT_EQ(env_.changed, changed + 1);
}

// A run that never returns ends at the time limit.
TEST_F(SelfUpdateTest, ARunThatNeverReturnsEndsAtTheLimit) {
  auto threads = std::make_shared<testing_support::ThreadTasks>();
  self_->block = &clock_;
  Options o = Opts();
  o.Tasks = threads;
  Make(o).Start();
  ASSERT_TRUE(env_.WaitFor([&] { return self_->entered.load() == 1; }));
  clock_.Advance(Controller::selfUpdateTimeout - 1ms);
  env_.Drain();
  EXPECT_TRUE(c_->Self.Running);
  clock_.Advance(1ms);
  ASSERT_TRUE(env_.WaitFor([&] { return !c_->Self.Running; }));
  EXPECT_EQ(c_->Self.Msg, "self.failed");
  EXPECT_THAT(log_.Matching("launcher self-update failed: "),
              ElementsAre(testing::HasSubstr(base::ErrDeadlineExceeded.text())));
  c_.reset();
  threads.reset();  // joins the task
}

// When a newer launcher that waits may restart: one row per thing that holds it back, and
// what lets it go.
TEST_F(SelfUpdateTest, TheRestartWaitsForWhatHoldsItBack) {
  struct Row {
    const char* name;
    std::function<void(Controller&)> hold;
    int restarts;
    std::function<void(Controller&)> release;  // may be empty
  } rows[] = {
      {"nothing", [](Controller&) {}, 1, nullptr},
      {"a running check does not hold it", [](Controller& c) { TA::SetPhase(c, PhaseChecking); }, 1, nullptr},
      {"an update", [](Controller& c) { TA::SetPhase(c, PhaseUpdating); }, 0, nullptr},
      {"a repair", [](Controller& c) { TA::SetPhase(c, PhaseRepairing); }, 0, nullptr},
      {"the game start", [](Controller& c) { TA::SetPhase(c, PhaseLaunching); }, 0, nullptr},
      {"the running game", [](Controller& c) { TA::SetGameRunning(c, true); }, 0, nullptr},
      {"the sign-in dialog, until it closes", [](Controller& c) { c.SetDialogOpen(true); }, 0,
       [](Controller& c) { c.SetDialogOpen(false); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    env_.ResetRecords();
    std::error_code ec;
    std::filesystem::remove(base::FsPath(settingsPath()), ec);
    self_->Then(true);
    Make(Opts()).Start();
    r.hold(*c_);
    Settle();
    EXPECT_EQ(c_->Self.Msg, "self.ready");
    EXPECT_TRUE(c_->Self.Ready);
    EXPECT_EQ(env_.restarts, r.restarts);
    EXPECT_EQ(FileExists(settingsPath()), r.restarts > 0) << "the settings are saved before the restart";
    if (r.restarts == 0) {
      // A request while the new launcher waits only repaints.
      const int changed = env_.changed;
      c_->CheckLauncherUpdate();
      EXPECT_EQ(tasks_->Waiting(), 0u);
      EXPECT_EQ(env_.changed, changed + 1);
    }
    if (r.release) {
      r.release(*c_);
      EXPECT_EQ(env_.restarts, 1);
    }
  }
}

TEST_F(SelfUpdateTest, AFailedRestartGivesUpTheNewLauncher) {
  env_.restartError = base::NewError("CreateProcess failed");
  self_->Then(true);
  Make(Opts()).Start();
  Settle();
  EXPECT_EQ(env_.restarts, 1);
  EXPECT_FALSE(c_->Self.Ready);
  EXPECT_EQ(c_->Self.Msg, "self.failed");
  EXPECT_THAT(log_.Matching("restart failed"),
              ElementsAre("launcher self-update: restart failed: CreateProcess failed"));
  // It may be looked for again.
  c_->CheckLauncherUpdate();
  EXPECT_EQ(tasks_->Waiting(), 1u);
}

// A Play press that waits for a pre-play check is not carried out once a new launcher is
// due: the restart ends the process.
TEST_F(SelfUpdateTest, AHeldPlayPressIsNotCarriedOutByTheRestart) {
  self_->Then(true);
  Make(Opts()).Start();
  TA::SetPrePlay(*c_, pendingPlay{.login = "player", .password = "secret", .at = clock_.Now()});
  Settle();
  EXPECT_EQ(env_.restarts, 1);
  EXPECT_THAT(env_.launched, IsEmpty());
}

TEST(LauncherFeed, NewerVersion) {
  struct Row {
    const char* candidate;
    const char* current;
    bool newer;
  } rows[] = {
      {"1.2.10", "1.2.9", true},  {"v1.3", "1.2.99", true}, {"1.2.0", "1.2", false},
      {"1.3.0-beta", "1.2.9", true}, {"", "1.0", false},     {"1.2", "1.2.1", false},
      {" 2 ", "1.9.9", true},     {"1.x.1", "1.0.0", true},  // a part that is no number counts 0
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.candidate) + " vs " + r.current);
    EXPECT_EQ(NewerVersion(r.candidate, r.current), r.newer);
  }
}

}  // namespace
}  // namespace app
