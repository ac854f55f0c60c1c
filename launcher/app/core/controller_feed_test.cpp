// The controller's settings actions, links, feed, server status and tray model, driven
// through the fake Env, manual tasks and the fake clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/core/controller_test_access.h"
#include "testing/controller/controller_fakes.h"
#include "testing/controller/controller_fixture.h"
#include "testing/fake_clock.h"
#include "testing/http/test_server.h"
#include "testing/log_capture.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace app {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::FakeClock;
using testing_support::FakeEnv;
using testing_support::MakePlan;
using testing_support::ManualTasks;
using testing_support::ScriptedUpdater;
using testing_support::TempDir;
using testing_support::TestServer;
using testing_support::WriteFileOrDie;
using TA = ControllerTestAccess;
using namespace std::chrono_literals;

// Sets the time zone the C library reads ("ABC-3": three hours east of UTC, in both the
// POSIX and the Windows runtime's syntax); none removes the setting.
void SetZone(const std::optional<std::string>& zone) {
#ifdef _WIN32
  _putenv_s("TZ", zone ? zone->c_str() : "");
  _tzset();
#else
  if (zone) {
    setenv("TZ", zone->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Changing the environment alone may not reach time conversions. tzset makes the C library read
  // TZ again, so it has to follow each change, including the one that restores the old zone.
  tzset();
#endif
}

// A document that does not parse records a test failure but does not end the test. The caller then
// gets an empty LauncherInfo rather than a null pointer, so the lines after it can still run.
std::shared_ptr<const LauncherInfo> Feed(std::string_view doc) {
  base::Result<LauncherInfo> info = ParseLauncherInfo(doc);
  EXPECT_THAT(info, testing_support::IsOk());
  return std::make_shared<const LauncherInfo>(info ? *info : LauncherInfo{});
}

// A controller with a website on its own host, a client folder, a feed and a login server
// on the test server, manual tasks and a fake clock.
class ControllerFeedTest : public testing_support::ControllerFixture {
 protected:
  ControllerFeedTest() {
    // "other" gets both the executable and game_pak and passes as a client folder. "empty" gets
    // the executable alone, which ChooseFolder uses to show that this is not enough.
    WriteFileOrDie(dir_.Join("other/bin32/quelmark.exe"), "exe");
    WriteFileOrDie(dir_.Join("other/game_pak"), "pak");
    WriteFileOrDie(dir_.Join("empty/bin32/quelmark.exe"), "exe");
    // Tests that do not set a feed of their own see a failed fetch. Those that need an answer call
    // Serve or Script before the controller runs its feed task.
    server_.Serve("/feed", {.status = 404});
    updater_->last = MakePlan("2.0", 0, 24);  // up to date
  }
  ~ControllerFeedTest() override { c_.reset(); }  // before the server it may still talk to

  // Hides the fixture's Opts and builds on it. The website and the update server get different
  // hosts, so a test can tell which of them made a download trusted.
  Options Opts() {
    Options o = ControllerFixture::Opts();
    o.Config.SiteURL = "https://quelmark.example/";
    o.Config.UpdateURL = "https://updates.quelmark.example/";
    o.CacheDir = dir_.Join("app");
    // A non-empty FeedURL replaces the website address plus FeedPath in loadFeed, and a non-empty
    // StatusAddr replaces the login address from the configuration. Both requests therefore end at
    // server_, while SiteURL stays free for the link checks.
    o.FeedURL = server_.URL("/feed");
    o.StatusAddr = server_.HostPort();
    return o;
  }
  // Started, with the first check, feed and probe answered.
  Controller& Started(Options o) {
    Make(std::move(o)).Start();
    Settle();
    return *c_;
  }
  Controller& Started() { return Started(Opts()); }
  // Runs posted closures, and tasks one at a time, until done() holds or nothing is left.
  // Stops before a task that would block (a scripted apply) once done() holds.
  void RunUntil(const std::function<bool()>& done) {
    // The condition is tested again after each batch of closures and after each task. A phase
    // change is made by a posted closure, so draining first lets it show before the next task is
    // taken. The loop also returns quietly when the work runs out, which is why callers assert the
    // condition afterwards.
    while (!done()) {
      if (env_.Drain() > 0) continue;
      if (!tasks_->RunNext()) return;
    }
  }
  // Reads the settings back from the file, so a comparison with it proves that a setter saved the
  // value and did not just change it in memory.
  Settings Saved() const { return LoadSettings(dir_.Join("app/launcher.json")); }

  // A member of this class is destroyed before those of the base fixture, where c_ lives. Without
  // the reset in the destructor the controller would outlive the server it probes and fetches
  // from.
  TestServer server_;
};

TEST_F(ControllerFeedTest, SetUpdateURL) {
  Controller& c = Started();
  ASSERT_EQ(c.Phase, PhaseReady);
  // Start has already asked the updater once, so the later checks compare against this count
  // instead of a fixed number.
  const size_t checks = updater_->calls.size();

  EXPECT_FALSE(c.SetUpdateURL("ftp://x.example/")) << "refused by NormalizeUpdateURL";
  // The address lacks the final slash of the configured one, yet counts as equal to it after
  // normalizing. The configured server is stored as an empty setting, not as a copy of its
  // address.
  EXPECT_TRUE(c.SetUpdateURL("https://updates.quelmark.example")) << "the configured server";
  EXPECT_EQ(c.S.UpdateURL, "");
  EXPECT_EQ(updater_->calls.size(), checks) << "the setting was already empty: nothing changes";

  env_.changed = 0;
  EXPECT_TRUE(c.SetUpdateURL(" https://mirror.example/q "));
  EXPECT_EQ(c.S.UpdateURL, "https://mirror.example/q/");
  EXPECT_EQ(Saved().UpdateURL, "https://mirror.example/q/");
  // No task has run since the call: the setter itself moves the phase, and the updater is asked
  // only in Settle below.
  EXPECT_EQ(c.Phase, PhaseChecking);
  EXPECT_GT(env_.changed, 0);
  Settle();
  const size_t after = updater_->calls.size();
  EXPECT_EQ(after, checks + 1);
  EXPECT_TRUE(c.SetUpdateURL("https://mirror.example/q")) << "differs by the final slash only";
  EXPECT_EQ(updater_->calls.size(), after);

  // During an update the address is stored and saved, but no check starts.
  auto plan = MakePlan("3.0", 1, 24);
  // Stands for a long update. RunUntil stops with this apply still queued, since running it here
  // would block on the wait.
  plan->onApply = [](const base::Context& ctx) { return ctx.Wait(1h); };
  updater_->Then(plan);
  c.CheckNow();
  RunUntil([&] { return c.Phase == PhaseUpdating; });
  ASSERT_EQ(c.Phase, PhaseUpdating);
  const size_t during = updater_->calls.size();
  EXPECT_TRUE(c.SetUpdateURL("https://other.example/"));
  EXPECT_EQ(Saved().UpdateURL, "https://other.example/");
  EXPECT_EQ(c.Phase, PhaseUpdating);
  EXPECT_EQ(updater_->calls.size(), during);
  // Stop has to come before Settle: the queued apply then runs under a cancelled context and does
  // not sit out its hour.
  c.Stop();
  Settle();
}

TEST_F(ControllerFeedTest, ChooseFolder) {
  // Busy in an update: the notice, no dialog.
  auto plan = MakePlan("3.0", 1, 24);
  plan->onApply = [](const base::Context& ctx) { return ctx.Wait(1h); };
  updater_->Then(plan);
  Controller& c = Make(Opts());
  c.Start();
  RunUntil([&] { return c.Phase == PhaseUpdating; });
  ASSERT_EQ(c.Phase, PhaseUpdating);
  // A valid folder is on offer, so a dialog opened by mistake would change ClientRoot and fail the
  // check below.
  env_.pickedFolder = dir_.Join("other");
  c.ChooseFolder();
  EXPECT_EQ(BannerKey(), "err.busy");
  EXPECT_EQ(c.ClientRoot, game_);
  c.Stop();
  Settle();

  // During a check: allowed; the running check is cancelled and one for the new folder starts.
  updater_->answers.clear();
  updater_->last = MakePlan("2.0", 0, 24);  // the blocking plan repeated otherwise
  Make(Opts()).Start();
  ASSERT_EQ(c_->Phase, PhaseChecking);
  // The phase is PhaseChecking both before and after the folder changes, so it cannot show that a
  // new check began. The operation number can, because it grows when another operation starts.
  const uint64_t first = TA::OpSeq(*c_);
  env_.pickedFolder = dir_.Join("other/bin32");  // the client's bin32: its parent is taken
  c_->ChooseFolder();
  EXPECT_EQ(c_->ClientRoot, dir_.Join("other"));
  EXPECT_EQ(Saved().ClientRoot, dir_.Join("other"));
  EXPECT_EQ(c_->Phase, PhaseChecking);
  EXPECT_GT(TA::OpSeq(*c_), first);
  Settle();
  // The last call shows which folder the check really used; the phase alone would also be ready
  // after a check of the old one.
  EXPECT_EQ(updater_->calls.back().folder, dir_.Join("other"));
  EXPECT_EQ(c_->Phase, PhaseReady);

  // A folder without game_pak: the notice names the executable in backslashes.
  env_.pickedFolder = dir_.Join("empty");
  c_->ChooseFolder();
  ASSERT_TRUE(c_->Banner);
  EXPECT_EQ(c_->Banner->Key, "err.bad_folder");
  EXPECT_EQ(c_->Banner->Args, TextArgs{"bin32\\quelmark.exe"});
  EXPECT_EQ(c_->Banner->Action, ActionChooseFolder);
  EXPECT_EQ(c_->ClientRoot, dir_.Join("other"));

  // A cancelled dialog changes nothing.
  env_.pickedFolder.reset();
  c_->ChooseFolder();
  EXPECT_EQ(c_->ClientRoot, dir_.Join("other"));
}

TEST_F(ControllerFeedTest, LinksAndTheirFallbacks) {
  Controller& c = Make(Opts());
  // The controller is never started in this test, so info_ stays empty until SetInfo puts a feed
  // in place, and no fetch can replace it.
  EXPECT_EQ(c.ShopURL(), "https://quelmark.example/shop") << "no feed";
  TA::SetInfo(c, Feed(R"j({"links": {
      "site": "https://www.quelmark.example/", "register": "https://quelmark.example/join",
      "cabinet": "javascript:void(0)", "shop": "https:///noHost", "guide": "https://u:p@quelmark.example/g",
      "rules": "", "files": "https://cdn.quelmark.example/files", "topup": "ftp://quelmark.example/pay",
      "discord": "https://discord.example/q", "telegram": "tg://resolve"}})j"));
  const struct {
    const char* name;
    std::string got, want;
  } cases[] = {
      {"site", c.SiteURL(), "https://www.quelmark.example/"},
      {"register", c.RegisterURL(), "https://quelmark.example/join"},
      {"cabinet: script scheme", c.CabinetURL(), "https://quelmark.example/cabinet"},
      {"shop: no host", c.ShopURL(), "https://quelmark.example/shop"},
      {"guide: user information", c.GuideURL(), "https://quelmark.example/faq"},
      {"rules: empty", c.RulesURL(), "https://quelmark.example/rules"},
      {"files", c.FilesURL(), "https://cdn.quelmark.example/files"},
      {"topup: ftp", c.TopUpURL(), "https://quelmark.example/cabinet/topup"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, row.want);
  }
  // A social link has no page to fall back to: the tg address is rejected and its field stays
  // empty. The site field does take the feed's own link.
  EXPECT_EQ(c.SocialLinks(), (Social{"https://discord.example/q", "", "https://www.quelmark.example/"}));
}

TEST_F(ControllerFeedTest, TrustedDownloadAndOpenURL) {
  Options o = Opts();
  Controller& c = Make(o);
  const struct {
    const char* url;
    bool trusted;
  } cases[] = {
      {"https://quelmark.example/l.exe", true},
      {"https://QUELMARK.example:8443/l.exe", true},  // letter case and port do not matter
      {"https://updates.quelmark.example/l.exe", true},
      {"https://evil.example/l.exe", false},
      {"https://quelmark.example.evil.example/l.exe", false},
      {"http://quelmark.example/l.exe", false},  // plain http to a public host
      {"https://user@quelmark.example/l.exe", false},
      {"", false},
  };
  // The host has to match as a whole. A trusted name at the start of a longer host, as in
  // quelmark.example.evil.example, does not count, and neither does an address with a user name in
  // it.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(c.trustedDownload(row.url), row.trusted);
  }

  // The capture has to exist before the first OpenURL call, or the refusal logged there would be
  // missed.
  testing_support::LogCapture log;
  c.OpenURL("https://quelmark.example/files/setup.exe");
  c.OpenURL("https://evil.example/setup.exe");
  c.OpenURL("http://quelmark.example/setup.exe");
  c.OpenURL("javascript:alert(1)");  // ignored without a word
  // The same foreign host is refused for setup.exe above but opened here: the trusted host rule
  // covers links to executables, not ordinary pages.
  c.OpenURL("https://evil.example/news.html");
  EXPECT_THAT(env_.openedURLs,
              ElementsAre("https://quelmark.example/files/setup.exe", "https://evil.example/news.html"));
  EXPECT_THAT(log.Matching("refusing to open an executable link outside the trusted hosts: https://evil.example/setup.exe"), testing::SizeIs(1));

  // Plain http on the website's host: allowed when insecure addresses are, or the host is local.
  o.Config.AllowInsecure = true;
  EXPECT_TRUE(Make(o).trustedDownload("http://quelmark.example/setup.exe"));
  // Switched off again so that the next check passes on account of the local host alone.
  o.Config.AllowInsecure = false;
  o.Config.SiteURL = "http://127.0.0.1:8160/";
  EXPECT_TRUE(Make(o).trustedDownload("http://127.0.0.1:8160/setup.exe"));
}

