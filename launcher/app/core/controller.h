// The launcher's state machine.
//
// The Controller holds what the window shows (phase, status line, notice banner, progress,
// feed, server status, settings) and carries out the player's actions. It does not draw and
// does not own the window: it talks to it through Env, and the views read its public
// fields and call its queries while painting. The views only read; tests put the
// controller into a state through ControllerTestAccess.
//
//   auto c = app::NewController(window, std::move(options));   // loads the settings
//   c->Start();                                                  // first check, feed, ...
//   ... c->Phase, c->StageText(), c->BarState() while painting ...
//   if (c->Shutdown()) DestroyWindow(); else wait for Quit();
//
// Threads. Everything here runs on the main thread, except that Env::Post, the update
// interfaces and the progress receivers are called on background tasks. Background tasks
// get copies of what they read, report only through Env::Post, and never hold a pointer
// to the Controller: their replies are bound to the controller's anchor and drop silently
// once it is gone. Sequence numbers drop results of superseded operations.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/weak.h"
#include "launcher/app/core/config.h"
#include "launcher/app/core/display.h"
#include "launcher/app/core/i18n.h"
#include "launcher/app/core/progress.h"
#include "launcher/app/core/settings.h"
#include "launcher/app/core/validate.h"

namespace base::http {
class Client;
}

namespace app {

class Protector;
struct CrashReport;    // the crash report module
struct LauncherInfo;   // the launcher feed

// ---------------------------------------------------------------------------------------
// Value types.

// The controller's state.
enum Phase : int {
  PhaseIdle = 0,       // created, not started
  PhaseNoClient = 1,   // no game client folder
  PhaseChecking = 2,   // update check running
  PhaseUpdating = 3,   // client update (download and install) running
  PhaseRepairing = 4,  // verify-and-repair running
  PhaseNeedUpdate = 5, // an update is needed: failed, cancelled or held back by the game
  PhaseReady = 6,      // idle; the game can be started
  PhaseLaunching = 7,  // game start in progress
};
// Checking, updating or repairing.
bool Busy(Phase p);

enum BannerKind : int {
  BannerError = 0,
  BannerInfo = 1,
};

enum BannerAction : int {
  ActionNone = 0,
  ActionRetryCheck = 1,     // an update check starts unless busy
  ActionRetryUpdate = 2,    // an update starts unless busy
  ActionChooseFolder = 3,   // the folder choice
  ActionOpenURL = 4,        // opens the banner's URL
  ActionSettings = 5,       // the window opens the settings page
  ActionConfirmUpdate = 6,  // ConfirmUpdate
};

// One value for a placeholder of a translated text: a text or a whole number.
class TextArg {
 public:
  TextArg(std::string s) : text_(std::move(s)), is_text_(true) {}  // NOLINT
  TextArg(const char* s) : text_(s), is_text_(true) {}             // NOLINT
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  TextArg(I n) : num_(static_cast<int64_t>(n)) {}  // NOLINT

  bool is_text() const { return is_text_; }
  const std::string& text() const { return text_; }
  int64_t number() const { return num_; }
  FormatArg Format() const { return is_text_ ? FormatArg(text_) : FormatArg(num_); }
  friend bool operator==(const TextArg&, const TextArg&) = default;

 private:
  std::string text_;
  int64_t num_ = 0;
  bool is_text_ = false;
};
using TextArgs = std::vector<TextArg>;

// The translation of key in lang with these arguments.
std::string TextOf(Lang lang, std::string_view key, const TextArgs& args);

// A notice shown to the player. At most one is shown; banners are compared by identity
// (the controller holds each as its own shared object).
struct Banner {
  BannerKind Kind = BannerError;
  std::string Key;   // translation key of the text
  TextArgs Args;     // values for the text's placeholders
  BannerAction Action = ActionNone;
  std::string URL;   // target of ActionOpenURL, else empty

