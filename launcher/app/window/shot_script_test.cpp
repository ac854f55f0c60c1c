/*
 * Checks the step list, the states the steps produce and the helpers for captures and logs,
 * without a real window. The step tests run the script against a real Controller with fake
 * surroundings, while recordingTarget writes down the window operations instead of carrying them
 * out. The fixture's runTo replays the script up to a named step, so a test sees the same
 * accumulated state as a capture run does. Assertions then look at the Controller's fields, the
 * recorded calls, or both. The remaining tests feed small hand-made inputs to the pure functions.
 */
#include "launcher/app/window/shot_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "launcher/app/core/config.h"
#include "launcher/app/core/controller_test_access.h"
#include "launcher/app/window/shot_fakes.h"
#include "testing/controller/controller_fakes.h"
#include "testing/controller/test_config.h"
#include "testing/fake_clock.h"
#include "testing/golden.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::vector<std::string> namesOf(const std::vector<shotStep>& steps) {
  std::vector<std::string> names;
  for (const shotStep& s : steps) names.push_back(s.name);
  return names;
}

// Spells out the expected names by hand instead of deriving them from the script's tables, so a
// renamed, dropped or reordered step fails here.
TEST(ShotScriptTest, TheFilterPicksTheLanguagesAndTheStateStepsFollowRussian) {
  const std::vector<std::string> screens = {"home", "home-updating", "login", "news", "updates",
                                            "files", "settings", "shop", "guide"};
  const std::vector<std::string> states = {
      "checking",      "hover-play",      "login-saved",         "login-error", "error-banner", "need-update",
      "offline",       "no-client",       "files-no-client",     "repairing",   "resolution-open",
      "settings-server-bad", "feed-offline", "self-update", "anim-t0", "anim-t20"};
  auto screensOf = [&](std::string_view lang) {
    std::vector<std::string> names;
    for (const std::string& s : screens) names.push_back(fmt::format("{}-{}", lang, s));
    return names;
  };
  std::vector<std::string> ru = screensOf("ru");
  for (const std::string& s : states) ru.push_back("ru-x-" + s);
  std::vector<std::string> all = screensOf("ru");
  for (std::string_view lang : {"uk", "en"}) {
    std::vector<std::string> more = screensOf(lang);
    all.insert(all.end(), more.begin(), more.end());
  }
  // Skips the nine Russian screens already at the front of the list, so the state steps land after
  // the English ones.
  all.insert(all.end(), ru.begin() + 9, ru.end());

  EXPECT_EQ(namesOf(shotScript("")), all);
  EXPECT_EQ(all.size(), 43u);
  // Three languages with nine screens each fill indexes 0 to 26, which makes 27 the first state
  // step.
  EXPECT_EQ(all[27], "ru-x-checking");  // capture 28
  EXPECT_EQ(namesOf(shotScript("ru")), ru);
  EXPECT_EQ(ru.size(), 25u);
  EXPECT_EQ(namesOf(shotScript("uk")), screensOf("uk"));
  EXPECT_EQ(namesOf(shotScript("en")), screensOf("en"));
  // The filter is compared exactly: neither a different case nor a leading space is forgiven.
  for (std::string_view other : {"de", "RU", " ru"}) {
    SCOPED_TRACE(other);
    EXPECT_THAT(shotScript(other), IsEmpty());
  }
  EXPECT_EQ(noShotSteps("de").text(), "self-test: shot-lang \"de\" selects no screen (use ru, uk or en)");
}