TEST_F(ControllerFeedTest, SettersSaveAndRepaint) {
  Controller& c = Make(Opts());
  const struct {
    const char* key;
    bool Settings::*field;
  } switches[] = {{"bg", &Settings::BgAnimation},
                  {"tray", &Settings::TrayOnClose},
                  {"admin", &Settings::RunAsAdmin},
                  {"crash", &Settings::CrashReports},
                  {"intro", &Settings::SkipIntro}};
  // Each row goes through a pointer to member, so one loop checks the live value and the saved
  // one. The expected value is the opposite of what was there before, so the defaults of the
  // switches do not matter.
  for (const auto& sw : switches) {
    SCOPED_TRACE(sw.key);
    const bool before = c.S.*sw.field;
    env_.changed = 0;
    c.Toggle(sw.key);
    EXPECT_EQ(c.S.*sw.field, !before);
    EXPECT_EQ(Saved().*sw.field, !before);
    EXPECT_EQ(env_.changed, 1);
  }
  env_.changed = 0;
  // An unknown key is ignored and does not even cause a repaint.
  c.Toggle("nope");
  EXPECT_EQ(env_.changed, 0);

  c.SetAfterStart("close");
  c.SetAutostartFlag(true);
  c.MarkTrayHintShown();
  // One read after three setters also shows that a later save keeps what the earlier ones wrote.
  Settings saved = Saved();
  EXPECT_EQ(saved.AfterStart, "close");
  EXPECT_TRUE(saved.Autostart);
  EXPECT_TRUE(saved.TrayHintShown);

  TA::SetInfo(c, Feed("{}"));
  env_.changed = 0;
  c.SetLang(Lang::en);  // the current one: nothing
  EXPECT_FALSE(c.InfoLoading);
  EXPECT_EQ(env_.changed, 0);
  c.SetLang(Lang::uk);
  EXPECT_EQ(Saved().Language, "uk");
  // loadFeed sets the flag before it queues the fetch, so it is already true here although no task
  // has run.
  EXPECT_TRUE(c.InfoLoading) << "the feed is reloaded";
  Settle();
}

