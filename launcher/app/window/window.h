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
// Frame clock. While anything moves, the window's message loop (pumpMessages) runs a frame
// 30 times a second, waiting for the next one's time itself; a frame that finds nothing
// moving stops the clock, so an idle window gets no messages at all. Every source of
// movement calls ensureTimer. While a modal loop of the system's runs instead (a dragged
// window, the system or the tray menu, a question box, a folder dialog) a timer brings the
// frames.
//
// No exception leaves the window procedure: its entry point catches everything. In the
// self-test it logs the failure and the message returns 0; otherwise it writes the report,
// with the return addresses, to "crash.log" and ends the process.
#pragma once

#include <windows.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/core/flags.h"
#include "launcher/app/game/host.h"
#include "launcher/app/ui/compositor.h"
#include "launcher/app/ui/fonts.h"
#include "launcher/app/ui/surface.h"
#include "launcher/app/views/view.h"
#include "launcher/app/window/art.h"
#include "launcher/app/window/bg_pipe.h"
#include "launcher/app/window/closure_queue.h"
#include "launcher/app/window/frame_clock.h"
#include "launcher/app/window/input.h"
#include "launcher/app/window/layer_cache.h"
#include "launcher/app/window/placement.h"
#include "launcher/app/win32/tray.h"
#include "launcher/app/window/render_plan.h"
#include "launcher/app/window/tray_rules.h"

