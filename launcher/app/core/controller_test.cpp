/*
 * Drives the client side of the controller by hand: the update check, update, repair, shutdown,
 * banners, button texts and display choices. Answers are scripted into the updater first, then the
 * controller starts and queues its check. Tasks wait in the manual runner and their replies wait
 * in the environment's queue, so a test can stop between the two; Settle lets the whole chain run
 * out. Rows of a table share the fixture, so records and scripted answers have to be renewed
 * before the next controller is made.
 */
#include "launcher/app/core/controller.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "launcher/app/core/controller_test_access.h"
#include "launcher/app/core/errors.h"
#include "launcher/app/core/paths.h"
#include "testing/controller/controller_fakes.h"
#include "testing/controller/controller_fixture.h"
#include "testing/fake_clock.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"
#include "updates/client/errors.h"

namespace app {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::FakeClock;
using testing_support::FakeEnv;
using testing_support::MakePlan;
using testing_support::ManualTasks;
using testing_support::ScriptedPlan;
using testing_support::ScriptedUpdater;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;
using TA = ControllerTestAccess;
using namespace std::chrono_literals;

// A controller over a scripted updater, a client folder with the two files that make it
// one, a manual task runner and a fake clock.
class ControllerTest : public testing_support::ControllerFixture {
 protected:
  // Answers must be scripted before this call, because Start already queues the first check. On
  // return that check has not run yet. The reference points into c_ and goes stale when the next
  // controller is made or c_ is reset.
  Controller& Started() {
    Make(Opts()).Start();
    return *c_;
  }
};

// A check answer with nothing to do: 0 files to install out of a release of 24, so the controller
// goes straight to ready without an update.
std::shared_ptr<ScriptedPlan> UpToDate(std::string version) { return MakePlan(std::move(version), 0, 24); }

// Start is not called here, so the phase stays idle and ServerOnline keeps its initial -1; what is
// checked comes from the constructor alone.
TEST_F(ControllerTest, ConstructionPicksConfigurationAndLanguage) {
  Options o = Opts();
  // The address is changed along with the empty brand: if the defaults were merged in field by
  // field, this address would survive and the comparison would fail.
  o.Config.Brand = "";
  o.Config.UpdateURL = "https://u.example/";
  EXPECT_EQ(Make(o).Config(), DefaultConfig()) << "a configuration without a brand is replaced whole";

  struct Row {
    std::string saved;
    std::optional<Lang> system;
    Lang want;
  } rows[] = {
      {"uk", Lang::en, Lang::uk},   // the saved language wins
      {"xx", Lang::en, Lang::en},   // unknown: the system's
      {"", std::nullopt, Lang::ru}, // neither
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.saved);
    Settings s;
    s.Language = r.saved;
    // The constructor reads the saved language, so the file has to be on disk before Make.
    ASSERT_THAT(SaveSettings(dir_.Join("app/launcher.json"), s), testing_support::IsOk());
    Options o2 = Opts();
    o2.DefaultLang = r.system;
    EXPECT_EQ(Make(o2).Lang, r.want);
    EXPECT_EQ(c_->Phase, PhaseIdle);
    EXPECT_EQ(c_->ServerOnline, -1);
  }
}

