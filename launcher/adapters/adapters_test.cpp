/*
 * Exercises the update adapters in two ways: the fake updater by its script of progress reports
 * and waits, and the engine-backed adapters by real checks against local test servers. In the
 * fake's tests a hook records each wait in the same list as the reports, so a whole run is
 * compared in order and takes no real time. The other tests build small signed releases, make the
 * adapters through newUpdates and look at the plans, requests and errors that come back. Plans
 * come from Check and are then applied; an Apply that finishes changes what the same fake offers
 * next.
 */
#include "launcher/adapters/updates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>
#include <variant>

#include "base/encoding.h"
#include "base/http/http.h"
#include "launcher/app/core/errors.h"
#include "testing/controller/test_config.h"
#include "testing/ed25519_signer.h"
#include "testing/http/test_server.h"
#include "testing/matchers.h"
#include "testing/release/release_builder.h"
#include "testing/temp_dir.h"
#include "updates/client/errors.h"
#include "updates/client/hooks_internal.h"

namespace app {
namespace {

namespace client = updates::client;
using testing::ElementsAre;
using testing::Eq;
using testing_support::FailsWith;
using testing_support::IsOk;
using testing_support::TempDir;
using testing_support::TestServer;
using testing_support::WriteFileOrDie;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------
// The fake updater.

// One step of the fake's script: a report, or a wait of so many Steps.
using Event = std::variant<Progress, int>;

// Reports and waits share one vector, so comparing two scripts also checks how they interleave,
// not just how many of each there were.
struct Script {
  std::vector<Event> events;
  void Add(Progress p) { events.emplace_back(std::move(p)); }
};

// A fake whose waits are recorded instead of slept; cancelAt cancels at that wait.
struct RecordingFake {
  // The hook captures this, so a RecordingFake must stay at its address and outlive every wait of
  // the fake; a copy's hook would still write into the original.
  RecordingFake() {
    fake->WaitForTesting = [this](const base::Context& ctx, base::Duration d) -> base::Error {
      // Waits are kept in whole Steps: a check's 400 ms divided by the default 40 ms Step is
      // recorded as 10.
      script.events.emplace_back(static_cast<int>(d / fake->Step));
      // The wait is recorded before it can be cut, and the cancel comes before ctx is looked at,
      // so the chosen wait itself returns the error.
      if (++waits == cancelAt) cancel();
      return ctx.Done() ? ctx.Err() : base::Error();
    };
  }
  ProgressFunc Receiver() {
    return [this](const Progress& p) { script.Add(p); };
  }
  std::shared_ptr<FakeUpdater> fake = NewFakeUpdater();
  Script script;
  int waits = 0;
  // The counter is at least 1 when it is compared, so -1 means no wait is cut.
  int cancelAt = -1;
  base::CancelFunc cancel = [] {};
};

// Takes one fake through its three states in order: update offered, up to date, repair. The order
// matters, because the first Apply is what makes the later plain check up to date.
TEST(FakeUpdaterTest, DefaultScript) {
  RecordingFake r;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  base::Result<std::shared_ptr<Plan>> p = r.fake->Check(ctx, "ignored", false, nullptr);
  ASSERT_THAT(p, IsOk());
  EXPECT_THAT(r.script.events, ElementsAre(Event(10))) << "the check waits ten steps";
  // Refers into the plan that p owns, so it may be used only until p is assigned the next check's
  // result.
  const Plan& plan = **p;
  EXPECT_EQ(plan.Version(), "1.2.208022");
  EXPECT_FALSE(plan.UpToDate());
  // Bytes counts the whole release, 24 files of 3 MiB, while InstallBytes below counts just the 2
  // changed files, 6 MiB.
  EXPECT_EQ(plan.Bytes(), 72 * 1048576);
  PlanInfo info = plan.Info();
  EXPECT_EQ(info.Files, 2);
  EXPECT_EQ(info.Deletes, 0);
  EXPECT_EQ(info.InstallBytes, 6 * 1048576);
  EXPECT_EQ(info.ReleaseBytes, 72 * 1048576);
  EXPECT_FALSE(info.FirstInstall);
  ASSERT_EQ(info.ReleaseFiles.size(), 24u);
  EXPECT_EQ(info.ReleaseFiles[0], "bin32/ostrel_00.dll");
  EXPECT_EQ(info.ReleaseFiles[23], "bin32/ostrel_23.dll");
  EXPECT_EQ(UpdateGate(info), GateProceed);

  // The apply: 24 files of 8 download reports (each followed by a step), 4 install
  // reports of three steps, then "done".
  Script want;
  const int64_t total = 24 * 3145728;
  int64_t done = 0;
  for (int i = 0; i < 24 * 8; ++i) {
    // 3145728 / 8 is exactly 393216, so the 192nd report lands on total with no remainder.
    done += 3145728 / 8;
    want.Add({ProgressPhase::kDownload, done, total, "game_pak"});
    want.events.emplace_back(1);
  }
  for (int i = 0; i < 4; ++i) {
    // Install reports count finished parts from 0, so the last one says 3 of 4 and the end is told
    // by the kDone report alone.
    want.Add({ProgressPhase::kApply, i, 4, "game_pak"});
    want.events.emplace_back(3);
  }
  want.Add({ProgressPhase::kDone, 1, 1, ""});
  // Drops the ten-step wait the check recorded, so the script holds the apply alone.
  r.script = {};
  ASSERT_THAT((*p)->Apply(ctx, r.Receiver()), IsOk());
  EXPECT_EQ(r.script.events, want.events);
  EXPECT_EQ(std::get<Progress>(want.events[0]), (Progress{ProgressPhase::kDownload, 393216, total, "game_pak"}));
  // Each download report is followed by its wait, so report n (from 0) sits at index 2n; the last
  // of the 192 is at 2 * 191 = 382.
  EXPECT_EQ(std::get<Progress>(want.events[382]), (Progress{ProgressPhase::kDownload, total, total, "game_pak"}));

  // Later plain checks are up to date and apply only reports "done".
  r.script = {};
  // The up-to-date state lives in the fake and not in the applied plan, so a new check on the same
  // fake sees it.
  p = r.fake->Check(ctx, "", false, nullptr);
  ASSERT_THAT(p, IsOk());
  EXPECT_TRUE((*p)->UpToDate());
  EXPECT_EQ((*p)->Bytes(), 0);
  EXPECT_EQ((*p)->Info().Files, 0);
  r.script = {};
  ASSERT_THAT((*p)->Apply(ctx, r.Receiver()), IsOk());
  EXPECT_THAT(r.script.events, ElementsAre(Event(Progress{ProgressPhase::kDone, 1, 1, ""})));

  // A repair is never up to date: it verifies every file, then downloads and installs.
  p = r.fake->Check(ctx, "", true, nullptr);
  ASSERT_THAT(p, IsOk());
  EXPECT_FALSE((*p)->UpToDate());
  r.script = {};
  ASSERT_THAT((*p)->Apply(ctx, r.Receiver()), IsOk());
  // A repair puts 24 verify reports, each with a one-step wait, before the usual script. That
  // makes 48 extra events, with file 23 at index 46 and the download starting at index 48.
  ASSERT_EQ(r.script.events.size(), 2 * 24 + want.events.size());
  EXPECT_EQ(r.script.events[0], Event(Progress{ProgressPhase::kVerify, 0, 24, "bin32/ostrel_00.dll"}));
  EXPECT_EQ(r.script.events[46], Event(Progress{ProgressPhase::kVerify, 23, 24, "bin32/ostrel_23.dll"}));
  EXPECT_EQ(std::vector<Event>(r.script.events.begin() + 48, r.script.events.end()), want.events);
  cancel();
}

// Cuts one fake in its check and a second one in its download, then shows that neither the error
// class nor the offer is lost.
TEST(FakeUpdaterTest, CancelledCheckAndCancelledDownload) {
  RecordingFake r;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  r.cancel = cancel;
  // A check has a single wait, so the first is the one to cut.
  r.cancelAt = 1;
  EXPECT_THAT(r.fake->Check(ctx, "", false, nullptr), FailsWith(ErrCanceled));

  RecordingFake s;
  auto [ctx2, cancel2] = base::WithCancel(base::Context::Background());
  s.cancel = cancel2;
  base::Result<std::shared_ptr<Plan>> p = s.fake->Check(ctx2, "", false, nullptr);
  ASSERT_THAT(p, IsOk());
  // The check used one wait, so this cuts wait 6, the one after the fifth download report. The
  // script then ends with that report and the cut wait.
  s.cancelAt = s.waits + 5;  // in the middle of the download
  EXPECT_THAT((*p)->Apply(ctx2, s.Receiver()), FailsWith(ErrCanceled));
  EXPECT_EQ(std::get<Progress>(s.script.events.end()[-2]).Phase, ProgressPhase::kDownload);  // then the cut wait
  // Needs a new context, since ctx2 stays cancelled. The fake is marked up to date only at the end
  // of a full Apply, which the cut one never reached.
  p = s.fake->Check(base::Context::Background(), "", false, nullptr);
  ASSERT_THAT(p, IsOk());
  EXPECT_FALSE((*p)->UpToDate()) << "a cancelled update is still offered";
  cancel();
}

// ---------------------------------------------------------------------------------------
// The adapters over the engine, against the test server.

client::Options EngineOpts() {
  // The idle limit is far above the 300 ms stall used below, so that stall delays a check without
  // ending it.
  client::Options o;
  o.HTTPClient = testing_support::TestClient(2s, 5s);
  o.IdleTimeout = 5s;
  return o;
}

// The key goes in as Base64 text, the form newUpdates parses; without a key that parses, both
// adapters would be null.
Config TestConfig(const std::string& updateURL) {
  Config cfg = testing_support::TestConfig();
  cfg.UpdateURL = updateURL;
  cfg.PublicKey = base::Base64Encode(testing_support::TestKey().public_key);
  return cfg;
}

// A server publishing one release of the client channel.
struct Channel {
  // The version is part of both files' contents, so releases of different versions differ in their
  // data as well as in their manifests.
  explicit Channel(std::string version) {
    WriteFileOrDie(src.Join("bin32/quelmark.exe"), "exe " + version);
    WriteFileOrDie(src.Join("game_pak"), "pak " + version);
    // EXPECT and not ASSERT, because a failed ASSERT returns from the function with a value-less
    // return that a constructor does not allow in GoogleTest.
    EXPECT_THAT(testing_support::BuildRelease({.source = src.path(), .out = out.Join("client"), .version = version}),
                IsOk());
    server.ServeFolder(out.path());
  }
  TempDir src, out;
  // Declared after the folders, so it is destroyed before them and does not outlive the files it
  // serves.
  TestServer server;
};

// Two servers with different versions show which base a check used: 1.0 can come only from u and
// 2.0 only from v.
TEST(RealUpdaterTest, ChecksTheBaseSetBeforeTheOperationWithOurUserAgent) {
  Channel u("1.0"), v("2.0");
  TempDir game;
  Updates up = newUpdates(TestConfig(u.server.URL("/")), "1.1.2", EngineOpts());
  ASSERT_NE(up.updater, nullptr);
  // Base is not part of the Updater interface, so the test needs the concrete type.
  auto* real = dynamic_cast<realUpdater*>(up.updater.get());
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->Base(), u.server.URL("/client/"));

