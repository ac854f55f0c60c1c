// The controller with real threads: the progress slot shared by update tasks and the main
// thread, and replies of tasks that outlive the controller. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "launcher/app/core/controller.h"
#include "launcher/app/core/controller_test_access.h"
#include "testing/controller/test_config.h"
#include "testing/controller/controller_fakes.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using TA = ControllerTestAccess;
using namespace std::chrono_literals;

// An env that remembers the longest its queue ever was.
class CountingEnv : public testing_support::FakeEnv {
 public:
  void Post(std::function<void()> fn) override {
    FakeEnv::Post(std::move(fn));
    size_t q = Queued();
    size_t m = maxQueued.load();
    while (q > m && !maxQueued.compare_exchange_weak(m, q)) {
    }
  }
  std::atomic<size_t> maxQueued{0};
};

TEST(ControllerThreadsTest, ProgressFromManyThreadsKeepsOneClosureQueuedAndTheNewestReport) {
  CountingEnv env;
  Options o;
  o.Config = testing_support::TestConfig();
  o.Tasks = std::make_shared<testing_support::ManualTasks>();
  auto c = NewController(env, o);
  TA::SetPhase(*c, PhaseUpdating);
  const uint64_t n = TA::OpSeq(*c);
  ProgressFunc report = TA::ProgressReceiver(*c, n);

  constexpr int kThreads = 4, kReports = 5000;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 1; i <= kReports; ++i) report({.Phase = ProgressPhase::kDownload, .Done = i, .Total = kReports, .File = std::to_string(t)});
      --running;
    });
  }
  // The main thread applies reports while they arrive, as the message loop would.
  while (running > 0) {
    env.Drain();
    EXPECT_LE(c->Prog.Done, kReports);
  }
  for (std::thread& t : threads) t.join();
  env.Drain();
  EXPECT_LE(env.maxQueued.load(), 1u);
  EXPECT_EQ(c->Prog.Done, kReports) << "the newest report wins";
  EXPECT_EQ(c->Prog.Phase, ProgressPhase::kDownload);
}

// An updater whose check blocks until its operation is cancelled.
class BlockingUpdater : public Updater {
 public:
  base::Result<std::shared_ptr<Plan>> Check(const base::Context& ctx, const std::string&, bool,
                                            const ProgressFunc&) override {
    started = true;
    base::IgnoreError(ctx.Wait(std::chrono::hours(1)));  // ends only by the cancel, which ctx.Err() reports
    return ctx.Err();
  }
  std::atomic<bool> started{false};
};

TEST(ControllerThreadsTest, ReplyOfATaskThatOutlivesTheControllerIsDropped) {
  testing_support::TempDir dir;
  testing_support::WriteFileOrDie(dir.Join("bin32/quelmark.exe"), "exe");
  testing_support::WriteFileOrDie(dir.Join("game_pak"), "pak");
  testing_support::FakeEnv env;
  auto tasks = std::make_shared<testing_support::ThreadTasks>();
  auto updater = std::make_shared<BlockingUpdater>();
  {
    Options o;
    o.Config = testing_support::TestConfig();
    o.Tasks = tasks;
    o.Updater = updater;
    o.ExeDir = dir.path();
    auto c = NewController(env, o);
    c->Start();
    ASSERT_EQ(c->Phase, PhaseChecking);
    while (!updater->started) std::this_thread::sleep_for(1ms);
    // The status probe and the feed load answer while the controller lives; only the
    // check outlives it.
    ASSERT_TRUE(env.WaitFor([&] { return c->ServerOnline != -1 && !c->InfoLoading; }));
  }  // the controller goes; its check is cancelled and reports into nothing
  tasks.reset();  // joins the task
  EXPECT_EQ(env.Queued(), 0u);
}

}  // namespace
}  // namespace app
