// Fakes for driving the Controller without a window, deterministically.
//
//   testing_support::FakeEnv env;
//   auto tasks = std::make_shared<testing_support::ManualTasks>();
//   testing_support::FakeClock clock;
//   app::Options o; o.Tasks = tasks; o.Timers = &clock; o.Updater = updater;
//   auto c = app::NewController(env, o);
//   c->Start();
//   tasks->RunAll();    // the check task runs here and posts its result
//   env.Drain();        // the posted closures run here, as the message loop would
//
// FakeEnv records what the controller asked of the window. Post is safe from any thread;
// everything else is called on the test's thread. ManualTasks runs tasks only when told;
// ThreadTasks runs each on a thread of its own and joins them all when destroyed (for the
// end-to-end and real-thread tests, which wait with FakeEnv::WaitFor).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/app/core/controller.h"
#include "launcher/app/core/protect.h"

namespace testing_support {

class FakeEnv : public app::Env {
 public:
  void Changed() override { ++changed; }
  void ProgressChanged() override { ++progressChanged; }
  void Post(std::function<void()> fn) override;
  void Quit() override { ++quits; }
  bool GameRunning() override { return gameRunning; }
  std::string DocumentsDir() override { return documentsDir; }
  base::Error LaunchGame(const app::GameSpec& game) override {
    launched.push_back(game);
    return launchError;
  }
  void GameStarted(std::string_view mode) override { startedModes.emplace_back(mode); }
  void Notify(const std::string& title, const std::string& text) override { notices.emplace_back(title, text); }
  void OpenURL(const std::string& url) override { openedURLs.push_back(url); }
  std::optional<std::string> PickFolder(const std::string&) override { return pickedFolder; }
  base::Error RestartLauncher() override {
    ++restarts;
    return restartError;
  }

  // Runs the queued closures in order, also those they post, until the queue is empty.
  // Returns how many ran.
  int Drain();
  // Closures waiting in the queue.
  size_t Queued() const;
  // Forgets what was recorded and the answers (not the queue).
  void ResetRecords();
  // Drains as closures arrive until done() holds (tested after each drain and at least
  // every 10 ms); false when timeout passed first.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // What the controller did, and what the fake answers.
  int changed = 0;
  int progressChanged = 0;
  int quits = 0;
  int restarts = 0;
  bool gameRunning = false;
  std::string documentsDir;
  base::Error launchError;
  base::Error restartError;
  std::optional<std::string> pickedFolder;
  std::vector<app::GameSpec> launched;
  std::vector<std::string> startedModes;
  std::vector<std::pair<std::string, std::string>> notices;
  std::vector<std::string> openedURLs;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

// Tasks run on the test's thread, when the test says so.
class ManualTasks : public app::TaskRunner {
 public:
  void Run(std::function<void()> task) override;
  // Runs the oldest waiting task; false when none waits.
  bool RunNext();
  // Runs tasks until none waits (also those started meanwhile); returns how many ran.
  int RunAll();
  size_t Waiting() const;

 private:
  mutable std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
};

// Each task on a real thread; the destructor joins them (cancel their work first).
class ThreadTasks : public app::TaskRunner {
 public:
  ~ThreadTasks() override;
  void Run(std::function<void()> task) override;

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

// A plan whose answers and apply the test scripts. Apply reports the script's progress,
// then returns applyError.
class ScriptedPlan : public app::Plan {
 public:
  base::Error Apply(const base::Context& ctx, const app::ProgressFunc& progress) override;
  int64_t Bytes() const override { return bytes; }
  app::PlanInfo Info() const override { return info; }
  bool UpToDate() const override { return info.Files == 0 && info.Deletes == 0; }
  std::string Version() const override { return version; }

  std::string version = "2.0";
  int64_t bytes = 0;
  app::PlanInfo info;
  std::vector<app::Progress> reports;  // sent in order by Apply
  base::Error applyError;
  // Called by Apply after the reports, before it returns (for example to block).
  std::function<base::Error(const base::Context&)> onApply;
  int applies = 0;  // how often Apply ran
};

// An updater whose check results the test queues, used in order; the last one repeats. Records each call.
class ScriptedUpdater : public app::Updater {
 public:
  struct Call {
    std::string folder;
    bool full = false;
    bool withProgress = false;
  };
  base::Result<std::shared_ptr<app::Plan>> Check(const base::Context& ctx, const std::string& folder, bool full,
                                                 const app::ProgressFunc& progress) override;
  void SetBase(const std::string& base, const std::string& channel) override { bases.push_back(base + channel); }

  // Queues the answer of a later check: a plan, or an error.
  void Then(std::shared_ptr<app::Plan> plan) { answers.push_back(std::move(plan)); }
  void Then(base::Error err) { answers.push_back(std::move(err)); }

  std::deque<base::Result<std::shared_ptr<app::Plan>>> answers;
  std::optional<base::Result<std::shared_ptr<app::Plan>>> last;  // repeats once answers ran out
  std::vector<Call> calls;
  std::vector<std::string> bases;
  // Reports sent by a check with a progress receiver.
  std::vector<app::Progress> checkReports;
};

// ---- The launcher's own update -------------------------------------------------------

// A self-updater whose update results the test queues, used in order (none left: nothing
// newer). Update may block on its context instead (block), for the time limit; entered
// counts the calls as they start, from any thread. Records the restarts it was asked for.
class ScriptedSelfUpdater : public app::SelfUpdater {
 public:
  base::Result<bool> Update(const base::Context& ctx) override;
  base::Error Restart(const std::vector<std::string>& args) override;
  void Cleanup() override { ++cleanups; }
  void SetBase(const std::string& base, const std::string& channel) override { bases.push_back(base + channel); }

  void Then(bool installed) { answers.push_back(installed); }
  void Then(base::Error err) { answers.push_back(std::unexpected(std::move(err))); }

  std::deque<base::Result<bool>> answers;
  // When set, Update waits until its context ends and returns the context's error;
  // timers measure the wait (the controller's fake clock).
  base::Timers* block = nullptr;
  std::atomic<int> entered{0};
  std::vector<std::vector<std::string>> restarts;
  base::Error restartError;
  int cleanups = 0;
  std::vector<std::string> bases;
};

// A plan of this many changed files out of a release of releaseFiles ordinary paths.
std::shared_ptr<ScriptedPlan> MakePlan(std::string version, int files, int releaseFiles, int64_t installBytes = 0,
                                       int64_t releaseBytes = 0);

// The home page of a ready, up-to-date client (1.4.2 in "C:\\Games\\Quelmark") with four news
// items and two social links: what the picture tests and the window benchmark show.
void SetReadyHome(app::Controller& c);

// Play, the game start and the sign-in.

// Keeps every crash report handed over, in order.
class RecordingCrashSender : public app::CrashSender {
 public:
  void Send(const app::CrashReport& report) override { sent.push_back(report); }
  std::vector<app::CrashReport> sent;
};

// Seals by reversing the bytes behind a marker; unseals only what carries the marker.
// Protect fails with fail when that is set.
class FakeProtector : public app::Protector {
 public:
  base::Result<base::Bytes> Protect(std::span<const uint8_t> data) override;
  base::Result<base::Bytes> Unprotect(std::span<const uint8_t> data) override;
  base::Error fail;
};

}  // namespace testing_support