// Records the window operations the steps call, over a real Controller.
class recordingTarget final : public shotTarget {
 public:
  // Keeps only a reference, so the Controller must outlive the target.
  explicit recordingTarget(Controller& c) : c_(c) {}
  Controller& shotController() override { return c_; }
  // A constant time makes the speed measurement in the updating step independent of the real
  // clock.
  base::SteadyTime shotNow() override { return base::SteadyTime(std::chrono::seconds(100)); }
  void closeModal() override { calls.push_back("closeModal"); }
  // Besides the log entry it remembers the page, which outlasts the clearing of calls in runTo. A
  // step that sets no page can therefore still be checked for the page it inherits.
  void setPage(ui::Page p) override {
    page = p;
    calls.push_back(fmt::format("setPage {}", static_cast<int>(p)));
  }
  void doMain() override { calls.push_back("doMain"); }
  void submitModal() override { calls.push_back("submitModal"); }
  void setHover(int id) override { calls.push_back(fmt::format("setHover {}", id)); }
  void syncEdits() override { calls.push_back("syncEdits"); }
  // Boxes appear as their enum numbers: 0 is login, 1 password and 2 server. An empty text leaves
  // a trailing space in the entry.
  void setEditText(shotEdit box, std::string_view text) override {
    calls.push_back(fmt::format("setEditText {} {}", static_cast<int>(box), text));
  }
  void setModalSaved(bool saved) override { calls.push_back(fmt::format("setModalSaved {}", saved)); }
  void repaintEdits() override { calls.push_back("repaintEdits"); }
  void applyServerField() override { calls.push_back("applyServerField"); }
  void refreshDisplay() override { calls.push_back("refreshDisplay"); }
  void openDrop(int key) override { calls.push_back(fmt::format("openDrop {}", key)); }
  void closeDrop() override { calls.push_back("closeDrop"); }
  void hoverPlayBar() override { calls.push_back("hoverPlayBar"); }
  void setAnimTime(double t) override { calls.push_back(fmt::format("setAnimTime {}", t)); }

  std::vector<std::string> calls;
  ui::Page page = ui::Page::Home;

 private:
  Controller& c_;
};

class ShotStepsTest : public ::testing::Test {
 protected:
  // Runs as the initializer of c_, so it may use only members declared before that one: env_,
  // tasks_ and clock_.
  std::unique_ptr<Controller> makeController() {
    Options o;
    o.Config = testing_support::TestConfig();
    o.Config.SiteURL = "https://quelmark.example/";
    o.Protector = std::make_shared<shotProtector>();
    o.Updater = std::make_shared<blockingUpdater>();
    o.DryRun = true;
    o.DefaultLang = Lang::ru;
    o.Tasks = tasks_;
    o.Timers = &clock_;
    return NewController(env_, std::move(o));
  }

  // Runs the step named name of the whole script, with every step before it, and returns
  // the window operations it called.
  std::vector<std::string> runTo(std::string_view name) {
    // Each call starts again at the first step, on the same Controller. Calls are cleared before
    // every step, so the result holds the named step's operations alone, while the Controller
    // keeps the effects of all of them.
    for (const shotStep& s : steps_) {
      target_.calls.clear();
      s.action(target_);
      if (s.name == name) return target_.calls;
    }
    // An unknown name has run the whole script by now; it marks the test as failed but lets it go
    // on with an empty list.
    ADD_FAILURE() << "no step " << name;
    return {};
  }

  testing_support::FakeEnv env_;
  std::shared_ptr<testing_support::ManualTasks> tasks_ = std::make_shared<testing_support::ManualTasks>();
  testing_support::FakeClock clock_;
  // The order of these members matters: the Controller needs the three above it, and target_ binds
  // to the Controller. Destruction runs the other way round, so the Controller goes before the
  // clock it points to.
  std::unique_ptr<Controller> c_ = makeController();
  recordingTarget target_{*c_};
  std::vector<shotStep> steps_ = shotScript("");
};

// Uses Ukrainian, the second language, so that the Russian steps run first and the language switch
// itself is put to the test.
TEST_F(ShotStepsTest, LanguageScreensShowTheSampleFeedAndTheReadyClient) {
  runTo("uk-home");
  EXPECT_EQ(c_->Lang, Lang::uk);
  EXPECT_EQ(c_->Phase, PhaseReady);
  EXPECT_EQ(c_->StageKey, "stage.ready");
  EXPECT_EQ(c_->Status.Local, "1.2.208022");
  EXPECT_TRUE(c_->Status.UpToDate);
  EXPECT_EQ(c_->ClientRoot, "C:\\Games\\Quelmark");
  EXPECT_EQ(c_->S.Login, "seafarer");
  EXPECT_EQ(c_->ServerOnline, 1);
  EXPECT_EQ(c_->Banner, nullptr);
  // A fatal check, because the next line dereferences the pointer.
  ASSERT_NE(c_->Info, nullptr);
  // The title is in Ukrainian only if the feed was built after the language had changed.
  EXPECT_EQ(c_->Info->News.at(0).Title, "Відкриття сезону на Тихому морі");
  EXPECT_FALSE(c_->InfoLoading);
  EXPECT_FALSE(c_->InfoFailed);

  const uint64_t before = ControllerTestAccess::OpSeq(*c_);
  runTo("uk-home-updating");
  EXPECT_GT(ControllerTestAccess::OpSeq(*c_), before);  // a running check's result is now stale
  EXPECT_EQ(c_->Phase, PhaseUpdating);
  // 41 % of 1929379840 is 791045734.4, and integer division drops the fraction.
  EXPECT_EQ(c_->Prog.Done, 791045734);
  EXPECT_EQ(c_->Prog.Total, 1929379840);
  EXPECT_EQ(c_->Status.Pending, 1929379840);
  EXPECT_DOUBLE_EQ(c_->Speed.Rate(), 12163481.6);

  // The exact list also shows that the step closes no dialog and sets no page; its reset to the
  // ready state goes through the Controller alone.
  EXPECT_THAT(runTo("uk-login"), ElementsAre("doMain"));
  EXPECT_EQ(c_->Phase, PhaseReady);
  EXPECT_THAT(runTo("uk-shop"), ElementsAre("closeModal", "setPage 5"));
}