  base::Result<std::shared_ptr<Plan>> p = up.updater->Check(base::Context::Background(), game.path(), false, nullptr);
  ASSERT_THAT(p, IsOk());
  EXPECT_EQ((*p)->Version(), "1.0");
  EXPECT_EQ((*p)->Info().Files, 2);
  EXPECT_TRUE((*p)->Info().FirstInstall);
  EXPECT_EQ((*p)->Info().ReleaseFiles, (std::vector<std::string>{"bin32/quelmark.exe", "game_pak"}));
  ASSERT_GE(u.server.Received().size(), 1u);
  EXPECT_EQ(u.server.Received()[0].Header("User-Agent"), kUserAgent);

  // A check already running keeps its base when the player changes the server meanwhile.
  u.server.Serve("/client/manifest.json",
                 {.body = testing_support::ReadFileOrDie(u.out.Join("client/manifest.json")), .stall_before_headers = 300ms});
  // Written by the task's thread and read only after join, so it needs no lock.
  std::string version;
  std::thread task([&] {
    base::Result<std::shared_ptr<Plan>> r = up.updater->Check(base::Context::Background(), game.path(), false, nullptr);
    if (r) version = (*r)->Version();
  });
  while (u.server.Requests("/client/manifest.json") < 2) std::this_thread::sleep_for(5ms);
  // The second manifest request proves that the running check has already copied its base, and the
  // 300 ms stall holds that check open while the base changes.
  real->SetBase(v.server.URL("/"), "client/");
  task.join();
  EXPECT_EQ(version, "1.0");
  EXPECT_EQ(v.server.Requests("/client/manifest.json"), 0);

