// The launcher's state machine.
//
// The Controller holds what the window shows (phase, status line, notice banner, progress,
// feed, server status, settings) and carries out the player's actions. It does not draw and
// does not own the window: it talks to it through Env, and the views read its state
// (const references named as the fields they show) and call its queries while painting.
// Only the controller writes its state; tests put it into a state through
// ControllerTestAccess (controller_test_access.h).
//
//   auto c = app::NewController(window, std::move(options));   // loads the settings
//   c->Start();                                                  // first check, feed, ...
//   ... c->Phase, c->StageText(), c->BarState() while painting ...
//   if (c->Shutdown()) DestroyWindow(); else wait for Quit();
//
// Threads. Everything here runs on the thread that made the controller (the main thread;
// debug builds check it), except that Env::Post, the update interfaces and the progress
// receivers are called on background tasks. Every background operation goes through one
// helper (runOp): its task gets copies of what it reads and its own cancellation under the
// controller's root one, reports only through Env::Post, and never holds a pointer to the
// Controller; its reply is bound to the controller's anchor and drops silently once it is
// gone, and sequence numbers drop results of superseded operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/weak.h"
#include "launcher/app/core/config.h"
#include "launcher/app/core/crash_report.h"
#include "launcher/app/core/display.h"
#include "launcher/app/core/gamecfg.h"
#include "launcher/app/core/feed.h"
#include "launcher/app/core/i18n.h"
#include "launcher/app/core/progress.h"
#include "launcher/app/core/settings.h"
#include "launcher/app/core/updater.h"
#include "launcher/app/core/validate.h"

namespace base::http {
class Client;
}

namespace app {

class Protector;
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

// The game start's refusals (Env::LaunchGame) that the player can do something about; the
// game start wraps its cause in them ("class: cause"), tested by identity.
// The player declined the elevation prompt.
extern const base::Error errAdminNotGranted;
// Another launcher holds the login ticket's names.
extern const base::Error errLoginSessionOpen;
// The client needs administrator rights (the player can turn that on in the settings).
extern const base::Error errNeedsAdmin;

// ---------------------------------------------------------------------------------------
// Interfaces the controller uses.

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

// ---------------------------------------------------------------------------------------
// What the home screen, the settings page and the tray read (controller_feed.cpp,
// controller_links.cpp, controller_tray.cpp).

// One coming event as the home screen shows it.
struct Event {
  std::string Title;
  std::string When;
  std::string Kind;
  friend bool operator==(const Event&, const Event&) = default;
};

// One entry of the tray icon's menu; ID 0 is a separator.
struct TrayItem {
  int ID = 0;
  std::string Label;
  bool Enabled = false;
  friend bool operator==(const TrayItem&, const TrayItem&) = default;
};

// The tray menu's command ids.
enum TrayCommand : int {
  TraySeparator = 0,
  TrayOpen = 1,   // show the window
  TrayPlay = 2,   // the main button's Play
  TrayCheck = 3,  // TrayCheckNow
  TraySite = 4,   // open the website
  TrayExit = 5,   // end the launcher
};

// The home screen's news card.
struct HomeCard {
  std::string Title;
  std::string Subtitle;
  std::string Link;
  friend bool operator==(const HomeCard&, const HomeCard&) = default;
};

// The community links of the home screen; Chat and Messenger are empty when the feed gives
// no usable link.
struct Social {
  std::string Chat;       // the feed's "discord"
  std::string Messenger;  // the feed's "telegram"
  std::string Site;       // SiteURL()
  friend bool operator==(const Social&, const Social&) = default;
};

// The login-server probe: its connect limit, and how often it repeats (less often while the
// window is hidden in the notification area).
inline constexpr base::Duration statusTimeout = std::chrono::seconds(3);
inline constexpr base::Duration statusInterval = std::chrono::seconds(30);
inline constexpr base::Duration statusIntervalHidden = std::chrono::seconds(120);
// The limit of one feed request.
inline constexpr base::Duration feedTimeout = std::chrono::seconds(6);
// At most this many events are shown.
inline constexpr size_t kMaxShownEvents = 8;
// The tray tip's length limit, in code points.
inline constexpr size_t kMaxTrayTip = 120;

class Controller;
struct ControllerTestAccess;

std::unique_ptr<Controller> NewController(Env& env, Options options);

class Controller {
  // The state the views read, written by the controller only; the views see it through
  // the const references of the same names below.
  Settings s_;
  app::Lang lang_ = Lang::ru;
  app::Phase phase_ = PhaseIdle;
  UpdateStatus status_;
  Progress prog_;
  SpeedMeter speed_;
  std::string stageKey_;
  TextArgs stageArgs_;
  std::shared_ptr<const app::Banner> banner_;
  std::string fieldError_;
  std::string clientRoot_;
  base::WallTime lastCheck_{};
  int serverOnline_ = -1;
  std::shared_ptr<const LauncherInfo> info_;
  bool infoCached_ = false;
  base::WallTime infoCachedAt_{};
  bool infoLoading_ = false;
  bool infoFailed_ = false;
  bool noRelease_ = false;
  DisplayInfo display_;
  selfUpdate self_;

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
  // Writes the settings file now (Windows is ending the session).
  void Save() { save(); }

