// The launcher's main window: its run function, and the window object that carries the
// Controller's Env.
//
//   int status = app::startProcess(args, app::launcherExe(), app::Run);
//
// Run owns the process's first thread from the start of the window to its end: it keeps the
// launcher to one running instance, opens the log, starts GDI+, makes the Controller with the
// window as its Env, creates and shows the window and runs the message loop until the
// window is destroyed.
//
// Threads. The window object, its Controller and everything they paint belong to the thread
// that runs Run (the window's thread). The one exception is Post of Env: any task may call
// it, at any time, through the closure queue the window shares with the tasks; after the
// window is gone a Post drops its closure.
//
// Frame clock. While anything moves, a task of the window asks for a frame 30 times a
// second (WM_APP+5); a frame that finds nothing moving stops it, so an idle window gets no
// messages at all. Every source of movement calls ensureTimer.
//
// No exception leaves the window procedure: its entry point catches everything. In the
// self-test it logs the failure and the message returns 0; otherwise it writes the report,
// with the return addresses, to "crash.log" and ends the process.
#pragma once

#include <windows.h>

#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/core/flags.h"
#include "launcher/app/game/host.h"
#include "launcher/app/window/closure_queue.h"
#include "launcher/app/window/frame_clock.h"
#include "launcher/app/window/placement.h"
#include "launcher/app/window/tray_rules.h"
#include "launcher/app/win32/tray.h"

namespace app {

// Runs the launcher window to its end. No error after a normal exit, also when another
// instance was found and brought forward; else the error of GDI+ start-up or of the
// window's creation (the entry point then ends with status 1).
base::Error Run(RunOptions opts);

// The private messages of the main window.
inline constexpr UINT kMsgDrain = WM_APP + 1;  // run the queued closures
inline constexpr UINT kMsgFrame = WM_APP + 5;  // one frame of the frame clock
inline constexpr UINT kMsgTray = WM_APP + 6;   // the tray icon's events
// The quit time-out: a close whose cancelled operation never reports back ends here.
inline constexpr UINT_PTR kTimerQuit = 2;
inline constexpr UINT kQuitTimeoutMs = 6000;

class window final : public Env, private hostWindow {
 public:
  // Becomes the current window, the one the window procedure's entry point hands messages
  // to (until it is destroyed). opt.Config.WindowClass names the window class.
  window(RunOptions opt, std::string appDir, HINSTANCE inst);
  ~window() override;
  window(const window&) = delete;
  window& operator=(const window&) = delete;

  // Registers the window class and creates the window, not shown yet: "RegisterClassEx
  // failed" or "CreateWindowEx failed". Closures posted before this are run soon after.
  base::Error create();

  // The message handler of the window, on the window's thread.
  LRESULT wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  // Frame clock. ensureTimer starts the clock task unless the window does not exist yet, is
  // destroyed, or a clock already runs; stopClock ends it (a frame already on its way is
  // still handled). onFrame is one frame (WM_APP+5).
  void ensureTimer();
  void stopClock();
  bool clockRunning() const { return static_cast<bool>(clockStop_); }
  void onFrame();
  // The background drifts: the setting is on, neither the system's animation setting nor
  // the self-test holds it still, and the window is shown and not minimised.
  bool bgAnimating() const;
  // The self-test sets the background's animation time and repaints.
  void setAnimTime(double t);
  // The background setting or the system's animation setting changed.
  void bgSettingChanged();
  // The rendering statistics as one log line; reset starts a new period.
  std::string statsLine(bool reset);

  // Scale. rescaleForMonitor fits the scale to the monitor the window is on and resizes the
  // window, keeping its position; applyScale remakes what depends on the scale (after every
  // change of scale). The rule is the "dpi-scale" flag, else the DPI.
  void rescaleForMonitor();
  void applyScale();
  scaleRule scaling() const;