// Every way a first check can end, from the answer of the updater and the apply.
TEST_F(ControllerTest, CheckOutcomes) {
  struct Row {
    const char* name;
    std::function<void(ScriptedUpdater&)> script;
    Phase phase;
    std::string stage;
    std::string banner;
    BannerAction action;
    bool checked;  // LastCheck moved
    std::string notice;
  };
  // The plan and the error are captured by value because the script runs later, in the loop,
  // against that row's own updater.
  auto plan = [](std::shared_ptr<ScriptedPlan> p) { return [p](ScriptedUpdater& u) { u.Then(p); }; };
  auto fail = [](base::Error e) { return [e](ScriptedUpdater& u) { u.Then(e); }; };
  // Both paths lie under the test folder in different letter case, and the release is still
  // refused: the prefix is matched without regard to case.
  auto testRelease = MakePlan("2.0", 1, 0);
  testRelease->info.ReleaseFiles = {"Velmora-Test/a.dll", "velmora-test/b.dll"};
  // 2 of 24 files is too few to need a question, so the first-install flag alone is what asks for
  // confirmation here.
  auto first = MakePlan("2.0", 2, 24);
  first->info.FirstInstall = true;
  auto broken = MakePlan("2.0", 2, 24);
  broken->applyError = base::Both(ErrDisk, base::Detail(updates::client::ErrDisk, "write bin32/x.dll"));
  auto canceled = MakePlan("2.0", 2, 24);
  canceled->applyError = base::Both(ErrCanceled, base::ErrCanceled);

  // LastCheck moves when the server gave an answer, even "no release" or a refused test release; a
  // network failure or a cancelled check leaves it unset. The last three rows change 2 of 24
  // files, which passes the gate without a question, so the same Settle also carries out the
  // update.
  Row rows[] = {
      {"up to date", plan(UpToDate("1.9")), PhaseReady, "stage.ready", "", ActionNone, true, ""},
      {"no release", fail(base::Both(ErrNoRelease, updates::client::ErrNoRelease)), PhaseReady, "stage.no_release", "", ActionNone,
       true, ""},
      {"network", fail(base::Both(ErrNetwork, base::Detail(updates::client::ErrNetwork, "refused"))), PhaseReady, "stage.unchecked",
       "err.network", ActionRetryCheck, false, ""},
      {"check canceled", fail(base::Both(ErrCanceled, base::ErrCanceled)), PhaseReady, "stage.check_canceled", "", ActionNone, false,
       ""},
      {"test release", plan(testRelease), PhaseReady, "stage.unchecked", "err.test_release", ActionNone, true, ""},
      {"first install", plan(first), PhaseReady, "stage.confirm_update", "confirm.first", ActionConfirmUpdate, true,
       ""},
      {"large", plan(MakePlan("2.0", 251, 1000)), PhaseReady, "stage.confirm_update", "confirm.large",
       ActionConfirmUpdate, true, ""},
      {"small update applied", plan(MakePlan("2.0", 2, 24)), PhaseReady, "stage.ready", "", ActionNone, true,
       "Update installed — ready to play"},
      {"update failed", plan(broken), PhaseNeedUpdate, "stage.need_update", "err.disk", ActionRetryUpdate, true,
       "Could not write the game files"},
      {"update canceled", plan(canceled), PhaseNeedUpdate, "stage.canceled", "info.canceled", ActionNone, true, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    env_.ResetRecords();
    // A new updater for the row keeps unused answers of the row before from being served, and it
    // must be in place before Started hands it to the new controller.
    updater_ = std::make_shared<ScriptedUpdater>();
    r.script(*updater_);
    Controller& c = Started();
    // The check is queued but no task has run, so the state during the check can be inspected at
    // leisure.
    EXPECT_EQ(c.Phase, PhaseChecking);
    EXPECT_EQ(c.StageKey, "stage.check");
    EXPECT_EQ(c.ButtonKey(), "btn.checking");
    EXPECT_FALSE(c.ButtonEnabled());
    Settle();
    EXPECT_EQ(c.Phase, r.phase);
    EXPECT_EQ(c.StageKey, r.stage);
    EXPECT_EQ(BannerKey(), r.banner);
    if (c.Banner) {
      EXPECT_EQ(c.Banner->Action, r.action);
    }
    // A default WallTime stands for "not checked yet"; the controller is new in this row, so any
    // other value was set by this check.
    EXPECT_EQ(c.LastCheck != base::WallTime{}, r.checked);
    EXPECT_FALSE(TA::Cancellable(c));
    if (r.notice.empty()) {
      // An empty expectation rules out just the success message; other notices may have been
      // shown.
      for (const auto& n : env_.notices) EXPECT_NE(n.second, "Update installed — ready to play");
    } else {
      ASSERT_FALSE(env_.notices.empty());
      // The first 20 bytes are compared. For the success text that is "Update installed " plus the
      // three UTF-8 bytes of the dash, so the cut does not split a character; for the disk error
      // it is "Could not write the ".
      EXPECT_THAT(env_.notices.back().second, HasSubstr(r.notice.substr(0, 20)));
    }
  }
}

// A check that fails leaves its banner; whatever starts the next check, its success
// takes the banner away, while a banner about something else stays.
TEST_F(ControllerTest, SuccessfulCheckClearsTheUpdateErrorBanner) {
  struct Row {
    const char* name;
    std::function<void(Controller&)> trigger;
  } rows[] = {
      {"update server changed", [](Controller& c) { EXPECT_TRUE(c.SetUpdateURL("https://mirror.example/q/")); }},
      {"game closed", [](Controller& c) { c.CheckAfterGame(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    updater_ = std::make_shared<ScriptedUpdater>();
    // Three answers for three checks in order: the failing one at the start, the one the row
    // triggers, and the one after the launcher's banner is put up.
    updater_->Then(base::Both(ErrNetwork, base::Detail(updates::client::ErrNetwork, "refused")));
    updater_->Then(UpToDate("1.0"));
    updater_->Then(UpToDate("1.0"));
    Controller& c = Started();
    Settle();
    ASSERT_EQ(BannerKey(), "err.network");
    r.trigger(c);
    Settle();
    EXPECT_EQ(c.StageKey, "stage.ready");
    EXPECT_EQ(BannerKey(), "");

    // This banner is about the launcher, not the client, so a successful client check has no
    // reason to remove it.
    TA::SetBanner(c, {.Key = "self.outdated", .Action = ActionOpenURL});
    c.CheckAfterGame();
    Settle();
    EXPECT_EQ(BannerKey(), "self.outdated");
  }
}

TEST_F(ControllerTest, SuccessfulUpdateRecordsTheVersionForTheFolderAndSavesIt) {
  updater_->Then(MakePlan("2.0", 2, 24, 1000, 5000));
  Controller& c = Started();
  Settle();
  // The status follows from the applied plan itself: Local takes over Remote and Pending falls to
  // 0 without a second check.
  EXPECT_EQ(c.Status, (UpdateStatus{.Local = "2.0", .Remote = "2.0", .UpToDate = true, .Pending = 0}));
  // Read back from the file rather than from the controller, which shows the version was saved; it
  // is looked up by game folder.
  EXPECT_EQ(LoadSettings(dir_.Join("app/launcher.json")).ClientVersion(game_), "2.0");
  // The check ran without progress; the update applied the plan it found.
  ASSERT_EQ(updater_->calls.size(), 1u);
  EXPECT_FALSE(updater_->calls[0].full);
  EXPECT_FALSE(updater_->calls[0].withProgress);
  // The update server in use reaches the updater before the check and before the update.
  EXPECT_EQ(updater_->bases, (std::vector<std::string>(2, Opts().Config.UpdateURL + "client/")));
}

TEST_F(ControllerTest, UpdateGate) {
  struct Row {
    const char* name;
    PlanInfo info;
    Gate want;
  };
  // Makes n distinct paths under the prefix; the default prefix lies outside the test folder, so
  // such a release is an ordinary one.
  auto files = [](int n, std::string prefix = "data/") {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(prefix + std::to_string(i));
    return v;
  };
  constexpr int64_t MiB = 1 << 20;
  // Three test paths in capitals and one ordinary file: a single path outside the test folder is
  // enough for the release to count as a normal one.
  std::vector<std::string> mixed = files(3, "VELMORA-TEST/");
  mixed.push_back("bin32/x.dll");
  // The share of a release that asks depends on its size. 251 of 1000 files asks and 250 does not,
  // yet 3 of 10 passes at 30 % and 4 of 10 asks. Bytes behave alike: 300 of 1024 MiB asks at about
  // 29 %, while 60 of 100 MiB passes. Deletes add to the files, 2 + 2 = 4 of 10. A test release is
  // refused even with nothing to do, but an empty file list is not taken for one.
  Row rows[] = {
      {"251 of 1000 files", {.Files = 251, .ReleaseFiles = files(1000)}, GateConfirm},
      {"250 of 1000 files", {.Files = 250, .ReleaseFiles = files(1000)}, GateProceed},
      {"3 of 10 files", {.Files = 3, .ReleaseFiles = files(10)}, GateProceed},
      {"4 of 10 files", {.Files = 4, .ReleaseFiles = files(10)}, GateConfirm},
      {"deletes count", {.Files = 2, .Deletes = 2, .ReleaseFiles = files(10)}, GateConfirm},
      {"300 MiB of 1 GiB",
       {.Files = 1, .InstallBytes = 300 * MiB, .ReleaseFiles = files(1000), .ReleaseBytes = 1024 * MiB},
       GateConfirm},
      {"60 MiB of 100 MiB",
       {.Files = 1, .InstallBytes = 60 * MiB, .ReleaseFiles = files(1000), .ReleaseBytes = 100 * MiB},
       GateProceed},
      {"first install", {.Files = 1, .ReleaseFiles = files(1000), .FirstInstall = true}, GateConfirm},
      {"first install, nothing to do", {.ReleaseFiles = files(10), .FirstInstall = true}, GateProceed},
      {"test release, nothing to do", {.ReleaseFiles = files(3, "Velmora-Test/")}, GateRefuse},
      {"one file outside the prefix", {.Files = 1, .ReleaseFiles = mixed}, GateProceed},
      {"empty release", {.Files = 1}, GateProceed},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(UpdateGate(r.info), r.want);
  }
}

TEST_F(ControllerTest, ConfirmedReleaseIsNotAskedAgainForTheSameFolder) {
  // Makes a new plan on each call, so the apply state of one offer does not carry over into the
  // next. 500 of 1000 files is well over the share that asks.
  auto big = [] { return MakePlan("2.0", 500, 1000); };
  updater_->Then(big());
  Controller& c = Started();
  Settle();
  ASSERT_EQ(BannerKey(), "confirm.large");
  EXPECT_EQ(c.Banner->Kind, BannerInfo);
  // The banner carries the number of files and the download size; the size is "0 B" because the
  // plan was made without byte counts.
  EXPECT_EQ(c.Banner->Args, (TextArgs{500, "0 B"}));
  EXPECT_EQ(c.Status.Remote, "2.0");
  c.DoBannerAction();  // ConfirmUpdate
  // The click itself moves the phase and removes the banner; the task that applies the plan is
  // still waiting.
  EXPECT_EQ(c.Phase, PhaseUpdating);
  EXPECT_EQ(c.Banner, nullptr);
  Settle();
  EXPECT_EQ(c.StageKey, "stage.ready");

  // The same release offered again into the same folder, spelled differently, installs.
  EXPECT_EQ(confirmKey(game_, "2.0"), confirmKey(base::filepath::Clean(game_) + "/", "2.0"));
  // Folder names match as Windows matches them, beyond ASCII too (Latin Extended-B,
  // Cherokee), and no further (the Kelvin sign is no "k").
  EXPECT_EQ(confirmKey(game_ + "/\u0200\u13a0", "2.0"), confirmKey(game_ + "/\u0201\uab70", "2.0"));
  // Unicode lowercasing would turn the Kelvin sign into "k" and so join two folders that Windows
  // keeps apart; a confirmation for one would then pass for the other.
  EXPECT_NE(confirmKey(game_ + "/\u212a", "2.0"), confirmKey(game_ + "/k", "2.0"));
  // The answer is remembered as a key of folder and version; the next check compares its own key
  // with this one and skips the question when they match.
  EXPECT_EQ(TA::Confirmed(c), confirmKey(game_, "2.0"));
  updater_->Then(big());
  c.CheckNow();
  Settle();
  EXPECT_EQ(c.StageKey, "stage.ready");
  EXPECT_EQ(c.Banner, nullptr);

  // The version is part of the key, so a newer release is asked about even though the folder was
  // confirmed before.
  updater_->Then(MakePlan("2.1", 500, 1000));
  c.CheckNow();
  Settle();
  EXPECT_EQ(BannerKey(), "confirm.large");
}

TEST_F(ControllerTest, ConfirmingAnUpdateFoundByARepairRepairsAgain) {
  updater_->Then(UpToDate("1.0"));
  Controller& c = Started();
  Settle();
  ASSERT_TRUE(c.CanRepair());
  updater_->checkReports = {{.Phase = ProgressPhase::kCheck, .Done = 1, .Total = 2}};
  auto first = MakePlan("2.0", 2, 24);
  // 2 of 24 files would pass unasked; the flag makes the repair stop at a question instead of
  // applying what it found.
  first->info.FirstInstall = true;
  updater_->Then(first);
  c.Repair();
  EXPECT_EQ(c.Phase, PhaseRepairing);
  // The verify phase is set when the repair starts, before its task has reported anything.
  EXPECT_EQ(c.Prog, (Progress{.Phase = ProgressPhase::kVerify}));
  EXPECT_EQ(c.ButtonKey(), "btn.cancel");
  EXPECT_TRUE(c.ButtonSecondary());
  Settle();
  EXPECT_EQ(c.StageKey, "stage.confirm_update");
  EXPECT_EQ(BannerKey(), "confirm.first");
  // A repair that needs confirmation must leave the files alone until the user answers.
  EXPECT_EQ(first->applies, 0);

  // Confirming goes back to a full repair rather than an ordinary update, so the files are
  // verified again and the stage ends as repair_done.
  c.ConfirmUpdate();
  EXPECT_EQ(c.Phase, PhaseRepairing);
  Settle();
  EXPECT_EQ(c.StageKey, "stage.repair_done");
  EXPECT_EQ(first->applies, 1);
  ASSERT_EQ(updater_->calls.size(), 3u);
  // Call 0 is the plain check at the start; calls 1 and 2 are the repair before and after the
  // confirmation, and both must verify everything and show progress.
  for (size_t i : {1, 2}) {
    EXPECT_TRUE(updater_->calls[i].full);
    EXPECT_TRUE(updater_->calls[i].withProgress);
  }
}

TEST_F(ControllerTest, CancelledUpdateWaitsForTheButtonWhichChecksAgainAndApplies) {
  auto p = MakePlan("2.0", 2, 24);
  // The apply ends with the state of its context: the cancel error if the button was pressed
  // before the task ran, success otherwise.
  p->onApply = [](const base::Context& ctx) { return ctx.Err(); };
  updater_->Then(p);
  Controller& c = Started();
  // Settle would run the update to its end and leave nothing to cancel, so the tasks and the
  // replies are run one round at a time.
  tasks_->RunAll();
  env_.Drain();  // the check's result starts the update; its task waits
  ASSERT_EQ(c.Phase, PhaseUpdating);
  c.MainAction();  // cancel
  Settle();
  EXPECT_EQ(c.Phase, PhaseNeedUpdate);
  EXPECT_EQ(c.StageKey, "stage.canceled");
  EXPECT_EQ(BannerKey(), "info.canceled");
  EXPECT_EQ(c.Banner->Kind, BannerInfo);
  EXPECT_EQ(c.ButtonKey(), "btn.update");

  auto again = MakePlan("2.0", 2, 24);
  updater_->Then(again);
  // After a cancel the old plan is not reused: the button starts a new check with progress that
  // goes on to apply, and the phase is already updating, not checking, while it runs.
  c.MainAction();
  EXPECT_EQ(c.Phase, PhaseUpdating);
  EXPECT_EQ(c.Banner, nullptr) << "the cancel notice goes when the update starts again";
  Settle();
  EXPECT_EQ(c.StageKey, "stage.ready");
  EXPECT_EQ(again->applies, 1);
  EXPECT_TRUE(updater_->calls.back().withProgress);
  EXPECT_FALSE(updater_->calls.back().full);
}

TEST_F(ControllerTest, GameRunningHoldsTheFoundPlanBackUntilTheNextTry) {
  auto p = MakePlan("2.0", 2, 24);
  updater_->Then(p);
  // Set before the result of the check arrives, since that is when the controller would start the
  // update; with the game running it keeps the plan instead.
  env_.gameRunning = true;
  Controller& c = Started();
  Settle();
  EXPECT_EQ(c.Phase, PhaseNeedUpdate);
  EXPECT_EQ(BannerKey(), "err.game_running");
  EXPECT_EQ(c.Banner->Action, ActionRetryUpdate);
  env_.gameRunning = false;
  // The retry takes the plan that was held back. This differs from a cancelled update, where the
  // button makes a new check first.
  c.DoBannerAction();
  Settle();
  EXPECT_EQ(c.StageKey, "stage.ready");
  EXPECT_EQ(p->applies, 1);
  EXPECT_EQ(updater_->calls.size(), 1u) << "the held plan is applied without a new check";
}

TEST_F(ControllerTest, StaleResultsAndProgressAreDroppedBySequenceNumber) {
  updater_->Then(MakePlan("1.0", 0, 3));
  Controller& c = Started();
  const uint64_t first = TA::OpSeq(c);
  // A later operation supersedes the first check before its task ran.
  TA::SetPhase(c, PhaseReady);
  // Answers are handed out when a task runs, not when it is queued, so the first check still gets
  // "1.0" and the second gets this error.
  updater_->Then(base::Both(ErrNetwork, updates::client::ErrNetwork));
  c.CheckNow();
  // Starting another operation of the same kind raises the number by one; a reply that carries the
  // older number no longer matches and is dropped.
  ASSERT_EQ(TA::OpSeq(c), first + 1);
  tasks_->RunNext();  // the first check: up to date
  env_.Drain();
  EXPECT_EQ(c.Phase, PhaseChecking) << "the superseded result changed nothing";
  EXPECT_EQ(c.LastCheck, base::WallTime{});
  Settle();
  EXPECT_EQ(BannerKey(), "err.network");

  // Progress of a superseded run never reaches the next run's bar.
  auto p = MakePlan("2.0", 2, 24);
  p->onApply = [](const base::Context& ctx) { return ctx.Err(); };
  updater_->Then(p);
  c.DoBannerAction();
  tasks_->RunNext();
  env_.Drain();  // the update task waits
  ASSERT_EQ(c.Phase, PhaseUpdating);
  const uint64_t run = TA::OpSeq(c);
  // A receiver made with the previous number acts as one still held by an operation that has been
  // superseded.
  app::ProgressFunc old = TA::ProgressReceiver(c, run - 1);
  old({.Phase = ProgressPhase::kDownload, .Done = 90, .Total = 100});
  env_.Drain();
  // The bar still stands at the empty download it began with; the 90 of 100 from the old run did
  // not get through.
  EXPECT_EQ(c.Prog, (Progress{.Phase = ProgressPhase::kDownload}));
  TA::ProgressReceiver(c, run)({.Phase = ProgressPhase::kDownload, .Done = 10, .Total = 100});
  env_.Drain();
  EXPECT_EQ(c.Prog.Done, 10);
  // Cancels the waiting update, so that Settle can run its apply to an end with the cancel error.
  c.MainAction();
  Settle();
}

TEST_F(ControllerTest, ProgressIsCoalescedAndOnlyAPhaseChangeRepaintsAll) {
  auto p = MakePlan("2.0", 2, 24);
  // A thousand reports within one phase and then one of another phase: the case where repainting
  // for each report would flood the main thread.
  for (int i = 1; i <= 1000; ++i) p->reports.push_back({.Phase = ProgressPhase::kDownload, .Done = i, .Total = 1000});
  p->reports.push_back({.Phase = ProgressPhase::kInstall, .Done = 1, .Total = 2});
  p->onApply = [](const base::Context& ctx) { return ctx.Err(); };
  updater_->Then(p);
  Controller& c = Started();
  tasks_->RunAll();
  env_.Drain();
  ASSERT_EQ(c.Phase, PhaseUpdating);
  // Taken after the update has started, so the repaints of the check and of the phase change into
  // updating are not counted below.
  const int changed = env_.changed, partial = env_.progressChanged;
  // Run the update task up to its wait: 1001 reports, one closure.
  p->onApply = [&](const base::Context&) {
    // Runs inside the apply, after the reports were sent. The main thread has not drained yet, so
    // one queued closure has to stand for all of them and deliver the newest values.
    EXPECT_EQ(env_.Queued(), 1u);
    return base::Error();
  };
  tasks_->RunNext();
  ASSERT_EQ(env_.Queued(), 2u);  // the progress closure and the result
  env_.Drain();
  EXPECT_EQ(env_.changed - changed, 1 + 1) << "one for the new phase, one for the result";
  // The closure sees only the last report, install 1 of 2. Its phase differs from the download
  // shown before, so the whole window is repainted and the partial repaint is not used.
  EXPECT_EQ(env_.progressChanged, partial);

  // Within one phase only the progress areas repaint.
  TA::SetPhase(c, PhaseUpdating);
  TA::SetProgress(c, {.Phase = ProgressPhase::kDownload, .Done = 1, .Total = 10});
  TA::ProgressReceiver(c, TA::OpSeq(c))({.Phase = ProgressPhase::kDownload, .Done = 2, .Total = 10});
  env_.Drain();
  // Download 1 of 10 to 2 of 10 stays in one phase, so the partial count rises by one.
  EXPECT_EQ(env_.progressChanged, partial + 1);
  EXPECT_EQ(c.Prog.Done, 2);
}

TEST_F(ControllerTest, ShutdownDuringACheckEndsTheProgramWithItsResult) {
  updater_->Then(UpToDate("1.0"));
  Controller& c = Started();
  // False tells the caller to wait: work is still running, and the controller ends the program
  // itself once that work reports back.
  EXPECT_FALSE(c.Shutdown());
  EXPECT_TRUE(TA::Closing(c));
  Settle();
  EXPECT_EQ(env_.quits, 1);
  EXPECT_EQ(c.Phase, PhaseChecking) << "the result does nothing else";
  EXPECT_EQ(c.Status.Remote, "");

  env_.ResetRecords();
  Controller& d = Started();
  Settle();
  ASSERT_EQ(d.Phase, PhaseReady);
  // Nothing is running, so true lets the caller end the program itself and the controller does not
  // ask for a quit.
  EXPECT_TRUE(d.Shutdown());
  EXPECT_EQ(env_.quits, 0);
}

TEST_F(ControllerTest, WithoutClientOrChannel) {
  Options o = Opts();
  // No client files lie in this folder, so Start ends in the no-client phase at once instead of
  // queueing a check.
  o.ExeDir = dir_.Join("elsewhere");
  Controller& c = Make(o);
  c.Start();
  EXPECT_EQ(c.Phase, PhaseNoClient);
  EXPECT_EQ(BannerKey(), "err.no_client");
  EXPECT_EQ(c.Banner->Action, ActionChooseFolder);
  EXPECT_EQ(c.ButtonKey(), "btn.choose_folder");
  Settle();  // the status probe and the feed load run; no check does
  EXPECT_TRUE(updater_->calls.empty());
  EXPECT_EQ(c.Phase, PhaseNoClient);

  o = Opts();
  // With no updater there is nothing to check against: Start reaches ready without a task, play is
  // allowed, and repair is not because it needs the channel.
  o.Updater = nullptr;
  Controller& d = Make(o);
  d.Start();
  EXPECT_EQ(d.Phase, PhaseReady);
  EXPECT_EQ(d.StageKey, "stage.local");
  EXPECT_FALSE(d.CanRepair());
  EXPECT_EQ(d.ButtonKey(), "btn.play");
}

TEST_F(ControllerTest, BannersAndTheirActions) {
  updater_->Then(UpToDate("1.0"));
  Controller& c = Started();
  Settle();
  // Starting a check removes banners about the client's update and leaves those about the folder
  // and the launcher. The action alone does not decide it: the cancel notice and the test release
  // banner have none and are removed too.
  struct Row {
    Banner banner;
    bool cleared;
  } rows[] = {
      {{.Key = "err.no_client", .Action = ActionChooseFolder}, false},
      {{.Key = "self.outdated", .Action = ActionOpenURL}, false},
      {{.Key = "err.network", .Action = ActionRetryCheck}, true},
      {{.Key = "err.disk", .Action = ActionRetryUpdate}, true},
      {{.Kind = BannerInfo, .Key = "info.canceled"}, true},
      {{.Key = "err.test_release"}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.banner.Key);
    TA::SetBanner(c, r.banner);
    c.CheckNow();  // clears the update banners first
    EXPECT_EQ(c.Banner == nullptr, r.cleared);
    // Ends this row's check; a CheckNow in the next row needs a controller that is not busy.
    Settle();
  }

  // A retry while an update runs removes the banner and starts nothing.
  auto p = MakePlan("2.0", 2, 24);
  updater_->Then(p);
  c.CheckNow();
  tasks_->RunAll();
  env_.Drain();
  ASSERT_EQ(c.Phase, PhaseUpdating);
  const uint64_t seq = TA::OpSeq(c);
  TA::SetBanner(c, {.Key = "err.network", .Action = ActionRetryCheck});
  c.DoBannerAction();
  EXPECT_EQ(c.Banner, nullptr);
  // An unchanged number proves that no further operation of the update kind was started.
  EXPECT_EQ(TA::OpSeq(c), seq);
  Settle();

  EXPECT_EQ((Banner{.Action = ActionConfirmUpdate}).ActionKey(), "banner.confirm_update");
  EXPECT_EQ((Banner{.Action = ActionNone}).ActionKey(), "");
}

TEST_F(ControllerTest, ButtonAndStatusLineByPhase) {
  // Start is not called; the phases are set directly, so no task can move them between two checks.
  Controller& c = Make(Opts());
  struct Row {
    Phase phase;
    std::string key;
    bool enabled;
  } rows[] = {
      {PhaseIdle, "btn.checking", false},      {PhaseNoClient, "btn.choose_folder", true},
      {PhaseChecking, "btn.checking", false},  {PhaseUpdating, "btn.cancel", true},
      {PhaseRepairing, "btn.cancel", true},    {PhaseNeedUpdate, "btn.update", true},
      {PhaseReady, "btn.play", true},          {PhaseLaunching, "btn.launching", false},
  };
  for (const Row& r : rows) {
    TA::SetPhase(c, r.phase);
    EXPECT_EQ(c.ButtonKey(), r.key) << r.phase;
    EXPECT_EQ(c.ButtonEnabled(), r.enabled) << r.phase;
  }
  TA::SetPhase(c, PhaseReady);
  // While a Play press waits for its check the phase is still ready, but the button shows the
  // check and is disabled, so it cannot be pressed twice.
  TA::SetPrePlay(c, pendingPlay{.login = "hero"});
  EXPECT_EQ(c.ButtonKey(), "btn.checking");
  EXPECT_FALSE(c.ButtonEnabled());
  TA::SetPrePlay(c, std::nullopt);

  TA::SetStage(c, "stage.ready");
  EXPECT_EQ(c.StageText(), "Client is up to date — ready to play");
  TA::SetPhase(c, PhaseUpdating);
  TA::SetProgress(c, {.Phase = ProgressPhase::kDownload});
  EXPECT_EQ(c.StageText(), "Downloading") << "the progress phase replaces the stage";
  // Without a progress phase the text falls back to one for the launcher's own phase, which is why
  // the same call differs between updating and repairing.
  EXPECT_EQ(c.PhaseText(ProgressPhase::kNone), "Updating the client");
  TA::SetPhase(c, PhaseRepairing);
  EXPECT_EQ(c.PhaseText(ProgressPhase::kNone), "Verifying files");
  // Every phase a report can carry has its own text under "phase." + its word.
  for (ProgressPhase p : {ProgressPhase::kCheck, ProgressPhase::kPrepare, ProgressPhase::kDownload,
                          ProgressPhase::kInstall, ProgressPhase::kDone, ProgressPhase::kApply}) {
    // The controller is still repairing, so a progress phase that was not recognised would give
    // the fallback "Verifying files".
    EXPECT_NE(c.PhaseText(p), "Verifying files") << updates::client::PhaseWord(p);
  }
  // Text that is blank after trimming counts as no version and is shown as a dash.
  EXPECT_EQ(Controller::VersionText(" \n"), "—");
  EXPECT_EQ(Controller::VersionText("1.2"), "1.2");
}

// The one helper every background operation goes through.
TEST_F(ControllerTest, TaskAndReplyHelper) {
  using Kind = TA::Kind;
  // Filled in by the work and the reply through references, possibly on two threads; it is read
  // after the thread has been joined and the replies have been drained.
  struct Outcome {
    std::vector<int> replies;
    bool workCanceled = false;
    std::thread::id workThread, replyThread;
  };
  struct Row {
    const char* name;
    Kind kind;
    // Runs between the start of the operation (whose work answers 1, or -1 when its context
    // is cancelled) and the running of the waiting tasks.
    std::function<void(Controller&, Outcome&)> between;
    bool runOnAnotherThread;
    std::vector<int> replies;
    bool workCanceled;
    int quits;
  };
  auto nothing = [](Controller&, Outcome&) {};
  auto close = [](Controller& c, Outcome&) {
    // Shutdown waits only while it has work to wait for, so the phase is set to make it return
    // false.
    TA::SetPhase(c, PhaseChecking);
    EXPECT_FALSE(c.Shutdown());
  };
  // The same while a check of its own runs, for which Shutdown waits.
  auto closeDuringCheck = [&](Controller& c, Outcome& o) {
    TA::RunOp(c, Kind::update, [](const base::Context&) { return 0; }, [](int) {});
    close(c, o);
  };
  // Superseding drops the old reply but does not cancel the old work, hence {2} with workCanceled
  // false. Destroying the controller cancels the context, and the queued work still runs and sees
  // it. Closing cancels the update kind and leaves the other two running; of their replies the
  // feed's is handled and the launcher update's is dropped.
  Row rows[] = {
      {"reply on the main thread", Kind::update, nothing, true, {1}, false, 0},
      {"superseded reply dropped", Kind::update,
       [](Controller& c, Outcome& o) {
         TA::RunOp(c, Kind::update, [](const base::Context&) { return 2; }, [&o](int r) { o.replies.push_back(r); });
       },
       false, {2}, false, 0},
      {"another kind supersedes nothing", Kind::feed,
       [](Controller& c, Outcome& o) {
         TA::RunOp(c, Kind::update, [](const base::Context&) { return 2; }, [&o](int r) { o.replies.push_back(r); });
       },
       false, {1, 2}, false, 0},
      {"cancel reaches the work, and the cancelled one reports", Kind::update,
       [](Controller& c, Outcome&) {
         // The main button means cancel only in the updating or repairing phase, so the phase has
         // to be set before it is pressed.
         TA::SetPhase(c, PhaseUpdating);
         c.MainAction();  // the cancel button
       },
       false, {-1}, true, 0},
      {"destroyed controller receives nothing", Kind::update,
       [this](Controller&, Outcome&) { c_.reset(); }, false, {}, true, 0},
      {"closing: a check or update ends the program", Kind::update, close, false, {}, true, 1},
      {"closing: the launcher's own update is dropped", Kind::self, closeDuringCheck, false, {}, false, 1},
      {"closing: the feed is handled", Kind::feed, closeDuringCheck, false, {1}, false, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    env_.ResetRecords();
    Controller& c = Make(Opts());
    Outcome o;
    TA::RunOp(
        c, r.kind,
        [&o](const base::Context& ctx) {
          o.workThread = std::this_thread::get_id();
          o.workCanceled = ctx.Done();
          return ctx.Done() ? -1 : 1;
        },
        [&o](int v) {
          o.replyThread = std::this_thread::get_id();
          o.replies.push_back(v);
        });
    r.between(c, o);
    if (r.runOnAnotherThread) {
      // Joined first, so that all work is done and its replies are queued; the Settle that follows
      // then delivers them on this thread.
      std::thread([&] { tasks_->RunAll(); }).join();
    }
    // Has to finish before o goes out of scope, because the queued work and replies hold
    // references to it.
    Settle();
    EXPECT_EQ(o.replies, r.replies);
    EXPECT_EQ(o.workCanceled, r.workCanceled);
    EXPECT_EQ(env_.quits, r.quits);
    if (r.runOnAnotherThread) {
      EXPECT_NE(o.workThread, std::this_thread::get_id());
      EXPECT_EQ(o.replyThread, std::this_thread::get_id());
    }
    // In the row that destroys the controller c_ is empty and c refers to nothing, so neither may
    // be used there.
    if (c_) {
      EXPECT_FALSE(TA::Cancellable(*c_)) << "a reply of the update kind clears the cancel function";
    }
  }
}

TEST_F(ControllerTest, MainThreadOperationCalledFromATaskTripsTheCheck) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is in debug builds only";
#else
  Controller& c = Started();
  Settle();
  std::vector<std::string> calls;
  // The hook records the name of the operation called off the main thread, so the test can look at
  // it afterwards.
  TA::OnOffMainCall(c, [&](std::string_view op) { calls.emplace_back(op); });
  c.ButtonKey();
  EXPECT_THAT(calls, ElementsAre()) << "the main thread passes";
  {
    testing_support::ThreadTasks tasks;
    // The task runs on a thread of its own. The vector is read only after the block has joined it,
    // so the two threads do not touch it at once.
    tasks.Run([&] { c.DismissBanner(); });
  }  // joins the task
  EXPECT_THAT(calls, ElementsAre("DismissBanner"));
#endif
}

TEST_F(ControllerTest, DisplayChoices) {
  const DisplayInfo monitor{.Modes = {{1920, 1080}, {1600, 900}, {1280, 720}, {800, 600}},
                            .Native = {1920, 1080},
                            .Work = {1920, 1040},
                            .Chrome = {16, 39}};
  struct Row {
    const char* name;
    DisplayInfo display;
    std::string savedMode;
    Res savedSize;
    std::function<void(Controller&)> act;  // none: only the queries
    std::string wantMode;                  // as saved afterwards
    Res wantSize;                          // as saved afterwards
    Res current;
    std::vector<Res> choices;
    bool repainted;
  };
  auto mode = [](std::string m) { return [m](Controller& c) { c.SetDisplayMode(m); }; };
  auto size = [](Res r) { return [r](Controller& c) { c.SetResolution(r); }; };
  // A window must fit the work area with its frame: 1600 + 16 = 1616 and 900 + 39 = 939 fit into
  // 1920 by 1040, while 1920 + 16 = 1936 does not, so the native size is left out.
  const std::vector<Res> windowed = {{1600, 900}, {1280, 720}, {800, 600}};
  // The size in force and the saved size are separate. A saved 1700 by 950 gives 1600 by 900, and
  // borderless gives the native size, yet a query leaves the file as it was. Changing the mode
  // with no size saved writes the size now in force. A size with a zero side is dropped without a
  // repaint.
  Row rows[] = {
      {"nothing measured or saved", {}, "", {}, nullptr, "", {}, {1280, 720}, {}, false},
      {"window mode takes the largest size not above the saved one", monitor, "window", {1700, 950}, nullptr,
       "window", {1700, 950}, {1600, 900}, windowed, false},
      {"borderless is always native", monitor, "borderless", {1280, 720}, nullptr, "borderless", {1280, 720},
       {1920, 1080}, {{1920, 1080}}, false},
      {"a mode with no size saved saves the size in force", monitor, "fullscreen", {}, mode("window"), "window",
       {1600, 900}, {1600, 900}, windowed, true},
      {"leaving borderless saves the default window size", monitor, "borderless", {}, mode("fullscreen"),
       "fullscreen", {1600, 900}, {1600, 900}, {{1920, 1080}, {1600, 900}, {1280, 720}, {800, 600}}, true},
      {"an unknown mode is stored as given and read as game", monitor, "window", {1280, 720}, mode("stretch"),
       "stretch", {1280, 720}, {1280, 720}, windowed, true},
      {"a size is stored", monitor, "fullscreen", {1280, 720}, size({800, 600}), "fullscreen", {800, 600}, {800, 600},
       {{1920, 1080}, {1600, 900}, {1280, 720}, {800, 600}}, true},
      {"a size that is not valid is ignored", monitor, "window", {1280, 720}, size({0, 600}), "window", {1280, 720},
       {1280, 720}, windowed, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    env_.ResetRecords();
    Settings saved;
    saved.DisplayMode = r.savedMode;
    saved.ResW = r.savedSize.W;
    saved.ResH = r.savedSize.H;
    // Saved before Make, which loads it; the rows do not inherit the choices made in the row
    // before.
    ASSERT_THAT(SaveSettings(dir_.Join("app/launcher.json"), saved), testing_support::IsOk());
    Controller& c = Make(Opts());
    TA::SetDisplay(c, r.display);
    if (r.act) r.act(c);
    EXPECT_EQ(c.S.DisplayMode, r.wantMode);
    EXPECT_EQ((Res{c.S.ResW, c.S.ResH}), r.wantSize);
    EXPECT_EQ(c.CurrentRes(), r.current);
    EXPECT_EQ(c.ResolutionChoices(), r.choices);
    EXPECT_EQ(env_.changed > 0, r.repainted);
    // Loaded again from disk, since the controller's own copy would match even if the save had
    // been skipped.
    const Settings onDisk = LoadSettings(dir_.Join("app/launcher.json"));
    EXPECT_EQ(onDisk.DisplayMode, r.wantMode) << "the choice is saved at once";
    EXPECT_EQ((Res{onDisk.ResW, onDisk.ResH}), r.wantSize);
  }
  Controller& c = *c_;
  // An unknown mode is kept as text but read as "game"; a known one is read back unchanged.
  c.SetDisplayMode("stretch");
  EXPECT_EQ(c.DisplayMode(), "game");
  c.SetDisplayMode("borderless");
  EXPECT_EQ(c.DisplayMode(), "borderless");
  // The native mark comes from comparing with the display given to this controller in the last
  // row, 1920 by 1080.
  EXPECT_EQ(c.ResLabel({1920, 1080}), "1920 \u00D7 1080 " + c.T("display.native"));
  EXPECT_EQ(c.ResLabel({1280, 720}), "1280 \u00D7 720");
}

}  // namespace
}  // namespace app