namespace app {

// Runs the launcher window to its end. No error after a normal exit, also when another
// instance was found and brought forward; else the error of GDI+ start-up or of the
// window's creation (the entry point then ends with status 1).
base::Error Run(RunOptions opts);

// The private messages of the main window.
inline constexpr UINT kMsgDrain = WM_APP + 1;  // run the queued closures
inline constexpr UINT kMsgSubmit = WM_APP + 2;       // submit the sign-in dialog
inline constexpr UINT kMsgCloseDialog = WM_APP + 3;  // close the sign-in dialog
inline constexpr UINT kMsgRender = WM_APP + 4;       // render what was requested
inline constexpr UINT kMsgFrame = WM_APP + 5;  // a frame, as pumpMessages reports it (never posted)
inline constexpr UINT kMsgApplyServer = WM_APP + 7;  // apply the update-server address
// The edit boxes' child ids.
inline constexpr int kEditLoginId = 101;
inline constexpr int kEditPassId = 102;
inline constexpr int kEditServerId = 103;
inline constexpr UINT kMsgTray = WM_APP + 6;   // the tray icon's events
// The quit time-out: a close whose cancelled operation never reports back ends here.
inline constexpr UINT_PTR kTimerQuit = 2;
// The frames' timer while a modal loop of the system's runs.
inline constexpr UINT_PTR kTimerFrame = 4;
inline constexpr UINT kQuitTimeoutMs = 6000;

class shotRunner;

// What a frame is drawn from and into, and what the next render repaints: the window's render
// and art code keep it; tests read the frame and the art, the benchmark the invalidation.
struct renderState {
  ui::Backbuffer bb, uiBuf;
  // The frame a background job writes its composite into as well, shown (swapped with bb)
  // when that job is adopted; made and closed only while no job runs.
  ui::Backbuffer spare;
  ui::Backbuffer warmBuf;  // the scratch layer of warmPages and warmHovers, while they run
  ui::Spans uiSpans;  // of uiBuf; after partial repaints the pipeline updates them when it reads them
  layerCache pageLayers{ui::kPageCount};  // each page's last full paint of the UI layer
  ui::Fonts fonts;
  // Threads for the bands of large pieces of a frame (the window's thread, and the
  // background jobs given bands); made with the pipeline, which it outlives.
  std::unique_ptr<base::BandPool> bands;
  std::unique_ptr<bgPipe> pipe;
  int warpWorkers = 1;  // bands of a warp the window waits for: half the processors, 1 to 4
  artFiles art;
  std::array<ui::Image, kLayerCount> imgs;
  ui::Image emblemImg;
  artBuilds builds;
  bool uiFull = true, renderPosted = false, needCompose = false, dynOn = false, frameFull = false;
  ui::Rect uiDirtyR;
  std::vector<int32_t> rectBuf;
  // The motes at motesT, the animation time of the last frame: while the background holds
  // still (a hover's frames) they are the same, and are not worked out again.
  std::vector<ui::Dot> motes;
  std::optional<double> motesT;
};

// What the renders measured: this period's frame statistics and the last render's counts and
// times. The render and statsLine write them; tests and the window benchmark read them.
struct renderStatistics {
  frameStats stats;
  warpStats warpBase;  // the pipeline's counters when the statistics were last reset
  int renders = 0;     // renders that composed a frame
  // How the last render repainted the UI layer; how long its present took (the
  // invalidation and the paint's copy to the window) and how long its UI repaint and the
  // pipeline's composite took.
  bool lastUIWhole = false, lastUIPart = false;
  ui::PxRect lastUIRect;
  std::chrono::nanoseconds lastPresent{}, lastUI{}, lastComp{};
};

// The notification-area icon and the window's hiding in it: the tray code keeps it; the close,
// the game start and tests read it.
struct trayState {
  win32::TrayIcon tray;
  bool trayOK = false;        // the icon was added
  std::string trayTip;        // the tip last set
  bool hiddenInTray = false;  // hidden to the tray; the controller's background flag mirrors it
  UINT taskbarCreated = 0;    // the registered "TaskbarCreated" message
};

// The three native edit boxes and what they are drawn with: the edit-box code keeps it; the
// render reads the focus, the self-test and tests the handles.
struct editState {
  HWND editLogin = nullptr, editPass = nullptr, editServer = nullptr;
  // The box that has the focus, kept from its WM_SETFOCUS and WM_KILLFOCUS: every frame
  // reads it, and asking the system (a server round trip under Wine) costs more.
  HWND focusedEdit = nullptr;
  HFONT editFont = nullptr;  // at the current scale
  HBRUSH editBrush = nullptr;
  std::map<HWND, WNDPROC> editPrev;
};

// An art set made ready to install, on the task that rendered it: layer 0 as the background
// pipeline's source, the others' pixels as the platform images take them (the reordering
// costs the window's thread milliseconds a layer otherwise).
struct readyArt {
  warpSource source;
  std::array<ui::PARGBPicture, kLayerCount> layers;  // [0] stays empty
};
readyArt prepareArt(artLayers layers);

// The embedded art's pictures decoding on a task of their own, for window::artFilesLoading.
std::future<artFiles> loadAssets();

class window final : public Env, private hostWindow, private inputHost {
 public:
  // Becomes the current window, the one the window procedure's entry point hands messages
  // to (until it is destroyed). opt.Config.WindowClass names the window class.
  window(RunOptions opt, std::string appDir, HINSTANCE inst);
  ~window() override;
  window(const window&) = delete;
  window& operator=(const window&) = delete;

  // Registers the window class and creates the window, not shown yet, its art set installed:
  // "RegisterClassEx failed" or "CreateWindowEx failed". Closures posted before this are run
  // soon after. createLeavingArt does the same but returns while the art set is still being
  // built on other threads; finishArt waits for it and installs it (nothing when none is on
  // its way), and a compose before that calls it first, so no frame lacks the art.
  // createLeavingArt leaves the edit boxes out as well (hidden, they are not in the first
  // frame): addEdits makes them, at the current scale, once; create makes them too.
  base::Error create();
  base::Error createLeavingArt();
  void finishArt();
  void addEdits();

  // The message handler of the window, on the window's thread.
  LRESULT wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // A failure escaped the window's or an edit box's procedure (proc names which): logs
  // "PANIC in <proc> msg <msg>: <what>" with the stack; the self-test goes on (the message
  // returns 0), any other run writes the report to the crash log and ends the process.
  LRESULT procFailed(std::string_view proc, UINT msg, std::string_view what) const;