// The table covers steps that set a phase themselves and steps that inherit one. For
// files-no-client, phase, stage and banner all come from the step before, and only the page is
// new.
TEST_F(ShotStepsTest, StateStepsPutTheControllerIntoTheirState) {
  struct row {
    std::string_view step;
    Phase phase;
    std::string_view stage;
    std::string_view banner;  // key; empty: none
    ui::Page page;
  };
  // Rows in script order: each runs from where the one before left off.
  const row rows[] = {
      {"ru-x-checking", PhaseChecking, "stage.check", "", ui::Page::Home},
      {"ru-x-error-banner", PhaseReady, "stage.unchecked", "err.network", ui::Page::Home},
      {"ru-x-need-update", PhaseNeedUpdate, "stage.canceled", "info.canceled", ui::Page::Home},
      {"ru-x-no-client", PhaseNoClient, "stage.no_client", "err.no_client", ui::Page::Home},
      {"ru-x-files-no-client", PhaseNoClient, "stage.no_client", "err.no_client", ui::Page::Files},
      {"ru-x-repairing", PhaseRepairing, "stage.ready", "", ui::Page::Updates},
      {"ru-x-feed-offline", PhaseReady, "stage.ready", "", ui::Page::News},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.step);
    runTo(r.step);
    EXPECT_EQ(c_->Phase, r.phase);
    EXPECT_EQ(c_->StageKey, r.stage);
    // Having no banner is treated like an empty key, so one comparison serves both kinds of row.
    EXPECT_EQ(c_->Banner ? c_->Banner->Key : "", r.banner);
    EXPECT_EQ(target_.page, r.page);
    if (r.step == "ru-x-error-banner") { EXPECT_EQ(c_->Banner->Action, ActionRetryCheck); }
    // Guards the order inside the step: shotBase would put the sample folder back if it ran after
    // the root was cleared.
    if (r.step == "ru-x-no-client") { EXPECT_EQ(c_->ClientRoot, ""); }
    if (r.step == "ru-x-repairing") { EXPECT_EQ(c_->Prog.File, "bin32/ostrel.dll"); }
    if (r.step == "ru-x-feed-offline") {
      EXPECT_EQ(c_->Info, nullptr);
      EXPECT_TRUE(c_->InfoFailed);
    }
  }
}

TEST_F(ShotStepsTest, SignInStepsStoreTheSamplePasswordSealedAndNeverTypeIt) {
  // The exact list proves that the password reaches the settings without passing through an edit
  // box, as no setEditText is among the calls.
  EXPECT_THAT(runTo("ru-x-login-saved"), ElementsAre("setHover 0", "doMain"));
  EXPECT_TRUE(c_->S.Remember);
  // Reading the password back shows that the stored form can be opened again; the check below
  // shows that it does not contain the plain text.
  EXPECT_EQ(c_->SavedPassword(), kShotPassword);
  EXPECT_THAT(c_->S.Password, Not(HasSubstr(std::string(kShotPassword))));  // sealed and encoded
  EXPECT_THAT(runTo("ru-x-login-error"),
              ElementsAre("setEditText 1 ", "setModalSaved false", "setEditText 0 ab", "submitModal"));
  EXPECT_THAT(runTo("ru-x-resolution-open"),
              ElementsAre("closeModal", "setPage 4", "refreshDisplay", "openDrop 2", "syncEdits"));
  EXPECT_EQ(c_->S.DisplayMode, "window");
  EXPECT_THAT(runTo("ru-x-settings-server-bad"),
              ElementsAre("closeDrop", "syncEdits", "setEditText 2 ftp://bad host", "applyServerField"));
  runTo("ru-x-self-update");
  EXPECT_TRUE(c_->Self.Running);
  EXPECT_EQ(c_->Self.Msg, "self.checking");
  EXPECT_THAT(runTo("ru-x-anim-t0"), ElementsAre("setPage 0", "setAnimTime 0"));
  // The previous step left the self-update running, so this fails if anim-t0 stops clearing it.
  EXPECT_FALSE(c_->Self.Running);
  EXPECT_THAT(runTo("ru-x-anim-t20"), ElementsAre("setAnimTime 20"));
}