TEST(AfterStartModeTest, Table) {
  // The match is exact: "Close" with a capital letter is not "close". Unknown and empty values
  // become "tray".
  for (auto [saved, want] : {std::pair{"tray", "tray"}, {"close", "close"}, {"nothing", "nothing"}, {"", "tray"},
                             {"Close", "tray"}, {"minimize", "tray"}}) {
    SCOPED_TRACE(saved);
    Settings s;
    s.AfterStart = saved;
    EXPECT_EQ(s.AfterStartMode(), want);
  }
}

TEST_F(ControllerFeedTest, FeedResultOfAnOlderLanguageIsDropped) {
  // The old request's answer arrives after the switch: it must not replace the feed.
  server_.Script("/feed", {{.body = R"({"server": {"name": "english"}})"}, {.body = R"({"server": {"name": "russian"}})"}});
  Controller& c = Make(Opts());
  c.Start();
  // Run only the feed task of the first load; its answer waits in the queue.
  while (server_.Requests("/feed") == 0 && tasks_->RunNext()) {
  }
  // The first answer is already posted but not yet delivered. Starting the feed operation for the
  // new language is what makes that answer stale.
  c.SetLang(Lang::ru);
  env_.Drain();  // the English answer: dropped
  // onFeed clears this flag for a success and for a failure alike. Its being still true shows that
  // the old answer never got there, while the Russian request is still waiting to run.
  EXPECT_TRUE(c.InfoLoading);
  Settle();
  ASSERT_TRUE(c.Info);
  EXPECT_EQ(c.Info->Server.Name, "russian");
}