  // The label key of the action's link; empty for ActionNone.
  std::string ActionKey() const;
};

struct UpdateStatus {
  std::string Local;   // version recorded as installed in the client folder
  std::string Remote;  // version offered by the server
  bool UpToDate = false;
  int64_t Pending = 0;  // bytes still to download
  friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// What the update gate decides on.
struct PlanInfo {
  int Files = 0;                          // files to install
  int Deletes = 0;                        // files to delete
  int64_t InstallBytes = 0;               // total size of the files to install
  std::vector<std::string> ReleaseFiles;  // every file of the release
  int64_t ReleaseBytes = 0;               // total size of the release
  bool FirstInstall = false;              // nothing recorded as installed in the folder
};

// The launcher's own update, as the updates page and the tray show it.
struct selfUpdate {
  bool Running = false;  // a self-update task runs
  std::string Msg;       // "self.checking", "self.latest", "self.ready", ...; empty before the first run
  bool Ready = false;    // a new launcher was installed and waits for the restart
  base::WallTime At{};   // end of the last run
  bool manual = false;   // the last run was asked for by the player
  uint64_t seq = 0;      // number of the latest run
};

// A Play press waiting for the pre-play update check.
struct pendingPlay {
  std::string login;
  std::string password;
  base::SteadyTime at{};
};

// What the window needs to start the game client.
struct GameSpec {
  std::string Exe;  // full path of the client executable
  std::string Host;
  int Port = 0;
  std::string Locale;
  std::string Login;
  std::string Password;
  bool RunAsAdmin = false;
};

// ---------------------------------------------------------------------------------------
// Interfaces the controller uses.

// Receives progress reports on a background task; must not block.
using ProgressFunc = std::function<void(const Progress&)>;

// What a check found; carried out by Apply. Used by one task at a time.
class Plan {
 public:
  virtual ~Plan() = default;
  // Installs the release; progress (may be empty) receives reports on the calling task
  // and on the engine's workers, never after Apply returned.
  virtual base::Error Apply(const base::Context& ctx, const ProgressFunc& progress) = 0;
  virtual int64_t Bytes() const = 0;  // bytes to download
  virtual PlanInfo Info() const = 0;
  virtual bool UpToDate() const = 0;  // nothing to install or delete
  virtual std::string Version() const = 0;
};

// The client update channel. Check runs on a background task.
class Updater {
 public:
  virtual ~Updater() = default;
  // Compares folder with the channel's release; full hashes every file (repair). progress
  // may be empty.
  virtual base::Result<std::shared_ptr<Plan>> Check(const base::Context& ctx, const std::string& folder, bool full,
                                                    const ProgressFunc& progress) = 0;
};

// The launcher's own update. The controller calls only Update (on a task); the window the
// other two.
class SelfUpdater {
 public:
  virtual ~SelfUpdater() = default;
  // True when a new launcher was installed.
  virtual base::Result<bool> Update(const base::Context& ctx) = 0;
  virtual base::Error Restart(const std::vector<std::string>& args) = 0;
  virtual void Cleanup() = 0;
};

// Implemented by updaters that take the update server in use before each operation.
// Called on the main thread; an operation already running keeps the base it started with.
class BaseSetter {
 public:
  virtual ~BaseSetter() = default;
  virtual void SetBase(const std::string& base, const std::string& channel) = 0;
};

// Hands a crash report over for sending; never blocks the caller.
class CrashSender {
 public:
  virtual ~CrashSender() = default;
  virtual void Send(const CrashReport& report) = 0;
};

// Runs background tasks. The product starts a thread per task; tests run them by hand.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void Run(std::function<void()> task) = 0;
};

// The window, as the controller sees it. Every operation but Post runs on the main thread.
class Env {
 public:
  virtual ~Env() = default;
  // The whole window is repainted soon.
  virtual void Changed() = 0;
  // Only the progress areas are repainted soon.
  virtual void ProgressChanged() = 0;
  // fn runs later on the main thread; closures run in the order posted. Safe from any
  // thread at any time, also before the window exists and after it is gone (then fn is
  // dropped).
  virtual void Post(std::function<void()> fn) = 0;
  // Destroys the window and so ends the program.
  virtual void Quit() = 0;
  // A process with the client executable's file name runs.
  virtual bool GameRunning() = 0;
  // The player's documents folder; empty when unknown.
  virtual std::string DocumentsDir() = 0;
  // Starts the game client; returns when it was started or the start failed.
  virtual base::Error LaunchGame(const GameSpec& game) = 0;
  // Applies the player's after-start choice: "tray", "close" or "nothing".
  virtual void GameStarted(std::string_view mode) = 0;
  // A notification balloon, shown as the tray allows.
  virtual void Notify(const std::string& title, const std::string& text) = 0;
  virtual void OpenURL(const std::string& url) = 0;
  // The folder the player picked, or none when the dialog was cancelled.
  virtual std::optional<std::string> PickFolder(const std::string& start) = 0;
  // Starts the new launcher and closes this one.
  virtual base::Error RestartLauncher() = 0;
};

// What the window hands to NewController.
struct Options {
  app::Config Config;
  std::shared_ptr<app::Updater> Updater;          // none: no update channel
  std::shared_ptr<app::SelfUpdater> SelfUpdater;  // none: no self-update
  std::shared_ptr<app::Protector> Protector;      // none: passwords cannot be remembered
  std::string SettingsPath;                       // "launcher.json"; empty: none
  std::string CacheDir;                           // application-data folder; empty: none
  std::string ExeDir;                             // folder of the launcher's executable
  std::string Version;                            // this launcher's version
  std::string UpdatedFrom;                        // version before a self-update, else empty
  std::optional<Lang> DefaultLang;                // from the system's UI language
  std::shared_ptr<const base::http::Client> HTTPClient;  // none: one with a 6 s limit
  bool DryRun = false;     // no saving, no credentials, no game start, no crash reports
  std::string FeedURL;     // override of the feed address; empty: none
  std::string StatusAddr;  // override of the login-server address; empty: none
  std::shared_ptr<CrashSender> Crash;