  // Frame clock. ensureTimer starts the clock, its first frame due a period later, unless
  // the window does not exist yet, is destroyed, or the clock already runs; stopClock stops
  // it. onFrame is one frame.
  void ensureTimer() override;
  void stopClock();
  bool clockRunning() const { return nextFrame_.has_value(); }
  void onFrame();
  // The message loop of the window's thread: dispatches the thread's messages and runs each
  // frame when it is due (ticks missed while the thread was busy are dropped, not caught
  // up), until until has passed (never when empty). What GetMessage gives the message that
  // ends it: 0 when WM_QUIT came (*quit then holds it), -1 when waiting for messages failed,
  // 1 when until passed. seen, when given, is told of every message after its dispatch and
  // of every frame after it ran, as a message kMsgFrame.
  int pumpMessages(std::optional<std::chrono::steady_clock::time_point> until, MSG* quit = nullptr,
                    const std::function<void(const MSG&)>& seen = nullptr);
  // A modal loop of the system's starts (true) or ends (false) on this thread: while one
  // runs, a timer brings the frames. whileModal runs fn, which runs one.
  void modalLoop(bool entering);
  void whileModal(const std::function<void()>& fn);
  // Runs the frame when it is due; true when it ran.
  bool frameIfDue(std::chrono::steady_clock::time_point now);
  // Steps the hover, dialog and news-scroll animations, marking what they repaint.
  bool animateViews(double dt);
  // The background drifts: the setting is on, neither the system's animation setting nor
  // the self-test holds it still, and the window is shown and not minimised.
  bool bgAnimating() const;
  // The self-test sets the background's animation time and repaints.
  void setAnimTime(double t);
  // The background setting or the system's animation setting changed.
  void bgSettingChanged() override;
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
  // waitForCrashReports, after such an exit once the window is gone, gives the crash reports
  // still in flight up to kCrashSendTimeout to be sent.
  void addTray();
  void updateTrayTip();
  void hideToTray();
  // A start with the tray flag: the window, not shown yet, counts as in the tray.
  void startHiddenInTray();
  void showFromTray();
  void shownAgain();
  void onTrayMessage(WPARAM wp, LPARAM lp);
  void trayCommand(UINT id);
  void exitFromTray();
  void exitNow(std::string_view reason);
  void waitForCrashReports();
  // The settings page's start-with-Windows switch (an input host operation); a failed
  // write leaves the setting off.
  void setAutostart(bool on) override;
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

  // After a game start. The ticket watch waits (at most ticketWaits times ticketWaitMs)
  // for the client to signal the ticket's event, on its own duplicate of the event and on
  // the run's release signal, then has the main thread release the ticket and end the
  // launcher when "close" was chosen for that run. The game monitor, only for a run with a
  // process to wait on, waits for the client's end, collects the game's logs after a
  // non-zero exit and reports the end to the controller; a run without one counts as ended
  // at once and reports nothing. After a failed wait the run counts as ended too, and the
  // monitor reports the end (code 0) once the process id is gone. Both run on tasks of their
  // own that read only what they were given and report through the closure queue.
  void watchTicket(const std::shared_ptr<gameRun>& run);
  void monitorGame(const std::shared_ptr<gameRun>& run);
  // Releases run's ticket: wakes its watch, which closes its own duplicate of the event
  // first, so that a new ticket right after finds the names free. Main thread.
  void releaseTicket(gameRun& run);
  // The folder of the game's settings file stored by GameStarted; empty when none. Any thread.
  std::string ctlSystemCfgDir() const;
  int ticketWaits = 60;
  DWORD ticketWaitMs = 1000;
  // Posts crash reports; a real exit waits for it once the window is gone. None: nothing
  // to wait for.
  std::shared_ptr<CrashSender> crashSender;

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
  // Frame clock.
  frameClock clock;
  bool reduceMotion = false;  // the system's client-area animations are off
  bool animFrozen = false;    // the self-test holds the animation still