  // Small queries.
  const std::string& Version() const { return opt_.Version; }
  app::Config Config() const { return cfg_; }
  template <class... A>
  std::string T(std::string_view key, const A&... args) const {
    if constexpr (sizeof...(A) == 0) {
      return app::T(lang_, key);
    } else {
      return app::T(lang_, key, args...);
    }
  }
  // v, or "—" when v is blank.
  static std::string VersionText(std::string_view v);
  std::string ButtonKey() const;
  bool ButtonEnabled() const;
  bool ButtonSecondary() const;
  // A Play press waits for its pre-play update check (the main button is disabled).
  bool PlayWaiting() const { return prePlay_.has_value(); }
  std::string StageText() const;
  std::string PhaseText(ProgressPhase progressPhase) const;
  app::ClientCheck ClientCheck() const;
  std::string LogsDir() const;
  // True when path names an existing regular file; any error counts as absent.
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
  void SetBackground(bool on) { background_->store(on); }
  bool Background() const { return background_->load(); }

  // Updates.
  void CheckNow();
  void CheckAfterGame();
  void Repair();
  bool CanRepair() const;
  // An update channel is configured: checks, updates and repairs can run.
  bool UpdateEnabled() const { return opt_.Updater != nullptr; }
  void ConfirmUpdate();
  std::string UpdateBase() const;

  // Display choices of the settings page, over Display and the saved choice. The setters
  // save the settings and repaint.
  // The size the game will get now.
  Res CurrentRes() const;
  // The sizes the resolution list offers for the saved mode.
  std::vector<Res> ResolutionChoices() const;
  // "1920 × 1080", with the translated native mark for the monitor's own size.
  std::string ResLabel(Res res) const;
  // The saved mode, as ParseDisplayMode reads it.
  std::string_view DisplayMode() const;
  // Stores the mode text as given; until a size is saved, also the one in force (the
  // default window size when leaving borderless).
  void SetDisplayMode(std::string_view mode);
  // Stores a valid size; a size that is not valid is ignored.
  void SetResolution(Res res);

  // The folder choice and opening a link (controller_links.cpp).
  // In an update or repair: the "err.busy" banner. Otherwise asks the window for a folder
  // (starting in the client folder, else the launcher's) and takes a picked one with
  // SetClientRoot.
  void ChooseFolder();
  // Opens a web link through the window. A link SafeURL refuses is ignored; a link to a
  // program or archive (ExecutableLink) only when trustedDownload accepts it, else logged.
  void OpenURL(const std::string& url);

  // Play, the pre-play check, the game start and the sign-in (controller_play.cpp).
  // The sign-in dialog's Play: validates, stores the credentials and starts the game, at
  // once or after a pre-play update check. False when refused (a banner says why).
  bool Play(std::string_view login, std::string_view password);
  // The display values written into the game's settings file before a start.
  GameDisplaySpec GameDisplay() const;
  // The game's settings file; empty when the documents or the client folder is unknown.
  std::string SystemCfgPath() const;
  // The game monitor: the game ended with code after runTime; logs are its collected logs.
  // May send a crash report; starts the check after the game.
  void GameExited(uint32_t code, base::Duration runTime, std::vector<CrashLog> logs);
  struct Credentials {
    std::string login;
    std::string password;
    bool ok = false;
  };
  // The remembered login and password when "remember" is on and both are valid.
  Credentials RememberedCredentials() const;
  bool HasSavedPassword() const { return RememberedCredentials().ok; }
  std::string SavedPassword() const;
  void Logout();
  // The player edits a sign-in field: its field error and the banner that goes with it go.
  void ClearFieldError(std::string_view field);

  // The launcher's own update (controller_self.cpp). A run asks the SelfUpdater on a task,
  // at most selfUpdateTimeout, for a newer launcher; one that was installed restarts the
  // launcher as soon as nothing holds it back.
  static constexpr base::Duration selfUpdateTimeout = std::chrono::seconds(180);
  static constexpr base::Duration selfUpdatedNoticeTime = std::chrono::seconds(8);
  static constexpr base::Duration selfFailedNoticeTime = std::chrono::seconds(15);
  // The player's request (updates page, tray); only repaints while a run goes on, while a
  // new launcher waits for its restart, or without a SelfUpdater.
  void CheckLauncherUpdate();
  // The window reports the sign-in dialog opening and closing; a waiting restart may
  // follow the closing.
  void SetDialogOpen(bool open);
  bool SelfUpdateEnabled() const;
  // The window's measurement of its monitor.
  void SetDisplay(DisplayInfo info);

