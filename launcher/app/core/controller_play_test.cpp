/*
 * Drives a controller from the Play press through the launch to the game's end and checks what
 * reaches the fake environment, updater and crash sender. Each test gets a controller in
 * PhaseReady from Ready, queues the updater's next answer with Then, calls the controller and lets
 * the waiting tasks finish with Settle. Between the call and Settle the answer has not arrived, so
 * a test can inspect or change the state in that gap. Moving the fake clock decides whether a
 * check is fresh and whether a held press is too old. States that are awkward to reach through
 * public calls are set through TA.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/app/core/controller.h"
#include "launcher/app/core/controller_test_access.h"
#include "launcher/app/core/errors.h"
#include "testing/controller/controller_fakes.h"
#include "testing/controller/controller_fixture.h"
#include "testing/fake_clock.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using testing_support::FakeClock;
using testing_support::FakeEnv;
using testing_support::HoldsValue;
using testing_support::MakePlan;
using testing_support::ManualTasks;
using testing_support::ScriptedUpdater;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;
using TA = ControllerTestAccess;
using namespace std::chrono_literals;

// A started controller whose first check found the client up to date (phase 6), over a
// scripted updater, a manual task runner, a fake clock and a client folder.
class PlayTest : public testing_support::ControllerFixture {
 public:
  // Hides the fixture's Opts to add the crash sender and the protector. Both stay members, so a
  // test can read or break them after the controller has its options, and controllers made in one
  // test share them.
  Options Opts() {
    Options o = ControllerFixture::Opts();
    o.Crash = crash_;
    o.Protector = protector_;
    return o;
  }
  // The answer is queued before Start because the first check consumes it. The recorded calls are
  // then cleared, so a test counts only the checks that follow its own actions. Loops call this
  // once per row; use the reference from the latest call.
  Controller& Ready(Options o) {
    updater_->Then(MakePlan("1.0", 0, 24));
    Make(std::move(o)).Start();
    Settle();
    EXPECT_EQ(c_->Phase, PhaseReady);
    updater_->calls.clear();
    return *c_;
  }
  Controller& Ready() { return Ready(Opts()); }

  std::shared_ptr<testing_support::RecordingCrashSender> crash_ = std::make_shared<testing_support::RecordingCrashSender>();
  std::shared_ptr<testing_support::FakeProtector> protector_ = std::make_shared<testing_support::FakeProtector>();
};

// At 59 seconds the last check is still fresh, so the launch happens inside Play and the spec can
// be read without Settle.
TEST_F(PlayTest, FreshCheckStartsAtOnceWithTheSpec) {
  Options o = Opts();  // its login server is the test's refusing port, not the built-in one
  // Guards the port check below: with equal ports it could not tell the configured server from the
  // built-in one.
  ASSERT_NE(o.Config.LoginPort, BuiltinConfig().LoginPort);
  o.Config.GameLocale = "en";
  Controller& c = Ready(o);
  clock_.Advance(59s);
  EXPECT_TRUE(c.Play("  hero\t", " pass word "));
  ASSERT_THAT(env_.launched, SizeIs(1));
  const GameSpec& g = env_.launched[0];
  EXPECT_EQ(g.Exe, GameExePath(dir_.Join("game"), DefaultConfig().GameExe));
  EXPECT_EQ(g.Host, o.Config.LoginHost);
  EXPECT_EQ(g.Port, o.Config.LoginPort);
  EXPECT_EQ(g.Locale, "en");
  EXPECT_EQ(g.Login, "hero") << "the login is trimmed";
  EXPECT_EQ(g.Password, " pass word ") << "the password is used as typed";
  EXPECT_TRUE(g.RunAsAdmin);
  EXPECT_THAT(updater_->calls, IsEmpty()) << "no pre-play check";
  EXPECT_EQ(c.Phase, PhaseReady);
  EXPECT_EQ(c.StageKey, "stage.game_started");
  EXPECT_THAT(env_.startedModes, ElementsAre("tray"));
  EXPECT_EQ(c.S.Login, "hero");
  EXPECT_EQ(c.SavedPassword(), " pass word ");
}

// At 61 seconds the check is stale. Play still returns true, but the launch comes only when Settle
// delivers the answer and the held press resumes.
TEST_F(PlayTest, StaleCheckRunsAPrePlayCheckFirst) {
  Controller& c = Ready();
  clock_.Advance(61s);
  updater_->Then(MakePlan("1.0", 0, 24));
  EXPECT_TRUE(c.Play("hero", "secret"));
  EXPECT_THAT(env_.launched, IsEmpty());
  EXPECT_EQ(c.StageKey, "stage.check_play");
  EXPECT_FALSE(c.ButtonEnabled());
  EXPECT_EQ(c.ButtonKey(), "btn.checking");
  Settle();
  EXPECT_THAT(updater_->calls, SizeIs(1));
  ASSERT_THAT(env_.launched, SizeIs(1));
  EXPECT_FALSE(TA::PrePlay(c).has_value());
}

// Each row breaks one condition of a good press. Only the missing client moves the phase; the
// other refusals leave the controller ready for another try.
TEST_F(PlayTest, RefusedPresses) {
  struct Row {
    const char* name;
    std::function<void(PlayTest&)> setup;
    std::string login;
    std::string banner;
    std::string fieldError;
    Phase phase;
  } rows[] = {
      {"bad login", [](PlayTest&) {}, "x", "err.login_invalid", "login", PhaseReady},
      {"bad password", [](PlayTest&) {}, "hero", "err.password_empty", "password", PhaseReady},
      {"game running", [](PlayTest& t) { t.env_.gameRunning = true; }, "hero", "err.already_running", "", PhaseReady},
      {"no client", [](PlayTest& t) { std::filesystem::remove(t.dir_.Join("game/game_pak")); }, "hero",
       "err.no_client", "", PhaseNoClient},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    env_.ResetRecords();
    Controller& c = Ready();
    // Runs after Ready, so the first check still sees an intact client and each row starts from
    // PhaseReady.
    r.setup(*this);
    // The password is left empty only in the row that expects a password error.
    EXPECT_FALSE(c.Play(r.login, r.fieldError == "password" ? "" : "secret"));
    EXPECT_EQ(BannerKey(), r.banner);
    EXPECT_EQ(c.FieldError, r.fieldError);
    EXPECT_EQ(c.Phase, r.phase);
    EXPECT_THAT(env_.launched, IsEmpty());
    // Restores the file that the "no client" row removes, so the folder counts as a client again
    // whatever the order of the rows.
    WriteFileOrDie(dir_.Join("game/game_pak"), "pak");
  }
}

// The phase is set directly, with no task behind it, so an empty task queue proves that Play
// itself started nothing.
TEST_F(PlayTest, PlayDuringAnUpdateOnlyStores) {
  Controller& c = Ready();
  TA::SetPhase(c, PhaseUpdating);
  EXPECT_TRUE(c.Play("hero", "secret"));
  EXPECT_THAT(env_.launched, IsEmpty());
  EXPECT_FALSE(TA::PrePlay(c).has_value());
  EXPECT_EQ(tasks_->Waiting(), 0u) << "no check queued";
  EXPECT_EQ(c.S.Login, "hero");
}

// A pre-play check and what follows it, from the check's answer.
TEST_F(PlayTest, PrePlayCheckOutcomes) {
  // This plan and the next need a field changed after MakePlan: here the release files, there an
  // error that makes the apply step fail although the check succeeded.
  auto testRelease = [] {
    auto p = MakePlan("9.9", 1, 0);
    p->info.ReleaseFiles = {"velmora-test/a.pak"};
    return p;
  };
  auto failedApply = [] {
    auto p = MakePlan("2.0", 1, 24);
    p->applyError = ErrDisk;
    return p;
  };
  // A failed check does not keep the player out, but a failed update does, because the client may
  // then be half changed. That is the one row where the held press is dropped instead of started.
  struct Row {
    const char* name;
    std::function<void(ScriptedUpdater&)> script;
    bool started;
    std::string banner;  // after it
  } rows[] = {
      // The start removes the check's error notices; the confirmation request stays.
      {"failed check", [](ScriptedUpdater& u) { u.Then(ErrNetwork); }, true, ""},
      {"test release", [&](ScriptedUpdater& u) { u.Then(testRelease()); }, true, ""},
      {"update", [](ScriptedUpdater& u) { u.Then(MakePlan("2.0", 1, 24)); }, true, ""},
      {"failed update", [&](ScriptedUpdater& u) { u.Then(failedApply()); }, false, "err.disk"},
      {"confirmation", [](ScriptedUpdater& u) { u.Then(MakePlan("2.0", 10, 20)); }, true, "confirm.large"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    env_.ResetRecords();
    Controller& c = Ready();
    // Ready has just recorded a check, so Play would launch at once; clearing the time forces the
    // pre-play check.
    TA::SetLastCheck(c, {});
    // Scripted only now, or the first check inside Ready would take the answer.
    r.script(*updater_);
    EXPECT_TRUE(c.Play("hero", "secret"));
    Settle();
    EXPECT_EQ(env_.launched.size(), r.started ? 1u : 0u);
    // Holds in every row: a press is used up by the start or dropped, and is not left to start the
    // game later.
    EXPECT_FALSE(TA::PrePlay(c).has_value());
    EXPECT_EQ(BannerKey(), r.banner);
  }
}

TEST_F(PlayTest, HeldPressTooOldOrWaitingForANewLauncher) {
  Controller& c = Ready();
  TA::SetLastCheck(c, {});
  updater_->Then(MakePlan("2.0", 1, 24));
  ASSERT_TRUE(c.Play("hero", "secret"));
  // The clock moves while the check still waits in the queue, so the press is 31 minutes old when
  // the update is done and resumePlay looks at it.
  clock_.Advance(31min);  // the download takes long
  Settle();
  EXPECT_THAT(env_.launched, IsEmpty());
  EXPECT_FALSE(TA::PrePlay(c).has_value());

  TA::SetLastCheck(c, {});
  updater_->Then(MakePlan("2.0", 0, 24));
  ASSERT_TRUE(c.Play("hero", "secret"));
  // Set between the press and the answer. resumePlay then returns before it takes the press out,
  // which is why it remains held here but was gone in the first half.
  TA::SetSelf(c, {.Ready = true});
  Settle();
  EXPECT_THAT(env_.launched, IsEmpty());
  EXPECT_TRUE(TA::PrePlay(c).has_value()) << "held until the restart";
}

// The first three rows wrap a known error around a cause, so they also show that base::Is finds it
// inside the wrapping. The last row falls through to the general banner, which carries the error's
// text as its argument.
TEST_F(PlayTest, LaunchErrorBanners) {
  const base::Error cause = base::NewError("cause");
  struct Row {
    base::Error err;
    std::string key;
    BannerAction action;
    TextArgs args;
  } rows[] = {
      {base::Text(errAdminNotGranted, cause), "err.uac_canceled", ActionNone, {}},
      {base::Text(errLoginSessionOpen, cause), "err.ticket_busy", ActionNone, {}},
      {base::Text(errNeedsAdmin, cause), "err.elevation", ActionSettings, {}},
      {base::NewError("the game requires administrator rights"), "err.launch", ActionNone,
       {std::string("the game requires administrator rights")}},  // same words, not the class
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    env_.ResetRecords();
    Controller& c = Ready();
    env_.launchError = r.err;
    EXPECT_FALSE(c.Play("hero", "secret"));
    ASSERT_TRUE(c.Banner);
    EXPECT_EQ(c.Banner->Key, r.key);
    EXPECT_EQ(c.Banner->Action, r.action);
    EXPECT_EQ(c.Banner->Args, r.args);
    EXPECT_EQ(c.Phase, PhaseReady);
    EXPECT_EQ(c.StageKey, "stage.ready");
    // No recorded mode means GameStarted was not called, so the after-start choice is not applied
    // to a failed start.
    EXPECT_THAT(env_.startedModes, IsEmpty());
  }
}

// The rows at 19 and 25 seconds lie on either side of startFailUptime and so give different kinds.
// Exit code 0 gives no report, however short the run.
TEST_F(PlayTest, GameExitedReportsAndChecks) {
  struct Row {
    uint32_t code;
    base::Duration ran;
    std::string kind;  // empty: no report
  } rows[] = {
      {0, 5s, ""},
      {1, 5s, "start_fail"},
      {1, 25s, "crash"},
      {0xC0000005, 19s, "start_fail"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    crash_->sent.clear();
    Controller& c = Ready();
    ASSERT_TRUE(c.Play("hero", "secret"));
    // Meant for the check after the game; Play used no answer, since its check was fresh.
    updater_->Then(MakePlan("1.0", 0, 24));
    c.GameExited(r.code, r.ran, {{.Name = "game.log", .Text = "tail"}});
    // Read before Settle, while that check is still waiting: "stage.ready" was set first and then
    // replaced by the check's own stage.
    EXPECT_EQ(c.StageKey, "stage.check") << "the check after the game";
    if (r.kind.empty()) {
      EXPECT_THAT(crash_->sent, IsEmpty());
    } else {
      ASSERT_THAT(crash_->sent, SizeIs(1));
      const CrashReport& rep = crash_->sent[0];
      EXPECT_EQ(rep.Kind, r.kind);
      EXPECT_EQ(rep.ExitCode, fmt::format("0x{:08X}", r.code));
      EXPECT_EQ(rep.UptimeSec, std::chrono::duration_cast<std::chrono::seconds>(r.ran).count());
      EXPECT_EQ(rep.Login, "hero");
      EXPECT_EQ(rep.Display, "game");
      EXPECT_THAT(rep.Logs, ElementsAre(CrashLog{"game.log", "tail"}));
    }
    // Finishes the check, so its task does not wait on into the next row.
    Settle();
  }
}

// The report of a fixed state, byte for byte: the machine id hashed, the code unsigned, the
// size only outside "game" mode, an invalid login and an empty list left out.
TEST_F(PlayTest, CrashReportOfAFixedState) {
  // The run of 42900 ms must appear as 42, because the seconds are cut and not rounded.
  struct Row {
    const char* name;
    std::string mode;
    std::string login;
    uint32_t code;
    base::Duration ran;
    std::vector<CrashLog> logs;
    std::string want;
  } rows[] = {
      {"window", "window", "hero", 0xC0000005, 42900ms, {{.Name = "game.log", .Text = "boom\n"}},
       R"({"v":1,"kind":"crash","launcher":"1.1.2","exit_code":"0xC0000005","uptime_sec":42,)"
       R"("display":"window 1280x720","os":"Windows 10.0 build 19045","arch":"386","login":"hero",)"
       R"("machine":"eeb4aee5d05158553c4b8dfaa960320ab3d829027e4755f9d242b2d88d162f3f",)"
       R"("time":"2030-03-17T17:46:40Z","logs":[{"name":"game.log","text":"boom\n"}]})"},
      {"game, invalid login", "game", "he ro", 1, 5s, {},
       R"({"v":1,"kind":"start_fail","launcher":"1.1.2","exit_code":"0x00000001","uptime_sec":5,)"
       R"("display":"game","os":"Windows 10.0 build 19045","arch":"386",)"
       R"("machine":"eeb4aee5d05158553c4b8dfaa960320ab3d829027e4755f9d242b2d88d162f3f",)"
       R"("time":"2030-03-17T17:46:40Z"})"},
  };
  // A fixed id in the cache folder makes the hashed machine field the same on each run.
  WriteFileOrDie(dir_.Join("app/machine.id"), "installation-0123456789");
  // systemName is a replaceable function shared by the whole program, so the real one is kept here
  // and put back at the end.
  auto savedName = systemName;
  systemName = [] { return std::string("Windows 10.0 build 19045"); };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    crash_->sent.clear();
    Options o = Opts();
    o.CacheDir = dir_.Join("app");
    Controller& c = Ready(o);
    // Gives the controller a screen that lists 1280x720, the size chosen below and expected in the
    // "window" report.
    TA::SetDisplay(c, {.Modes = {{1920, 1080}, {1280, 720}}, .Native = {1920, 1080}, .Work = {1920, 1040}});
    c.SetDisplayMode(r.mode);
    c.SetResolution({1280, 720});
    ASSERT_TRUE(c.Play("hero", "secret"));
    // Has to follow Play, which would refuse "he ro" and whose launch sets the game login itself.
    TA::SetGameLogin(c, r.login);
    updater_->Then(MakePlan("1.0", 0, 24));
    c.GameExited(r.code, r.ran, r.logs);
    ASSERT_THAT(crash_->sent, SizeIs(1));
    EXPECT_THAT(CrashReportJSON(crash_->sent[0]), HoldsValue(r.want));
    Settle();
  }
  systemName = savedName;
}

TEST_F(PlayTest, GameDisplay) {
  Controller& c = Ready();
  const std::vector<Res> modes{{1920, 1080}, {1600, 900}, {1280, 720}};
  const DisplayInfo screen{.Modes = modes, .Native = {1920, 1080}, .Work = {1920, 1040}, .Chrome = {16, 39}};
  TA::SetDisplay(c, screen);
  // With a frame of 16 by 39, 1920x1080 needs 1936x1119 and does not fit the 1920x1040 work area;
  // 1600x900 needs 1616x939 and does.
  EXPECT_EQ(c.GameDisplay().WindowFit, (Res{1600, 900}));
  EXPECT_EQ(c.GameDisplay().Mode, "game");
  EXPECT_EQ(c.GameDisplay().Res, Res{});

  c.SetDisplayMode("window");
  c.SetResolution({1280, 720});
  GameDisplaySpec w = c.GameDisplay();
  EXPECT_EQ(w.Res, (Res{1280, 720}));
  EXPECT_EQ(w.Pos, (Point{320, (1040 - 720 - 39) / 2}));

  // A window as tall as the work area would rise above the monitor's top.
  TA::SetDisplay(c, {.Origin = {-1920, 100}, .WorkOff = {0, 8}, .Modes = modes, .Native = {1920, 1080},
                     .Work = {1920, 700}, .Chrome = {16, 39}});
  w = c.GameDisplay();
  // Centring gives 100 + 8 + (700 - 720 - 39) / 2 = 79, which lies above the monitor's top at 100
  // and is raised to it. The negative origin just shifts X, to -1600.
  EXPECT_EQ(w.Pos, (Point{-1920 + 320, 100}));
  // Even 1280x720 needs a height of 759 with its frame, more than the 700 available, so the
  // fallback size is returned.
  EXPECT_EQ(w.WindowFit, (Res{1024, 768})) << "none fits";

  TA::SetDisplay(c, {.Origin = {-1920, 100}, .Native = {1920, 1080}, .Work = {1920, 0}});
  EXPECT_EQ(c.GameDisplay().WindowFit, (Res{1920, 1080})) << "a work area without a height";
  c.SetDisplayMode("borderless");
  // Borderless starts at the monitor's origin and takes no account of the work area, which has no
  // height here.
  EXPECT_EQ(c.GameDisplay().Pos, (Point{-1920, 100}));
}

TEST_F(PlayTest, RememberedCredentials) {
  Controller& c = Ready();
  ASSERT_TRUE(c.Play("hero", "secret"));
  Controller::Credentials cr = c.RememberedCredentials();
  EXPECT_TRUE(cr.ok);
  EXPECT_EQ(cr.login, "hero");
  EXPECT_EQ(cr.password, "secret");

  // The switch is changed in the settings file, because SetRemember(false) would erase the
  // password itself. This way the next controller has to deal with a file that has Remember off
  // but was saved from settings with a password.
  Settings s = c.S;
  s.Remember = false;
  ASSERT_THAT(SaveSettings(dir_.Join("app/launcher.json"), s), testing_support::IsOk());
  Controller& off = Ready();
  EXPECT_EQ(off.S.Login, "hero");
  EXPECT_FALSE(off.RememberedCredentials().ok) << "remember off";
  EXPECT_FALSE(off.HasSavedPassword());

  off.Logout();
  EXPECT_EQ(off.S.Login, "");
}

// The protector fails before the press. storeCreds logs that and the launch goes on; the empty
// S.Password shows that no unprotected copy was kept instead.
TEST_F(PlayTest, SealingFailureStillStarts) {
  protector_->fail = base::NewError("no seal");
  Controller& c = Ready();
  EXPECT_TRUE(c.Play("hero", "secret"));
  EXPECT_THAT(env_.launched, SizeIs(1));
  EXPECT_EQ(c.S.Password, "");
}

// The short login leaves the banner "err.login_invalid". Clearing the other field must not touch
// it; clearing "login" removes the mark and the banner together.
TEST_F(PlayTest, ClearFieldErrorTakesItsBannerAlong) {
  Controller& c = Ready();
  EXPECT_FALSE(c.Play("x", "secret"));
  c.ClearFieldError("password");
  EXPECT_EQ(c.FieldError, "login");
  c.ClearFieldError("login");
  EXPECT_EQ(c.FieldError, "");
  EXPECT_EQ(BannerKey(), "");
}

}  // namespace
}  // namespace app