  trayState trayArea;

  // Made by Run (or a test) after the window object, before create.
  std::unique_ptr<Controller> ctl;
  // The self-test's runner, driven by its timer; none in a normal run.
  shotRunner* shot = nullptr;

  // --- Rendering. The UI layer is painted into uiBuf only where something changed; the
  // background pipeline lays background, UI layer and motes into bb; WM_PAINT copies bb.

  // One render per message however many ask (WM_APP+4).
  void requestRender();
  // The whole UI layer repainted by the next render.
  void invalidateAll();
  // Adds a design-unit rectangle to what the next render repaints of the UI layer.
  void invalidateUIRect(const ui::Rect& r);
  void render();
  // Starts the background job for the clock's time, the spare frame handed to it.
  void scheduleBackground();
  // Renders at once when anything waits (the self-test's captures).
  void flushRender();
  // The art set built now for the client size (at creation), or on a task after a size or
  // scale change.
  void buildBackgroundNow();
  // Installs an art set built for the client size and scale, and logs how long it took.
  void installBuiltArt(readyArt art, std::chrono::steady_clock::time_point started);
  void rebuildBackground();
  // One full paint of the UI layer, with whatever art is there: made while the art is built,
  // so that the fonts and text of the first frame are ready when it comes. While the art is
  // on its way what would be drawn in place of its pictures is left out (the views'
  // artPending).
  void warmUpUI();
  // Paints each page once, from page `from` on, one page a posted closure, through a copy
  // of the views into a scratch layer, and keeps it in pageLayers: a page's first visit
  // then finds its layer, or at least its text and shapes, drawn. The views themselves
  // (hits, page, scroll) are left alone. Started once the window has shown its first frame.
  void warmPages(int from = 0);
  // Then each home card's hover at every step of its animation, one step a posted closure,
  // painted into the scratch layer: a card's first hover finds its sliding chevron drawn at
  // every eighth of a pixel instead of drawing it anew on each frame.
  void warmHovers(int step = 1);
  // The art's pictures, decoding on a task since the process started (loadAssets);
  // create starts its own when none was handed to it.
  std::future<artFiles> artFilesLoading;
  // The decoded pictures and the layers made from them for a client size and scale, by the
  // art task of create: first the views' layers, then the background element (the
  // pipeline's source), which takes the longest to make.
  struct builtArt {
    int w = 0, h = 0;
    double scale = 1;
    std::shared_ptr<artFiles> files;  // read by the element's task until it has finished
    readyArt art;                     // the views' layers in the first part, the source in the last
    // The emblem's bitmap (none without an emblem), already resampled for the home page's
    // logo at this scale: the first paint with the art only draws it.
    std::shared_ptr<base::Result<ui::Image>> emblem;
  };

  std::unique_ptr<view> views;       // made by create, over ctl
  std::unique_ptr<input> userInput;  // mouse, keys and fields, over views
  renderState rendering;
  renderStatistics renderStats;

  editState edits;
  // The edit boxes' procedure.
  LRESULT editProc(HWND box, UINT msg, WPARAM wp, LPARAM lp);
  // The placeholder of an empty box as it is drawn on dc, which holds the box's font: one
  // line, cut by the launcher's own rule (ending in "…") where it is wider than the box less
  // the placeholder's 1 pixel inset. Empty when the box shows none.
  std::string placeholderLine(HWND box, HDC dc) const;