  // The same updater now takes the new base, with no need to make it again.
  p = up.updater->Check(base::Context::Background(), game.path(), false, nullptr);
  ASSERT_THAT(p, IsOk());
  EXPECT_EQ((*p)->Version(), "2.0");
}

// Covers two failures that must stay apart: a server that cannot be reached, and one that answers
// but has no manifest.
TEST(RealUpdaterTest, EngineErrorsKeepTheirSentinelAndGetAClass) {
  TestServer dead;
  const std::string url = dead.URL("/");
  // Stopping the server after taking its URL leaves an address where this server no longer
  // answers.
  dead.Stop();
  client::Options o = EngineOpts();
  o.IdleTimeout = 1s;
  // Replaces the engine's pause between tries with an immediate return until the test ends, so the
  // retries cost no waiting.
  updates::client::ScopedHook<updates::client::BackoffFunc> noPause{
      updates::client::backoffHook, [](const base::Context&, int) { return base::Error(); }};
  Updates up = newUpdates(TestConfig(url), "1.1.2", o);
  TempDir game;
  base::Result<std::shared_ptr<Plan>> p = up.updater->Check(base::Context::Background(), game.path(), false, nullptr);
  EXPECT_THAT(p, FailsWith(ErrNetwork));
  // The same error must match both the launcher's class, checked above, and the engine's sentinel
  // of the same name.
  EXPECT_THAT(p, FailsWith(client::ErrNetwork));

  Channel empty("1.0");
  // Overrides just the manifest of a folder that is otherwise served, so the 404 alone leads to
  // ErrNoRelease.
  empty.server.Serve("/client/manifest.json", {.status = 404});
  up = newUpdates(TestConfig(empty.server.URL("/")), "1.1.2", EngineOpts());
  EXPECT_THAT(up.updater->Check(base::Context::Background(), game.path(), false, nullptr), FailsWith(ErrNoRelease));
}

// Checks without any request that the self-updater keeps server and channel folder apart, and that
// SetBase replaces both. The channel "launcher/" becomes the folder "launcher".
TEST(RealSelfTest, ChannelFolderAndBase) {
  Config cfg = TestConfig("https://u.example/");
  Updates up = newUpdates(cfg, "1.1.2");
  auto* self = dynamic_cast<realSelf*>(up.self.get());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->Root(), "https://u.example/");
  EXPECT_EQ(self->EngineOptions().ChannelDir, "launcher-x86");
  EXPECT_EQ(self->EngineOptions().UserAgent, "VelmoraLauncher");
  self->SetBase("https://v.example/", "launcher/");
  EXPECT_EQ(self->Root(), "https://v.example/");
  EXPECT_EQ(self->EngineOptions().ChannelDir, "launcher");
}

// A key that does not parse is no error for the caller: newUpdates returns normally and both
// pointers are null.
TEST(NewUpdatesTest, BadKeyLeavesNoChannel) {
  Config cfg = TestConfig("https://u.example/");
  cfg.PublicKey = "not a key";
  Updates up = newUpdates(cfg, "1.1.2");
  EXPECT_EQ(up.updater, nullptr);
  EXPECT_EQ(up.self, nullptr);
}

}  // namespace
}  // namespace app
