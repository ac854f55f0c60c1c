// The controller over the real update adapters, against the test server, without a window:
// first install, an update with progress texts, a cancelled download and its resume.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "base/http/http.h"
#include "launcher/adapters/updates.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/core/controller_test_access.h"
#include "testing/controller/test_config.h"
#include "testing/controller/controller_fakes.h"
#include "testing/ed25519_signer.h"
#include "testing/http/test_server.h"
#include "testing/matchers.h"
#include "testing/release/release_builder.h"
#include "testing/temp_dir.h"
#include "updates/client/hooks_internal.h"

namespace app {
namespace {

namespace client = updates::client;
using testing::HasSubstr;
using testing_support::IsOk;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;
using testing_support::TestServer;
using testing_support::WriteFileOrDie;
using TA = ControllerTestAccess;
using namespace std::chrono_literals;

// Deterministic bytes: a different pattern per seed, so files differ chunk by chunk.
inline std::string Bytes(size_t n, uint32_t seed) { return testing_support::PatternBytes(n, seed); }

class ControllerE2ETest : public testing::Test {
 protected:
  ControllerE2ETest() { server_.ServeFolder(root_.path()); }
  ~ControllerE2ETest() override {
    if (c_) c_->Stop();
    server_.Stop();  // ends stalls, so the tasks end
    c_.reset();
    tasks_.reset();
  }

  testing_support::Release Publish(const std::string& version, uint64_t seq, uint32_t seed) {
    WriteFileOrDie(src_.Join("bin32/quelmark.exe"), Bytes(1 << 20, seed));  // about 8 chunks
    WriteFileOrDie(src_.Join("game_pak"), "pak " + version);
    base::Result<testing_support::Release> r = testing_support::BuildRelease(
        {.source = src_.path(), .out = root_.Join("client"), .version = version, .sequence = seq});
    EXPECT_THAT(r, IsOk());
    return r ? *r : testing_support::Release{};
  }
  std::string BlobPath(const std::string& hash) const { return "/client/blobs/" + hash.substr(0, 2) + "/" + hash; }
  // Every blob of r answers after a pause in its body (stall: that long; kForever: until
  // the server stops or the blob is served again).
  void SlowBlobs(const testing_support::Release& r, testing_support::Millis stall) {
    for (const std::string& h : r.blobs)
      server_.Serve(BlobPath(h), {.body = ReadFileOrDie(testing_support::BlobFile(root_.Join("client"), h)),
                                  .stall_after = 100,
                                  .stall = stall});
  }

  Controller& Make() {
    client::Options engine;
    engine.HTTPClient = testing_support::TestClient(2s, 5s);
    engine.IdleTimeout = 10s;
    engine.Workers = 1;
    Config cfg = testing_support::TestConfig();
    cfg.UpdateURL = server_.URL("/");
    cfg.PublicKey = base::Base64Encode(testing_support::TestKey().public_key);
    Updates up = newUpdates(cfg, "1.1.2", engine);
    Options o;
    o.Config = cfg;
    o.Updater = up.updater;
    o.SelfUpdater = up.self;
    o.SettingsPath = dir_.Join("app/launcher.json");
    o.ExeDir = dir_.Join("launcher");
    o.Version = "1.1.2";
    o.DefaultLang = Lang::en;
    o.Tasks = tasks_;
    c_ = NewController(env_, o);
    return *c_;
  }
  bool WaitFor(const std::function<bool()>& done) { return env_.WaitFor(done, 60s); }

  TempDir root_, src_, dir_;
  TestServer server_;
  std::string game_ = dir_.Join("game");
  testing_support::FakeEnv env_;
  std::shared_ptr<testing_support::ThreadTasks> tasks_ = std::make_shared<testing_support::ThreadTasks>();
  std::unique_ptr<Controller> c_;
};

TEST_F(ControllerE2ETest, FromNoClientToReadyThenAnUpdateThenACancelAndAResume) {
  Publish("1.0", 1, 1);
  Controller& c = Make();
  c.Start();
  EXPECT_EQ(c.Phase, PhaseNoClient);

  // The player picks an empty folder: a first install, which asks first.
  TA::SetClientRoot(c, game_);
  c.CheckNow();
  ASSERT_TRUE(WaitFor([&] { return !Busy(c.Phase); }));
  ASSERT_EQ(c.StageKey, "stage.confirm_update") << (c.Banner ? c.Banner->Key : "");
  EXPECT_EQ(c.Banner->Key, "confirm.first");
  c.ConfirmUpdate();
  ASSERT_TRUE(WaitFor([&] { return !Busy(c.Phase); }));
  ASSERT_EQ(c.StageKey, "stage.ready") << (c.Banner ? c.Banner->Key + " " + c.Banner->Args[0].text() : "");
  EXPECT_EQ(c.Status.Local, "1.0");
  EXPECT_EQ(c.ClientCheck().OK(), true);
  EXPECT_EQ(ReadFileOrDie(game_ + "/game_pak"), "pak 1.0");

  // An update that passes the gate is applied at once, with sizes, speed and time left.
  testing_support::Release v2 = Publish("2.0", 2, 2);
  SlowBlobs(v2, testing_support::Millis(300));
  std::vector<std::string> details;
  c.CheckNow();
  ASSERT_TRUE(WaitFor([&] {
    if (c.Phase == PhaseUpdating && c.Prog.Phase == ProgressPhase::kDownload) details.push_back(c.DetailText());
    return c.Phase == PhaseReady || c.Phase == PhaseNeedUpdate;
  }));
  ASSERT_EQ(c.StageKey, "stage.ready") << (c.Banner ? c.Banner->Key : "");
  EXPECT_EQ(c.Status.Local, "2.0");
  EXPECT_EQ(ReadFileOrDie(game_ + "/game_pak"), "pak 2.0");
  EXPECT_THAT(details, testing::Contains(testing::AllOf(HasSubstr(" of "), HasSubstr("/s"), HasSubstr(" left"))));
  EXPECT_EQ(env_.notices.back().second, "Update installed — ready to play");

  // A download cut by the player waits for the button, which checks again and resumes.
  testing_support::Release v3 = Publish("3.0", 3, 3);
  SlowBlobs(v3, testing_support::kForever);
  c.CheckNow();
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& h : v3.blobs)
      if (server_.Requests(BlobPath(h)) > 0) return c.Phase == PhaseUpdating;
    return false;
  }));
  c.MainAction();  // cancel
  ASSERT_TRUE(WaitFor([&] { return c.Phase != PhaseUpdating; }));
  EXPECT_EQ(c.Phase, PhaseNeedUpdate);
  EXPECT_EQ(c.StageKey, "stage.canceled");
  EXPECT_EQ(c.ButtonKey(), "btn.update");
  EXPECT_EQ(ReadFileOrDie(game_ + "/game_pak"), "pak 2.0") << "the folder keeps the old release";

  SlowBlobs(v3, testing_support::Millis(0));
  c.MainAction();
  ASSERT_TRUE(WaitFor([&] { return !Busy(c.Phase); }));
  EXPECT_EQ(c.StageKey, "stage.ready") << (c.Banner ? c.Banner->Key : "");
  EXPECT_EQ(c.Status.Local, "3.0");
  EXPECT_EQ(ReadFileOrDie(game_ + "/bin32/quelmark.exe"), Bytes(1 << 20, 3));
}

}  // namespace
}  // namespace app