  // Tray. addTray adds the icon (at start, and again after "TaskbarCreated");
  // updateTrayTip follows the controller's state. hideToTray saves the position and hides
  // the window (the first time with the hint balloon); showFromTray brings it back, and
  // shownAgain ends the hidden state once it is visible. exitNow ends the launcher even
  // where a close would hide it; exitFromTray asks first while an update or repair runs.
  void addTray();
  void updateTrayTip();
  void hideToTray();
  void showFromTray();
  void shownAgain();
  void onTrayMessage(WPARAM wp, LPARAM lp);
  void trayCommand(UINT id);
  void exitFromTray();
  void exitNow(std::string_view reason);
  // The settings page's start-with-Windows switch; a failed write leaves the setting off.
  void setAutostart(bool on);
  // At start: the setting follows the Run value, which is repaired when it points elsewhere.
  void syncAutostart();
  // Test seams: the Run value, the Yes/No question of exitFromTray and the clock of the
  // notices' repeat filter.
  void SetRunEntryForTesting(std::unique_ptr<runEntry> entry) { runEntry_ = std::move(entry); }
  void SetAskForTesting(std::function<bool(std::string_view title, std::string_view text)> ask) {
    ask_ = std::move(ask);
  }
  void SetNoticeClockForTesting(const base::Clock& clock) { notices_ = noticeFilter(clock); }

  // Env.
  void Changed() override;
  void ProgressChanged() override;
  void Post(std::function<void()> fn) override;
  void Quit() override;
  bool GameRunning() override;
  std::string DocumentsDir() override;
  base::Error LaunchGame(const GameSpec& game) override;
  void GameStarted(std::string_view mode) override;
  void Notify(const std::string& title, const std::string& text) override;
  void OpenURL(const std::string& url) override;
  std::optional<std::string> PickFolder(const std::string& start) override;
  base::Error RestartLauncher() override;

  // The host services (display information, the game's DPI flag, links, folders,
  // restart), which the Env operations above forward to.
  hostServices& host() { return host_; }

  // Handles and options.
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  RunOptions opt;
  std::string appDir;
  // Scale and size: design units to pixels, client size in pixels.
  UINT dpi = 96;
  double scale = 1;
  int cw = 0;
  int ch = 0;
  bool minimized = false;
  // Shutdown.
  std::string closeReason;  // why the window closes; read and cleared by WM_CLOSE
  bool reallyExit = false;  // the close ends the launcher even where it would hide
  bool destroyed = false;   // WM_DESTROY came: repaint requests are ignored
  // Frame clock and statistics.
  frameClock clock;
  frameStats stats;
  warpStats warp;          // kept by the background worker
  int warpWorkers = 1;     // bands of a background job: half the processors, 1 to 4
  bool reduceMotion = false;  // the system's client-area animations are off
  bool animFrozen = false;    // the self-test holds the animation still
  // The font of the edit boxes at the current scale.
  HFONT editFont = nullptr;

  // Tray state.
  win32::TrayIcon tray;
  bool trayOK = false;         // the icon was added
  std::string trayTip;         // the tip last set
  bool hiddenInTray = false;   // hidden to the tray; the controller's background flag mirrors it
  UINT taskbarCreated = 0;     // the registered "TaskbarCreated" message

  // Made by Run (or a test) after the window object, before create.
  std::unique_ptr<Controller> ctl;

 private:
  void drain();
  void onClose();
  void onDestroy();
  void onPaint();
  void onDpiChanged(WPARAM wp, LPARAM lp);
  placement initialPlacement() const;

  // hostWindow.
  HWND Handle() const override { return hwnd; }
  UINT DPI() const override;
  bool HiddenInTray() const override;
  bool Minimized() const override { return minimized; }
  Controller* Ctl() const override { return ctl.get(); }
  bool SelfTest() const override { return !opt.ShotDir.empty(); }
  void Destroy(std::string_view reason) override;
  void GameLaunched(const std::shared_ptr<gameRun>& run) override;

  hostServices host_{*this, hostOptions{.SelfUpdater = opt.SelfUpdater, .Version = opt.Version}};
  // Shared with every task that posts: it outlives the window.
  std::shared_ptr<closureQueue> queue_ = std::make_shared<closureQueue>();
  bool classRegistered_ = false;
  // The running clock task's stop; empty while no clock runs.
  base::CancelFunc clockStop_;
  noticeFilter notices_{base::RealTimers()};
  std::unique_ptr<runEntry> runEntry_;  // the current user's Run value; made on first use
  std::function<bool(std::string_view, std::string_view)> ask_;  // none: the real question box
};

}  // namespace app