  // Where background tasks run and what time it is; none: a thread per task, the system
  // clocks. Tests hand in a manual runner and a fake clock.
  std::shared_ptr<TaskRunner> Tasks;
  base::Timers* Timers = nullptr;
};

// ---------------------------------------------------------------------------------------
// The update gate.

enum Gate : int {
  GateProceed = 0,  // install without asking
  GateRefuse = 1,   // a test release; never installed
  GateConfirm = 2,  // ask the player first
};
// A release all of whose paths begin with this (in lower case) is a test release.
inline constexpr std::string_view kTestReleasePrefix = "velmora-test/";
// Above this many bytes to install (and a quarter of the release) the player is asked.
inline constexpr int64_t kLargeUpdateBytes = 67108864;

Gate UpdateGate(const PlanInfo& info);
// The cleaned folder folded as Windows compares file names (base::FoldCase), "|" and the
// version.
std::string confirmKey(std::string_view folder, std::string_view version);

// ---------------------------------------------------------------------------------------

class Controller;
struct ControllerTestAccess;

std::unique_ptr<Controller> NewController(Env& env, Options options);

class Controller {
 public:
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Lifecycle.
  void Start();
  // The window closes for real: saves the settings. While a check, update or repair runs,
  // cancels it, remembers that its result ends the program (Env::Quit) and returns false;
  // otherwise cancels everything and returns true.
  bool Shutdown();
  // Cancels the running operation and every task (the window is destroyed).
  void Stop();

  // Small queries.
  const std::string& Version() const { return opt_.Version; }
  app::Config Config() const { return cfg_; }
  template <class... A>
  std::string T(std::string_view key, const A&... args) const {
    if constexpr (sizeof...(A) == 0) {
      return app::T(Lang, key);
    } else {
      return app::T(Lang, key, args...);
    }
  }
  // v, or "—" when v is blank.
  static std::string VersionText(std::string_view v);
  std::string ButtonKey() const;
  bool ButtonEnabled() const;
  bool ButtonSecondary() const;
  std::string StageText() const;
  std::string PhaseText(std::string_view progressPhase) const;
  app::ClientCheck ClientCheck() const;
  std::string LogsDir() const;
  static bool fileExists(const std::string& path);

  // Progress texts of the running update.
  struct Bar {
    double fraction = 0;
    bool determinate = false;
    bool active = false;
    friend bool operator==(const Bar&, const Bar&) = default;
  };
  Bar BarState() const;
  std::string PercentText() const;
  std::string DetailText() const;
  std::string LastCheckText() const;

  // Actions.
  // The main button outside the ready state.
  void MainAction();
  void DismissBanner();
  void DoBannerAction();
  void SetWindowPos(int x, int y);
  void SetBackground(bool on) { background_.store(on); }
  bool Background() const { return background_.load(); }

  // Updates.
  void CheckNow();
  void CheckAfterGame();
  void Repair();
  bool CanRepair() const;
  void ConfirmUpdate();
  std::string UpdateBase() const;

  // Flows of the folder choice and links; see controller_later.cpp.
  void ChooseFolder();
  void OpenURL(const std::string& url);

  // The state the views read. Written by the controller only.
  Settings S;
  app::Lang Lang;
  app::Phase Phase = PhaseIdle;
  UpdateStatus Status;
  Progress Prog;
  SpeedMeter Speed;
  std::string StageKey;
  TextArgs StageArgs;
  std::shared_ptr<const app::Banner> Banner;
  std::string FieldError;
  std::string ClientRoot;
  base::WallTime LastCheck{};  // zero: never
  int ServerOnline = -1;       // -1 unknown, 0 offline, 1 online
  std::shared_ptr<const LauncherInfo> Info;
  bool InfoCached = false;
  base::WallTime InfoCachedAt{};
  bool InfoLoading = false;
  bool InfoFailed = false;
  bool NoRelease = false;
  DisplayInfo Display;
  selfUpdate Self;