  // ---- Settings actions, links, feed, server status and the tray (controller_links.cpp,
  // controller_feed.cpp, controller_tray.cpp). Main thread.

  // The setters save the settings and repaint when they change something.
  void SetLang(app::Lang lang);           // also reloads the feed
  void SetRemember(bool on);              // off also forgets the stored password
  // Flips "bg", "tray", "admin", "crash" or "intro"; other keys do nothing.
  void Toggle(std::string_view key);
  // The player's update server. False (nothing changes) when NormalizeUpdateURL refuses
  // the text. The configured server's address is stored as empty; a new address starts a
  // check unless one runs.
  bool SetUpdateURL(std::string_view text);
  // Takes folder (or the client folder above its "bin32") as the client folder when it
  // holds a client: cancels the running operation, resets the status and starts a check.
  // Otherwise the "err.bad_folder" banner; false.
  bool SetClientRoot(const std::string& path);

  // The website's pages: the feed's link when SafeURL accepts it, else the configured site
  // (followed by the page's own path).
  std::string SiteURL() const;
  std::string RegisterURL() const;
  std::string CabinetURL() const;
  std::string ShopURL() const;
  std::string GuideURL() const;
  std::string RulesURL() const;
  std::string FilesURL() const;
  std::string TopUpURL() const;
  app::Social SocialLinks() const;
  // A link to a download that may be opened: safe, secure enough (unless insecure
  // addresses are allowed), on the host of the configured website or update server.
  bool trustedDownload(const std::string& url) const;

  // The feed's content as the views show it.
  app::HomeCard HomeNews() const;
  std::vector<app::Event> Events() const;  // at most kMaxShownEvents
  const std::vector<NewsItem>& News() const;
  // The feed's player count; -1 when unknown or without a feed.
  int64_t Players() const;
  // "status.checking", "status.offline" or "status.online" (with the players), translated.
  std::string StatusText() const;
  // One extra probe of the login server; its answer always repaints.
  void RefreshStatus();
  // The feed's minimum launcher version is newer than this launcher.
  bool LauncherOutdated() const;
  // The feed's launcher download when trustedDownload accepts it, else FilesURL().
  std::string LauncherDownloadURL() const;

  // The tray icon's tip: the brand and the state, at most kMaxTrayTip code points.
  std::string TrayTip() const;
  // The six menu entries, in order, labels in the current language.
  std::vector<TrayItem> TrayMenu() const;
  // The menu's "check for updates": the client's and the launcher's own.
  void TrayCheckNow();
  void SetAfterStart(std::string_view mode);  // "tray", "close" or "nothing"
  // The start-with-Windows setting; the window writes the registry value.
  void SetAutostartFlag(bool on);
  // The setting as the start finds the Run value; kept in memory only, not saved.
  void NoteAutostart(bool on);
  void MarkTrayHintShown();
  // Leaving now would break off an update or repair.
  bool ExitNeedsConfirm() const;

  // The state the views read.
  const Settings& S{s_};
  const app::Lang& Lang{lang_};
  const app::Phase& Phase{phase_};
  const UpdateStatus& Status{status_};
  const Progress& Prog{prog_};
  const SpeedMeter& Speed{speed_};
  const std::string& StageKey{stageKey_};
  const TextArgs& StageArgs{stageArgs_};
  const std::shared_ptr<const app::Banner>& Banner{banner_};
  const std::string& FieldError{fieldError_};
  const std::string& ClientRoot{clientRoot_};
  const base::WallTime& LastCheck{lastCheck_};  // zero: never
  const int& ServerOnline{serverOnline_};       // -1 unknown, 0 offline, 1 online
  const std::shared_ptr<const LauncherInfo>& Info{info_};
  const bool& InfoCached{infoCached_};
  const base::WallTime& InfoCachedAt{infoCachedAt_};
  const bool& InfoLoading{infoLoading_};
  const bool& InfoFailed{infoFailed_};
  const bool& NoRelease{noRelease_};
  const DisplayInfo& Display{display_};
  const selfUpdate& Self{self_};

 private:
  friend std::unique_ptr<Controller> NewController(Env& env, Options options);
  friend struct ControllerTestAccess;
  struct relay;
  struct progressSlot;
  struct updateResult;

