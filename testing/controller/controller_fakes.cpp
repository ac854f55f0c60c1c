/*
 * Queues and scripts that let a test decide when the controller's work runs and what it gets back.
 * Tasks given to ManualTasks and closures posted to FakeEnv wait in mutex-guarded queues; each
 * entry is taken out under the lock and run after it is released, so running code can queue more.
 * The scripted updater, plan and self-updater replay answers set beforehand and keep a record of
 * calls. The two builders at the end and the reversible sealing supply ready-made data.
 */
#include "testing/controller/controller_fakes.h"

#include "launcher/app/core/controller_test_access.h"

#include <fmt/format.h>

#include <algorithm>

namespace testing_support {

void FakeEnv::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
  }
  // Notified after the lock is released, so a woken WaitFor does not block at once on mu_.
  cv_.notify_all();
}

int FakeEnv::Drain() {
  int n = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) return n;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs unlocked: a closure that calls Post would otherwise deadlock, since mu_ is not
    // recursive.
    fn();
    ++n;
  }
}

size_t FakeEnv::Queued() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

// Closures still queued survive this, and the next Drain may record into the cleared fields.
void FakeEnv::ResetRecords() {
  changed = progressChanged = quits = restarts = 0;
  gameRunning = false;
  documentsDir.clear();
  launchError = restartError = base::Error();
  pickedFolder.reset();
  launched.clear();
  startedModes.clear();
  notices.clear();
  openedURLs.clear();
}

bool FakeEnv::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Drain();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Also wakes now and then: done() may watch more than the queue.
    std::unique_lock lock(mu_);
    // The wait ends at a post, after 10 ms or at the deadline, whichever is first: with 4 ms left
    // it lasts 4 ms. The loop then drains and tests done() once more before giving up, so even a
    // zero timeout gets one try.
    cv_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)),
                   [&] { return !queue_.empty(); });
  }
}

void ManualTasks::Run(std::function<void()> task) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(task));
}

bool ManualTasks::RunNext() {
  std::function<void()> task;
  {
    std::lock_guard lock(mu_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
  return true;
}

// Does not return while each task keeps starting another.
int ManualTasks::RunAll() {
  int n = 0;
  while (RunNext()) ++n;
  return n;
}

size_t ManualTasks::Waiting() const {
  std::lock_guard lock(mu_);
  return tasks_.size();
}

ThreadTasks::~ThreadTasks() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    // No Run may follow this swap: a thread added later would not be joined, and destroying a
    // joinable std::thread terminates the process.
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
}

void ThreadTasks::Run(std::function<void()> task) {
  std::lock_guard lock(mu_);
  threads_.emplace_back(std::move(task));
}

base::Error ScriptedPlan::Apply(const base::Context& ctx, const app::ProgressFunc& progress) {
  // Counted on entry, so an apply that blocks or fails counts too.
  ++applies;
  for (const app::Progress& p : reports)
    if (progress) progress(p);
  if (onApply) BASE_TRY(onApply(ctx));
  return applyError;
}

base::Result<std::shared_ptr<app::Plan>> ScriptedUpdater::Check(const base::Context&, const std::string& folder,
                                                               bool full, const app::ProgressFunc& progress) {
  calls.push_back({folder, full, static_cast<bool>(progress)});
  if (progress)
    for (const app::Progress& p : checkReports) progress(p);
  if (!answers.empty()) {
    // Kept in last, so that with A and B queued, three checks get A, B, B. The error below needs a
    // script that has never had an answer.
    last = std::move(answers.front());
    answers.pop_front();
  }
  if (!last) return base::NewError("scripted updater: no answer queued");
  return *last;
}

base::Result<bool> ScriptedSelfUpdater::Update(const base::Context& ctx) {
  ++entered;
  // Tested before the answers, which stay queued while block is set.
  if (block) {
    // Far beyond any limit: only the context ends this wait.
    base::Error err = ctx.Wait(std::chrono::hours(24 * 365), block);
    // Even a wait that ends without an error is reported as a failure, never as an installed
    // update.
    return std::unexpected(err ? err : base::NewError("scripted self-updater: the wait ended by itself"));
  }
  if (answers.empty()) return false;
  base::Result<bool> r = std::move(answers.front());
  answers.pop_front();
  return r;
}

base::Error ScriptedSelfUpdater::Restart(const std::vector<std::string>& args) {
  restarts.push_back(args);
  return restartError;
}

void SetReadyHome(app::Controller& c) {
  using TA = app::ControllerTestAccess;
  auto info = std::make_shared<app::LauncherInfo>();
  info->Links.Discord = "https://discord.gg/quelmark";
  info->Links.Telegram = "https://t.me/quelmark";
  for (int i = 1; i <= 4; ++i) {
    info->News.push_back(app::NewsItem{.ID = i,
                                       .Title = "Patch notes " + std::to_string(i),
                                       .Summary = "New harbour quests, a rebalanced fleet and fixes to the trade routes.",
                                       .Date = "2024-03-0" + std::to_string(i) + "T10:00:00Z"});
  }
  TA::SetInfo(c, std::move(info));
  TA::SetStatus(c, app::UpdateStatus{.Local = "1.4.2", .Remote = "1.4.2", .UpToDate = true});
  TA::SetClientRoot(c, "C:\\Games\\Quelmark");
  TA::SetPhase(c, app::PhaseReady);
}

std::shared_ptr<ScriptedPlan> MakePlan(std::string version, int files, int releaseFiles, int64_t installBytes,
                                       int64_t releaseBytes) {
  auto p = std::make_shared<ScriptedPlan>();
  p->version = std::move(version);
  p->info.Files = files;
  p->info.InstallBytes = installBytes;
  p->info.ReleaseBytes = releaseBytes;
  p->bytes = installBytes;
  // Names run from data/file0000.pak. The list's length is independent of files; with files 0 the
  // plan is UpToDate() as long as Deletes is 0.
  for (int i = 0; i < releaseFiles; ++i) p->info.ReleaseFiles.push_back(fmt::format("data/file{:04d}.pak", i));
  return p;
}

base::Result<base::Bytes> FakeProtector::Protect(std::span<const uint8_t> data) {
  if (fail.failed()) return fail;
  base::Bytes out = {'S', '1'};
  // Bytes 1, 2, 3 become S, 1, 3, 2, 1, the first two being the marker's characters.
  out.insert(out.end(), data.rbegin(), data.rend());
  return out;
}

base::Result<base::Bytes> FakeProtector::Unprotect(std::span<const uint8_t> data) {
  if (data.size() < 2 || data[0] != 'S' || data[1] != '1') return base::NewError("not sealed by us");
  // Stopping two short of rend() leaves the marker out; a bare marker unseals to empty data.
  return base::Bytes(data.rbegin(), data.rend() - 2);
}

}  // namespace testing_support