 private:
  friend std::unique_ptr<Controller> NewController(Env& env, Options options);
  friend struct ControllerTestAccess;
  struct relay;
  struct progressSlot;
  struct updateResult;

  Controller(Env& env, Options options);

  base::WallTime now() const;
  base::SteadyTime steadyNow() const;
  void runTask(std::function<void()> task);

  void save();
  void setStage(std::string key, TextArgs args = {});
  void setBanner(app::Banner b);
  void setNoClient();
  void clearUpdateBanner();
  void showError(const base::Error& err, BannerAction action);
  void notify(std::string_view key, const TextArgs& args = {});
  void cancelOp();

  // Update check and update flow (controller_update.cpp).
  void setUpdateBase();
  void check();
  void onChecked(uint64_t n, std::shared_ptr<app::Plan> plan, const base::Error& err);
  bool gateStops(const std::shared_ptr<app::Plan>& plan);
  void refuseTestRelease(const std::string& version);
  void askConfirm(const app::Plan& plan);
  void startUpdate(bool repair);
  void onUpdateResult(const updateResult& r);
  void onUpdated(uint64_t n, bool repair, const std::string& version, const base::Error& err);
  void markInstalled(const std::string& version);
  void applyProgress();

  // Hooks of the Play, feed, status and self-update flows (controller_later.cpp).
  void startStatus();
  void loadFeed();
  void startSelfUpdate();
  void resumePlay();
  void dropPrePlay(std::string_view reason);
  void maybeRestartSelf();

  Env& env_;
  Options opt_;
  app::Config cfg_;
  std::shared_ptr<const base::http::Client> http_;
  std::shared_ptr<TaskRunner> tasks_;
  base::Timers* timers_;
  std::shared_ptr<relay> relay_;
  base::Context root_;
  base::CancelFunc rootCancel_;
  std::string confirmed_;
  bool gateRepair_ = false;
  base::CancelFunc cancel_;
  std::shared_ptr<app::Plan> plan_;
  uint64_t opSeq_ = 0;
  uint64_t feedSeq_ = 0;
  bool closing_ = false;
  bool dialogOpen_ = false;
  bool gameRunning_ = false;
  base::WallTime gameStart_{};
  std::string gameLogin_;
  std::optional<pendingPlay> prePlay_;
  std::shared_ptr<progressSlot> progress_;  // mu, pending and posted
  std::atomic<bool> background_{false};
  bool shotFake_ = false;
  base::WeakAnchor anchor_;  // last: replies die first
};

// The one door through which tests and the self-test put a controller into a state
// without running its flows, and read what the flows keep private.
struct ControllerTestAccess {
  static void SetPhase(Controller& c, Phase p) { c.Phase = p; }
  static void SetStage(Controller& c, std::string key, TextArgs args = {}) { c.setStage(std::move(key), std::move(args)); }
  static void SetBanner(Controller& c, app::Banner b) { c.setBanner(std::move(b)); }
  static void SetProgress(Controller& c, Progress p) { c.Prog = std::move(p); }
  static void SetStatus(Controller& c, UpdateStatus s) { c.Status = std::move(s); }
  static void SetClientRoot(Controller& c, std::string root) { c.ClientRoot = std::move(root); }
  static void SetLastCheck(Controller& c, base::WallTime t) { c.LastCheck = t; }
  static void SetInfo(Controller& c, std::shared_ptr<const LauncherInfo> info) { c.Info = std::move(info); }
  static void SetSelf(Controller& c, selfUpdate s) { c.Self = std::move(s); }
  static void SetPrePlay(Controller& c, std::optional<pendingPlay> p) { c.prePlay_ = std::move(p); }
  static void SetGameRunning(Controller& c, bool on) { c.gameRunning_ = on; }
  static void SetShotFake(Controller& c, bool on) { c.shotFake_ = on; }
  static SpeedMeter& Speed(Controller& c) { return c.Speed; }

  static uint64_t OpSeq(const Controller& c) { return c.opSeq_; }
  static bool Closing(const Controller& c) { return c.closing_; }
  static bool Cancellable(const Controller& c) { return static_cast<bool>(c.cancel_); }
  static const std::shared_ptr<Plan>& HeldPlan(const Controller& c) { return c.plan_; }
  static const std::string& Confirmed(const Controller& c) { return c.confirmed_; }
  static const std::optional<pendingPlay>& PrePlay(const Controller& c) { return c.prePlay_; }
  // The progress receiver an update task of operation n reports through.
  static ProgressFunc ProgressReceiver(Controller& c, uint64_t n);
};

}  // namespace app