TEST_F(ControllerFeedTest, FailedFetchKeepsTheCache) {
  // The cache file is chosen by language, so it has to be written for the one the controller
  // starts with, and before Start, since loadFeed reads it there.
  WriteFileOrDie(FeedCachePath(dir_.Join("app"), Lang::en), R"({"server": {"name": "cached"}})");
  testing_support::LogCapture log;
  Controller& c = Started();
  ASSERT_TRUE(c.Info);
  EXPECT_EQ(c.Info->Server.Name, "cached");
  // loadFeed shows the cached feed and marks it as cached. The 404 then takes the error branch of
  // onFeed, which sets InfoFailed and leaves the feed and its cached mark alone. Both flags are
  // true together for that reason.
  EXPECT_TRUE(c.InfoCached);
  EXPECT_TRUE(c.InfoFailed);
  EXPECT_FALSE(c.InfoLoading);
  EXPECT_NE(c.InfoCachedAt, base::WallTime{});
  EXPECT_THAT(log.Matching("feed: launcher.json: HTTP 404"), testing::SizeIs(1));
}

TEST_F(ControllerFeedTest, OutdatedLauncherBanner) {
  // The minimum is newer than the version in the options, and no self-updater is set, so onFeed
  // raises the banner itself.
  server_.Serve("/feed", {.body = R"({"launcher": {"min": "1.2", "url": "https://evil.example/l.exe"}})"});
  Controller& c = Started();
  ASSERT_TRUE(c.Banner);
  EXPECT_EQ(c.Banner->Key, "self.outdated");
  EXPECT_EQ(c.Banner->Action, ActionOpenURL);
  EXPECT_EQ(c.Banner->URL, "https://quelmark.example/files") << "an untrusted download falls back to the files page";
  EXPECT_TRUE(c.LauncherOutdated());

  // The new answer has to be in place before Started, which fetches the feed during its Settle.
  // This minimum is not newer than the running version, and the download is on the website's host,
  // so its address is used as it stands.
  server_.Serve("/feed", {.body = R"({"launcher": {"min": "1.1.2", "url": "https://quelmark.example/l.exe"}})"});
  Controller& d = Started();
  EXPECT_NE(BannerKey(), "self.outdated");
  EXPECT_FALSE(d.LauncherOutdated());
  EXPECT_EQ(d.LauncherDownloadURL(), "https://quelmark.example/l.exe");
}

TEST_F(ControllerFeedTest, StatusLoopOnTheFakeClock) {
  Controller& c = Make(Opts());
  c.Start();
  EXPECT_EQ(c.StatusText(), "Checking…");
  Settle();
  EXPECT_EQ(c.ServerOnline, 1);

  // The wait begins when a round has finished its probe. At 29 seconds the timer is still pending;
  // at 30 it fires and only queues the next round, which runs in Settle.
  clock_.Advance(29s);
  EXPECT_EQ(tasks_->Waiting(), 0u);
  clock_.Advance(1s);
  EXPECT_EQ(tasks_->Waiting(), 1u) << "the next probe after 30 s";
  // A round reads the background flag after its probe, so setting it before Settle gives this
  // round the 120 second wait.
  c.SetBackground(true);  // read by the probe that now runs
  server_.Stop();         // the next answers are "offline"
  env_.changed = 0;
  Settle();
  EXPECT_EQ(c.ServerOnline, 0);
  EXPECT_EQ(env_.changed, 1);
  clock_.Advance(119s);
  EXPECT_EQ(tasks_->Waiting(), 0u);
  clock_.Advance(1s);
  EXPECT_EQ(tasks_->Waiting(), 1u) << "every 120 s while hidden in the tray";
  // The server is still down, so the answer is 0 again, and the loop's apply returns before it
  // reaches Changed.
  env_.changed = 0;
  Settle();
  EXPECT_EQ(env_.changed, 0) << "no change, no repaint";

  // This probe does not belong to the loop and leaves the loop's timer alone. Its answer calls
  // Changed even though the status stays at 0.
  c.RefreshStatus();  // an extra probe: always repaints
  Settle();
  EXPECT_EQ(env_.changed, 1);

  c.Stop();
  // One second more than the hidden wait, so a timer that survived Stop would have fired and
  // queued a task.
  clock_.Advance(121s);
  EXPECT_EQ(tasks_->Waiting(), 0u) << "the loop ends with the root cancellation";
}

TEST_F(ControllerFeedTest, EventsAndHomeNews) {
  // A fixed zone three hours east of UTC, so the local time of day is known.
  const char* oldTZ = std::getenv("TZ");
  // Copied into a string before SetZone, because setting the variable may invalidate the pointer
  // that getenv returned.
  const std::optional<std::string> savedTZ = oldTZ ? std::optional<std::string>(oldTZ) : std::nullopt;
  SetZone("ABC-3");

  Controller& c = Make(Opts());
  EXPECT_EQ(c.HomeNews(), (HomeCard{"Server news", "Updates, events and news", "https://quelmark.example/"}));
  EXPECT_TRUE(c.Events().empty());
  std::string events = R"({"news": [{"title": "Patch", "date": "2024-03-05", "summary": "s", "url": "https://quelmark.example/n/1"}],
    "events": [
      {"title": " ", "when": "skipped"},
      {"title": "Siege", "when": "", "at": "2024-05-01T18:30:00Z", "kind": "pvp"},
      {"title": "Raid", "when": "Sat\n 20:00"},
      {"title": "Bad time", "at": "tomorrow"})";
  // With the four events above this makes 14, more than Events will return. The list was left open
  // on purpose; the closing brackets are added in the next statement.
  for (int i = 0; i < 10; ++i) events += R"(, {"title": "more"})";
  TA::SetInfo(c, Feed(events + "]}"));
  std::vector<Event> shown = c.Events();
  ASSERT_EQ(shown.size(), kMaxShownEvents);
  // The event with a blank title is skipped and takes no place in the list, so Siege comes first.
  // Its "when" is empty, so the time comes from "at": 18:30 UTC is 21:30 three hours to the east.
  EXPECT_EQ(shown[0], (Event{"Siege", "01.05 21:30", "pvp"}));
  // The line break and the space after it are reduced to a single space.
  EXPECT_EQ(shown[1], (Event{"Raid", "Sat 20:00", ""}));
  // "tomorrow" does not parse as a timestamp, so the time stays empty, but the event itself is
  // still shown.
  EXPECT_EQ(shown[2], (Event{"Bad time", "", ""}));
  EXPECT_EQ(c.HomeNews(), (HomeCard{"Patch", "Mar 5, 2024", "https://quelmark.example/n/1"}));

  // Without a date FormatDate gives an empty text and the summary takes its place. The missing
  // address is passed on empty, with no fallback to the website.
  TA::SetInfo(c, Feed(R"({"news": [{"title": "Undated", "summary": "the summary"}]})"));
  EXPECT_EQ(c.HomeNews(), (HomeCard{"Undated", "the summary", ""}));

  // The zone belongs to the whole process, so it is put back for the tests that run after this
  // one.
  SetZone(savedTZ);
}

TEST_F(ControllerFeedTest, StatusTextInThreeLanguages) {
  Controller& c = Started();
  ASSERT_EQ(c.ServerOnline, 1);
  TA::SetInfo(c, Feed(R"({"server": {"players": 22}})"));
  const struct {
    Lang lang;
    std::string want;
  } cases[] = {{Lang::en, "Online · 22 players"}, {Lang::ru, "Онлайн · 22 игрока"}, {Lang::uk, "Онлайн · 22 гравці"}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.lang.Code());
    c.SetLang(row.lang);
    // A change of language reloads the feed and drops the one in place, so the player count has to
    // be set again. The queued fetches cannot replace it, as tasks run only when the test asks. 22
    // checks the plural forms: Russian and Ukrainian use the form for numbers ending in 2 here,
    // not the general plural.
    TA::SetInfo(c, Feed(R"({"server": {"players": 22}})"));
    EXPECT_EQ(c.StatusText(), row.want);
  }
  TA::SetInfo(c, Feed("{}"));
  c.SetLang(Lang::en);
  TA::SetInfo(c, Feed("{}"));
  // Players gives -1 when the feed has no count, and StatusText then leaves out the separator and
  // the number.
  EXPECT_EQ(c.StatusText(), "Online") << "no player count";
  EXPECT_EQ(c.Players(), -1);
  Settle();
}

TEST_F(ControllerFeedTest, TrayTip) {
  Controller& c = Make(Opts());
  const struct {
    Phase phase;
    std::string stage;
    bool game;
    const char* want;
  } cases[] = {
      {PhaseIdle, "", false, "tray.checking"},
      {PhaseChecking, "stage.check", false, "tray.checking"},
      {PhaseNoClient, "stage.no_client", false, "tray.no_client"},
      {PhaseNeedUpdate, "stage.need_update", false, "tray.need_update"},
      {PhaseReady, "stage.unchecked", false, "tray.ready"},
      {PhaseReady, "stage.local", false, "tray.ready"},
      {PhaseReady, "stage.ready", false, "tray.up_to_date"},
      {PhaseReady, "stage.ready", true, "tray.game_running"},
      {PhaseLaunching, "stage.launching", false, "tray.launching"},
  };
  // PhaseReady alone does not mean up to date: only "stage.ready" gives that text, and a running
  // game takes precedence over it.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.want);
    TA::SetPhase(c, row.phase);
    TA::SetStage(c, row.stage);
    TA::SetGameRunning(c, row.game);
    EXPECT_EQ(c.TrayTip(), Brand() + " — " + T(Lang::en, row.want));
  }
  TA::SetGameRunning(c, false);

  TA::SetPhase(c, PhaseUpdating);
  // 1 of 4 gives the 25% expected in each language below.
  TA::SetProgress(c, Progress{.Phase = ProgressPhase::kDownload, .Done = 1, .Total = 4});
  const struct {
    Lang lang;
    const char* want;
  } langs[] = {{Lang::en, " — updating 25%"}, {Lang::ru, " — обновление 25%"}, {Lang::uk, " — оновлення 25%"}};
  for (const auto& row : langs) {
    SCOPED_TRACE(row.lang.Code());
    c.SetLang(row.lang);
    EXPECT_EQ(c.TrayTip(), Brand() + row.want);
  }
  Settle();

  std::string brand;
  // The letter takes two bytes in UTF-8, so 130 of them make 260 bytes. A limit counted in bytes
  // would give a different length from one counted in characters, and could cut a letter in half.
  for (int i = 0; i < 130; ++i) brand += "Ж";
  const std::string oldBrand = Brand();
  SetBrand(brand);
  std::string tip = c.TrayTip();
  // The brand is shared by the whole process, so it is restored as soon as the text is taken,
  // before the checks.
  SetBrand(oldBrand);
  // DecodeUtf8 moves i past one character at a time and gives a negative value at the end, so n
  // counts characters and not bytes.
  size_t n = 0, i = 0;
  while (base::DecodeUtf8(tip, i) >= 0) ++n;
  EXPECT_EQ(n, kMaxTrayTip);
  EXPECT_TRUE(base::IsValidUtf8(tip));
}

TEST_F(ControllerFeedTest, TrayMenuEnabledByPhase) {
  Controller& c = Make(Opts());
  TA::SetClientRoot(c, game_);
  const struct {
    const char* name;
    Phase phase;
    bool client, prePlay, game;
    bool play, check;
  } cases[] = {
      {"idle", PhaseIdle, true, false, false, false, true},
      {"no client", PhaseNoClient, false, false, false, false, false},
      {"checking", PhaseChecking, true, false, false, false, false},
      {"updating", PhaseUpdating, true, false, false, false, false},
      {"repairing", PhaseRepairing, true, false, false, false, false},
      {"need update", PhaseNeedUpdate, true, false, false, false, true},
      {"ready", PhaseReady, true, false, false, true, true},
      {"ready, Play held", PhaseReady, true, true, false, false, true},
      {"ready, game running", PhaseReady, true, false, true, false, true},
      {"ready without a folder", PhaseReady, false, false, false, true, false},
      {"launching", PhaseLaunching, true, false, false, false, true},
  };
  // Play depends on the phase, a held Play and a running game, but not on the folder. The update
  // check needs a folder and a phase with no check, update or repair under way. The two "ready"
  // rows that differ only in the folder show this: without it Play stays enabled and the check
  // does not.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TA::SetPhase(c, row.phase);
    TA::SetClientRoot(c, row.client ? game_ : "");
    TA::SetPrePlay(c, row.prePlay ? std::optional<pendingPlay>(pendingPlay{"hero", "pw"}) : std::nullopt);
    TA::SetGameRunning(c, row.game);
    EXPECT_THAT(c.TrayMenu(), ElementsAre(TrayItem{TrayOpen, "Open", true}, TrayItem{TrayPlay, "Play", row.play},
                                          TrayItem{TrayCheck, "Check for updates", row.check},
                                          TrayItem{TraySite, "Server website", true},
                                          TrayItem{TraySeparator, "", false}, TrayItem{TrayExit, "Exit", true}));
    // Leaving needs a confirmation only while files are being updated or repaired; a check or a
    // launch in progress does not ask for one.
    EXPECT_EQ(c.ExitNeedsConfirm(), row.phase == PhaseUpdating || row.phase == PhaseRepairing);
  }
}

}  // namespace
}  // namespace app