  // The kinds of background operation. Each kind has its own sequence number: the newest
  // operation of a kind is the one whose result counts.
  enum class opKind {
    update,  // check, update and repair (opSeq, cancel); the result ends a closing program
    feed,    // the feed load (feedSeq); handled as usual while closing
    self,    // the launcher's own update (Self.seq); dropped while closing
  };
  // What a result does once Shutdown asked the program to close.
  enum class onClose { handle, quit, drop };
  struct opLine {
    uint64_t* seq;            // raised by every start
    base::CancelFunc* cancel;  // holds the running operation's cancel function; may be null
    onClose close;
  };
  opLine lineOf(opKind kind);

  Controller(Env& env, Options options);

  // Debug builds: the caller runs on the thread that made the controller, else the check
  // fails loudly (aborts; tests may install a recorder instead).
  void onMain(const char* op = __builtin_FUNCTION()) const;

  base::WallTime now() const;
  base::SteadyTime steadyNow() const;
  void runTask(std::function<void()> task);

  // The task-and-reply helper (controller_internal.h): runs work(ctx, n) on a task, ctx a
  // new cancellable context under the root one and n the operation's number, and hands
  // its result to reply on the main thread, unless the controller is gone or a newer
  // operation of the kind started meanwhile. While closing, the kind's close rule applies
  // instead of reply. Returns n.
  template <class Work, class Reply>
  uint64_t runOp(opKind kind, Work work, Reply reply);
  // Main thread, first in every reply: whether reply runs (see runOp).
  bool takeReply(opKind kind, uint64_t n);

  void save();
  void setStage(std::string key, TextArgs args = {});
  void setBanner(app::Banner b);
  void setNoClient();
  void clearUpdateBanner();
  void showError(const base::Error& err, BannerAction action);
  void notify(std::string_view key, const TextArgs& args = {});
  // The player's display choice as the settings keep it, and storing one (saved, repainted).
  DisplayChoice displayChoice() const;
  void saveDisplay(const DisplayChoice& choice);

  // Update check and update flow (controller_update.cpp).
  void setUpdateBase();
  void check();
  void onChecked(std::shared_ptr<app::Plan> plan, const base::Error& err);
  bool gateStops(const std::shared_ptr<app::Plan>& plan);
  void refuseTestRelease(const std::string& version);
  void askConfirm(const app::Plan& plan);
  void startUpdate(bool repair);
  void onUpdateResult(const updateResult& r);
  void onUpdated(bool repair, const std::string& version, const base::Error& err);
  void markInstalled(const std::string& version);
  void applyProgress();

  // Hooks the update flow calls: the status probe and the feed (controller_feed.cpp), a
  // held Play press carried out or dropped (controller_play.cpp).
  void statusLoop();
  void loadFeed();
  void resumePlay();
  void dropPrePlay(std::string_view reason);

  // The launcher's own update (controller_self.cpp).
  void startSelfUpdate();
  void runSelfUpdate(bool manual);
  void onSelfUpdated(uint64_t n, bool installed, const base::Error& err);
  void maybeRestartSelf();
  // Removes that very banner after delay, unless another one replaced it meanwhile.
  void dismissLater(std::shared_ptr<const app::Banner> banner, base::Duration delay);
  // Each cancels its dismissLater timer when the root cancellation ends.
  std::vector<base::Registration> dismissals_;

  // Play and the game start (controller_play.cpp).
  // Played presses wait at most this long for the pre-play check.
  static constexpr base::Duration prePlayMaxAge = std::chrono::minutes(30);
  // A check younger than this lets Play start without a new one.
  static constexpr base::Duration prePlayFresh = std::chrono::seconds(60);
  // A non-zero exit before this much run time is a failed start.
  static constexpr base::Duration startFailUptime = std::chrono::seconds(20);
  bool validateCreds(std::string_view login, std::string_view password);
  void storeCreds(std::string_view login, std::string_view password);
  bool needPrePlayCheck() const;
  void startPrePlayCheck(std::string login, std::string password);
  bool launch(const std::string& login, const std::string& password);
  static app::Banner launchErrorBanner(const base::Error& err);
  void removeErrorBanner();
  CrashReport crashReport(std::string kind, uint32_t code, base::Duration runTime, std::vector<CrashLog> logs) const;

  // Feed and server status (controller_feed.cpp).
  struct statusChain;
  void onFeed(const base::Result<LauncherInfo>& r);
  // The feed's link when SafeURL accepts it, else the configured site and fallback.
  std::string linkOr(std::string FeedLinks::*link, std::string_view fallback) const;
  std::string statusAddr() const;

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
  // Shared with the status task, which reads it once per probe and may outlive us.
  std::shared_ptr<std::atomic<bool>> background_ = std::make_shared<std::atomic<bool>>(false);
  bool shotFake_ = false;
  std::thread::id mainThread_;
  std::function<void(std::string_view op)> offMain_;  // tests' recorder; none: abort
  base::WeakAnchor anchor_;  // last: replies die first
};

}  // namespace app