 private:
  void drain();
  void onClose();
  void onDestroy();
  // Composes the frame when the back buffer is missing, of another size or out of date.
  void composeIfStale();
  void onPaint();
  // WM_PRINTCLIENT (PrintWindow): the current frame and the visible edit boxes into dc.
  void printClient(HDC dc);
  struct composeTimes {
    base::Duration ui{}, comp{}, grain{}, dyn{};
    bool whole = false, part = false, ok = false;
  };
  composeTimes compose();
  // The part of compose before the frame: the buffers, the views' state for this frame and
  // the UI layer painted where it changed (its time in out). False when a buffer could not
  // be made.
  bool prepareUI(composeTimes& out);
  std::pair<bool, bool> renderUI();
  // The first part of createLeavingArt's art set installed: the pictures' problems logged,
  // the play rect and the emblem set, and the views' layers installed when they were made
  // for the client size and scale, the UI layer then painted with them at once (while the
  // background element is still being made).
  void installViewArt();
  ui::Rect dynRegion() const;
  bool dynamicActive() const;
  int64_t invalidateDirty();
  void installArt(readyArt art, ui::PxSize size, double artScale);
  // The two halves of installArt: the views' layers (the UI layer to be painted again) and
  // the pipeline's source (the background to be made again).
  void installViewLayers(std::array<ui::PARGBPicture, kLayerCount> layers);
  void installSource(const warpSource& src);
  // Notes the art set of the client size and scale as built, and logs how long it took.
  void noteArtBuilt(std::chrono::steady_clock::time_point started);
  void createEdits();
  // The boxes take the font of the scale, without margins of its own.
  void fitEdits();
  void layoutEdits();
  // Into dc, or the box's own device context when none is given.
  void paintPlaceholder(HWND box, HDC dc = nullptr);
  HWND boxHandle(box b) const;
  box boxOf(HWND h) const;
  LRESULT onCommand(WPARAM wp, LPARAM lp);

  // inputHost.
  void setCapture(bool on) override;
  void trackLeave() override;
  void focus(box b) override;
  box focused() const override;
  void show(box b, bool on) override;
  bool shown(box b) const override;
  std::string text(box b) const override;
  void setText(box b, std::string_view text) override;
  void selectAll(box b) override;
  void repaint(box b) override;
  void setPasswordPlain(bool plain) override;
  void post(boxMsg msg) override;
  void close() override;
  void minimize() override;
  void invalidate() override { invalidateAll(); }
  void refreshDisplay() override { host_.refreshDisplay(); }
  void openFolder(const std::string& path) override { host_.openFolder(path); }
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

  // The end of a run's ticket watch and of its monitor, on the main thread.
  void ticketWatchEnded(const std::shared_ptr<gameRun>& run, bool signalled);
  void gameEnded(const std::shared_ptr<gameRun>& run, std::optional<uint32_t> code, base::Duration ran,
                 std::vector<CrashLog> logs);

  hostServices host_{*this, hostOptions{.SelfUpdater = opt.SelfUpdater, .Version = opt.Version}};
  // Shared with every task that posts: it outlives the window.
  std::shared_ptr<closureQueue> queue_ = std::make_shared<closureQueue>();
  bool classRegistered_ = false;
  // The art task of create until finishArt takes its result, and when it started.
  std::future<builtArt> artViews_;     // the first part of createLeavingArt's art set
  std::future<builtArt> artBuilding_;  // its last part
  std::chrono::steady_clock::time_point artStarted_;
  // When the next frame is due; empty while the clock is stopped.
  std::optional<std::chrono::steady_clock::time_point> nextFrame_;
  int modalDepth_ = 0;  // modal loops of the system's running on this thread (whileModal)
  // Per followed run: its watch's signals and what has been reported of it.
  struct runWatch;
  std::map<const gameRun*, std::shared_ptr<runWatch>> watches_;
  // The run "close" was chosen for: its watch's end ends the launcher (a newer start clears it).
  const gameRun* exitAfterGame_ = nullptr;
  // The game's settings file, stored by GameStarted, read by the monitor tasks.
  struct storedPath {
    mutable std::mutex mu;
    std::string path;
  };
  std::shared_ptr<storedPath> cfgPath_ = std::make_shared<storedPath>();
  noticeFilter notices_{base::RealTimers()};
  std::unique_ptr<runEntry> runEntry_;  // the current user's Run value; made on first use
  std::function<bool(std::string_view, std::string_view)> ask_;  // none: the real question box
};

}  // namespace app
