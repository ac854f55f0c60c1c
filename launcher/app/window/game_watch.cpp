// What follows a game start (window.h): the ticket watch, the game monitor, the player's
// after-start choice and whether a game runs.
#include <algorithm>
#include <atomic>
#include <exception>

#include "base/background.h"
#include "base/log.h"
#include "base/path.h"
#include "launcher/app/core/crash_report.h"
#include "launcher/app/win32/process.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/window.h"

namespace app {

namespace filepath = base::filepath;

// One followed run. The watch waits only on handles it owns: its duplicate of the ticket's
// event (the main thread may close the ticket's own handles at any time) and the release
// signal, so that a release wakes it at once.
struct window::runWatch {
  std::weak_ptr<gameRun> run;  // the run followed (its watch and monitor keep it alive)
  HANDLE event = nullptr;     // the watch's duplicate of the ticket's event; closed by the watch
  HANDLE released = nullptr;  // set by releaseTicket
  HANDLE idle = nullptr;      // set once the watch no longer holds its duplicate
  std::atomic<bool> ended{false};  // the monitor saw the game end; its report is on its way
  bool watchEnded = false;    // main thread: the watch's report was handled
  bool gameReported = false;  // main thread: the monitor's report was handled, or none will come
  bool exitAfterReport = false;  // main thread: "close" waits for the monitor's report

  ~runWatch() {
    if (event) ::CloseHandle(event);
    if (released) ::CloseHandle(released);
    if (idle) ::CloseHandle(idle);
  }
};

namespace {

// How long a release waits for the watch to let go of its duplicate of the event; the watch
// wakes at once, so this only bounds a stuck one.
constexpr DWORD kReleaseWaitMs = 5000;

HANDLE duplicate(HANDLE h) {
  HANDLE out = nullptr;
  if (!h || !::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &out, 0, FALSE,
                               DUPLICATE_SAME_ACCESS))
    return nullptr;
  return out;
}

}  // namespace

base::Error window::LaunchGame(const GameSpec& game) {
  if (const std::shared_ptr<gameRun>& previous = host_.game()) {
    // "close" was chosen for the previous run: a newer start takes it back, so the end of
    // that run's watch leaves the launcher running whatever this run's choice is.
    if (exitAfterGame_ == previous.get()) exitAfterGame_ = nullptr;
  }
  // Every earlier run's watch lets go of its duplicate of the event before the new ticket
  // takes the names: the previous run's, and that of a run whose game has ended but whose
  // watch has not woken since (it looks at the game's end once a wait), which would
  // otherwise keep the names until then.
  for (const auto& [key, w] : watches_) {
    if (std::shared_ptr<gameRun> run = w->run.lock(); run && !w->watchEnded && run->ticket) releaseTicket(*run);
  }
  return host_.LaunchGame(game);
}

void window::GameLaunched(const std::shared_ptr<gameRun>& run) {
  auto w = std::make_shared<runWatch>();
  w->run = run;
  if (run->ticket) w->event = duplicate(run->ticket->Event);
  w->released = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  w->idle = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  watches_[run.get()] = w;
  if (!run->proc) {
    // Nothing to wait on: the run counts as ended at once, so its watch stops after its
    // first wait, and no monitor will report its end.
    w->gameReported = true;
    run->raiseDone();
  }
  watchTicket(run);
  if (run->proc) monitorGame(run);
}

void window::releaseTicket(gameRun& run) {
  if (auto it = watches_.find(&run); it != watches_.end()) {
    ::SetEvent(it->second->released);
    ::WaitForSingleObject(it->second->idle, kReleaseWaitMs);
  }
  run.close();
}

void window::watchTicket(const std::shared_ptr<gameRun>& run) {
  std::shared_ptr<runWatch> w = watches_[run.get()];
  base::StartBackground("ticket watch", [run, w, queue = queue_, self = this, waits = ticketWaits,
                                         waitMs = ticketWaitMs] {
    bool signalled = false;
    if (w->event) {
      for (int i = 0; i < waits; ++i) {
        HANDLE handles[2] = {w->event, w->released};
        const DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, waitMs);
        if (r == WAIT_OBJECT_0) {
          signalled = true;
          break;
        }
        if (r != WAIT_TIMEOUT) break;  // released, or the wait failed
        if (run->done.Done()) break;   // the game has ended
      }
      ::CloseHandle(w->event);
      w->event = nullptr;
    }
    ::SetEvent(w->idle);
    // The queue runs closures only while the window exists.
    queue->Post([self, run, signalled] { self->ticketWatchEnded(run, signalled); });
  });
}