// Probes both sides of the threshold, 8 and 9, and both sides of the sampling grid, pixels 96 and
// 97.
TEST(ShotCaptureTest, BlackMeansEverySampledPixelAtMostEight) {
  // With 292 pixels the last sample is also the last pixel, so the loop's end condition is tested
  // too: its bytes start at 1164 of 1168.
  constexpr int kPixels = 97 * 3 + 1;  // samples 0, 97, 194 and 291
  auto image = [](int lit, uint8_t value) {
    std::vector<uint8_t> rgba(kPixels * 4, 0);
    // Lights the green channel only, so one bright channel must be enough. A negative index leaves
    // the image black.
    if (lit >= 0) rgba[lit * 4 + 1] = value;
    return rgba;
  };
  EXPECT_TRUE(isBlack(image(-1, 0)));
  EXPECT_TRUE(isBlack(image(97, 8)));
  EXPECT_FALSE(isBlack(image(97, 9)));
  EXPECT_FALSE(isBlack(image(291, 200)));  // the last sample
  EXPECT_TRUE(isBlack(image(96, 255)));    // between samples: not looked at
  // Full alpha on the first sampled pixel must not count as brightness.
  std::vector<uint8_t> alphaOnly(kPixels * 4, 0);
  alphaOnly[3] = 255;
  EXPECT_TRUE(isBlack(alphaOnly));
}

TEST(ShotCaptureTest, DibPixelsBecomeOpaqueRgba) {
  // The fourth bytes, 0 and 77, differ so that the test would notice if either were copied into
  // alpha instead of 255.
  const std::vector<uint8_t> bgrx = {1, 2, 3, 0, 10, 20, 30, 77};
  EXPECT_EQ(dibImage(bgrx, 2, 1), (std::vector<uint8_t>{3, 2, 1, 255, 30, 20, 10, 255}));
}

TEST(ShotLogTest, LinesDurationsAndTheGdiplusReport) {
  using std::chrono::milliseconds;
  EXPECT_EQ(shotLogLine(milliseconds(1234), "ru-home: begin"), "[  1.234s] ru-home: begin\r\n");
  EXPECT_EQ(shotLogLine(std::chrono::seconds(125), "x"), "[125.000s] x\r\n");
  struct row {
    base::Duration d;
    std::string_view want;
  };
  // The cases sit on the edges of rounding and units: 0.4 ms rounds to nothing, 1.5 ms rounds up
  // to 2, 1000 ms is the first value in seconds, and 2345.6 ms rounds to 2346 before it is
  // printed.
  for (const row& r : {row{std::chrono::microseconds(400), "0s"}, row{std::chrono::microseconds(1500), "2ms"},
                       row{milliseconds(999), "999ms"}, row{milliseconds(1000), "1s"},
                       row{milliseconds(1500), "1.5s"}, row{std::chrono::microseconds(2345600), "2.346s"}}) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(shotDuration(r.d), r.want);
  }
  EXPECT_THAT(gdiplusReport({}), ElementsAre("GDI+ failures: none"));
  // Functions and statuses are given out of order; the sorted result comes from the maps' own
  // ordering, with statuses compared as numbers, so 2 precedes 14.
  EXPECT_THAT(gdiplusReport({{"GdipDrawString", {{14, 1}}}, {"GdipCreateFont", {{14, 3}, {2, 1}}}}),
              ElementsAre("GDI+ failures: GdipCreateFont map[2:1 14:3]", "GDI+ failures: GdipDrawString map[14:1]"));
}

}  // namespace
}  // namespace app