void window::ticketWatchEnded(const std::shared_ptr<gameRun>& run, bool signalled) {
  base::Log().Logf("game (pid {}): ticket event signalled {}; releasing the launcher's ticket handles", run->pid,
                   signalled);
  releaseTicket(*run);
  std::shared_ptr<runWatch> w = watches_[run.get()];
  w->watchEnded = true;
  if (exitAfterGame_ == run.get()) {
    exitAfterGame_ = nullptr;
    // When the game has already ended, its report (and crash report) goes first.
    if (w->ended && !w->gameReported) {
      w->exitAfterReport = true;
    } else {
      exitNow("game started, close-after-start is on (ticket handed over)");
      return;
    }
  }
  if (w->gameReported) watches_.erase(run.get());
}

void window::monitorGame(const std::shared_ptr<gameRun>& run) {
  std::shared_ptr<runWatch> w = watches_[run.get()];
  base::StartBackground("game monitor", [run, w, queue = queue_, self = this, cfg = cfgPath_] {
    std::optional<uint32_t> code;
    std::vector<CrashLog> logs;
    base::Duration ran{};
    try {
      base::Result<uint32_t> waited = run->proc->Wait();
      run->proc->Close();
      if (waited) {
        code = *waited;
        w->ended = true;  // before done: the watch's end then waits for this report
        run->raiseDone();
      } else {
        base::Log().Logf("game (pid {}): wait failed: {}", run->pid, waited.error().text());
        // Nothing left to wait on: done at once, as for a run without a process, so the
        // ticket goes and "close" ends the launcher after the watch's first wait. The game's
        // end is still told to the controller (code 0, no logs) when the process list no
        // longer shows it, so that its game-running mark is cleared.
        run->raiseDone();
        base::IgnoreError(watchGamePid(run->pid, run->exeName, base::Context::Background()));
        code = 0;
        w->ended = true;
      }
      ran = std::chrono::steady_clock::now() - run->started;
      std::string cfgFile;
      {
        std::lock_guard lock(cfg->mu);
        cfgFile = cfg->path;
      }
      if (*code != 0 && !cfgFile.empty()) {
        const std::string login = run->secrets.size() > 0 ? run->secrets[0] : std::string();
        const std::string password = run->secrets.size() > 1 ? run->secrets[1] : std::string();
        logs = CollectGameLogs(filepath::Dir(cfgFile), run->start, CrashSecrets(login, password));
      }
    } catch (const std::exception& e) {
      base::Log().Logf("PANIC in game monitor: {}", e.what());
      run->raiseDone();
      return;
    }
    queue->Post([self, run, code, ran, logs = std::move(logs)]() mutable {
      self->gameEnded(run, code, ran, std::move(logs));
    });
  });
}

void window::gameEnded(const std::shared_ptr<gameRun>& run, std::optional<uint32_t> code, base::Duration ran,
                       std::vector<CrashLog> logs) {
  host_.endGame(run.get());
  std::shared_ptr<runWatch> w = watches_[run.get()];
  w->gameReported = true;
  if (destroyed) return;
  if (code && ctl) ctl->GameExited(*code, ran, std::move(logs));
  Changed();
  if (w->exitAfterReport) {
    exitNow("game started, close-after-start is on (ticket handed over)");
    return;
  }
  if (w->watchEnded) watches_.erase(run.get());
}

void window::GameStarted(std::string_view mode) {
  if (ctl) {
    std::string path = ctl->SystemCfgPath();
    if (!path.empty()) {
      std::lock_guard lock(cfgPath_->mu);
      cfgPath_->path = std::move(path);
    }
  }
  const std::shared_ptr<gameRun>& run = host_.game();
  if (mode == "tray") {
    if (trayArea.trayOK) {
      hideToTray();
    } else if (hwnd) {
      win32::ShowWindow(hwnd, SW_MINIMIZE);  // no tray icon would bring a hidden window back
    }
  } else if (mode == "close") {
    if (run && run->ticket) {
      exitAfterGame_ = run.get();
      if (hwnd) win32::ShowWindow(hwnd, SW_HIDE);
    } else {
      exitNow("game started, close-after-start is on");
    }
  }
}

bool window::GameRunning() {
  if (SelfTest() || !ctl) return false;
  std::string exe = ctl->Config().GameExe;
  std::replace(exe.begin(), exe.end(), '/', '\\');
  return !win32::FindProcesses(filepath::Base(exe, filepath::Rules::kWindows)).empty();
}

std::string window::ctlSystemCfgDir() const {
  std::lock_guard lock(cfgPath_->mu);
  return cfgPath_->path.empty() ? std::string() : filepath::Dir(cfgPath_->path);
}

}  // namespace app
