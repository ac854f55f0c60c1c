/*
 * Builds the launcher's controller, starts and ends it, and answers the questions the window asks
 * while painting. Start finds the client folder, then sets going the status probe, the feed, the
 * update check (or the "no client" state) and the launcher's own update. Results come back to the
 * main thread through a shared relay, and takeReply decides there whether one still counts;
 * progress goes through a slot that holds just the latest report. Stage and banner texts are kept
 * as translation keys, so the stage follows a change of language when it is next painted.
 */
#include "launcher/app/core/controller.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/background.h"
#include "base/http/http.h"
#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "launcher/app/core/controller_internal.h"
#include "launcher/app/core/controller_test_access.h"
#include "launcher/app/core/errors.h"
#include "updates/fsutil/fsutil.h"

namespace app {

namespace {

// The product's runner: every task on a thread of its own. Tasks end by themselves or
// through their cancellation; nothing waits for them. A task that throws is logged and
// ends there: nothing leaves the thread (its reply never comes).
class threadRunner final : public TaskRunner {
 public:
  void Run(std::function<void()> task) override {
    base::StartBackground("background task", std::move(task));
  }
};

}  // namespace

// PhaseLaunching does not count, so Shutdown does not wait for a game start.
bool Busy(Phase p) { return p == PhaseChecking || p == PhaseUpdating || p == PhaseRepairing; }

std::string Banner::ActionKey() const {
  switch (Action) {
    case ActionRetryCheck:
    case ActionRetryUpdate:
      return "banner.retry";
    case ActionChooseFolder:
      return "banner.choose";
    case ActionOpenURL:
      return "banner.download";
    case ActionSettings:
      return "banner.settings";
    case ActionConfirmUpdate:
      return "banner.confirm_update";
    case ActionNone:
      break;
  }
  return {};
}

// Runs on any thread. Holding mu during the call into env makes Detach a barrier: once that has
// returned, no task is inside env->Post and none can enter it. From then on fn is dropped without
// running.
void Controller::relay::Post(std::function<void()> fn) {
  std::lock_guard lock(mu);
  if (env) env->Post(std::move(fn));
}

void Controller::relay::Detach() {
  std::lock_guard lock(mu);
  env = nullptr;
}

// Called on the task. Reports that come before the main thread has taken the last one overwrite
// it, and only the first of them posts: 10, 20 and 30 percent in quick succession queue one
// closure, which finds 30. A fast download therefore cannot flood the window's queue. The number n
// stays with the value to tell which operation it belongs to.
void Controller::progressSlot::Report(uint64_t n, const Progress& p) {
  bool post = false;
  {
    std::lock_guard lock(mu);
    pending = stamped{n, p};
    if (!posted) posted = post = true;
  }
  // Posted outside mu: mu guards only the slot.
  if (post) rel->Post(apply);
}

std::optional<Controller::progressSlot::stamped> Controller::progressSlot::Take() {
  std::lock_guard lock(mu);
  std::optional<stamped> p = std::move(pending);
  // Moving out of an optional leaves it engaged, so it is emptied by hand; otherwise a second Take
  // would return a moved-from report.
  pending.reset();
  // Cleared under the same lock that empties the slot: a report arriving right after this posts
  // again, so the last one is not left lying unseen.
  posted = false;
  return p;
}

std::unique_ptr<Controller> NewController(Env& env, Options options) {
  // The constructor is private and std::make_unique could not reach it; this function is a friend.
  return std::unique_ptr<Controller>(new Controller(env, std::move(options)));
}

Controller::Controller(Env& env, Options options)
    : env_(env),
      opt_(std::move(options)),
      relay_(std::make_shared<relay>()),
      root_(base::Context::Background()),
      mainThread_(std::this_thread::get_id()) {
  // A configuration without a brand is broken as a whole: run on the built-in defaults.
  cfg_ = opt_.Config.Brand.empty() ? DefaultConfig() : opt_.Config;
  tasks_ = opt_.Tasks ? opt_.Tasks : std::make_shared<threadRunner>();
  timers_ = opt_.Timers ? opt_.Timers : &base::RealTimers();
  relay_->env = &env_;
  http_ = opt_.HTTPClient ? opt_.HTTPClient : NewHTTPClient(feedTimeout);
  s_ = opt_.SettingsPath.empty() ? DefaultSettings() : LoadSettings(opt_.SettingsPath);
  // The saved language wins, then the system's, then ru.
  if (ParsedLang pl = ParseLang(s_.Language); pl.ok) {
    lang_ = pl.lang;
  } else if (opt_.DefaultLang) {
    lang_ = *opt_.DefaultLang;
  } else {
    lang_ = Lang::ru;
  }
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  root_ = ctx;
  rootCancel_ = cancel;
  progress_ = std::make_shared<progressSlot>();
  progress_->rel = relay_;
  // Tasks share the slot and may outlive the controller, so the closure it keeps must not hold a
  // bare this; bound to the anchor, it does nothing once the controller is gone.
  progress_->apply = anchor_.Bind([this] { applyProgress(); });
}

Controller::~Controller() {
  // Tasks still running drop their replies from here on, and their work is cancelled.
  relay_->Detach();
  if (cancel_) cancel_();
  rootCancel_();
}

base::WallTime Controller::now() const { return timers_->WallNow(); }
base::SteadyTime Controller::steadyNow() const { return timers_->Now(); }

void Controller::runTask(std::function<void()> task) { tasks_->Run(std::move(task)); }

// The default argument in the declaration makes op the name of the calling method. With NDEBUG the
// body is empty.
void Controller::onMain([[maybe_unused]] const char* op) const {
#ifndef NDEBUG
  if (std::this_thread::get_id() == mainThread_) return;
  if (offMain_) {
    offMain_(op);
    return;
  }
  base::Log().Logf("controller: {} called off the main thread", op);
  std::abort();
#endif
}

// Feed and self have no cancel slot: the main button and Shutdown's wait concern the update kind
// alone, and the other two end with the root cancellation.
Controller::opLine Controller::lineOf(opKind kind) {
  switch (kind) {
    case opKind::feed:
      return {&feedSeq_, nullptr, onClose::handle};
    case opKind::self:
      return {&self_.seq, nullptr, onClose::drop};
    case opKind::update:
      break;
  }
  return {&opSeq_, &cancel_, onClose::quit};
}

bool Controller::takeReply(opKind kind, uint64_t n) {
  onMain();
  const opLine line = lineOf(kind);
  // This test must come before cancel_ is cleared. If operation 4 started while 3 was running, the
  // reply of 3 finds 4 in the counter and leaves here, and cancel_ still belongs to 4.
  if (n != *line.seq) return false;  // superseded: a newer operation of the kind started
  if (line.cancel) *line.cancel = nullptr;
  if (!closing_) return true;
  // Shutdown waits for this result: it ends the program and does nothing else.
  if (line.close == onClose::quit) env_.Quit();
  // While closing, a feed result is still handled, whereas an update result (which has just called
  // Quit) and a self-update result are not.
  return line.close == onClose::handle;
}

void Controller::Start() {
  onMain();
  clientRoot_ = DetectClientRoot(opt_.ExeDir, s_.ClientRoot, cfg_.GameExe);
  base::Log().Logf("client root: {} (exe dir {}, saved {})", base::Quote(clientRoot_), base::Quote(opt_.ExeDir),
                   base::Quote(s_.ClientRoot));
  status_.Local = clientRoot_.empty() ? std::string() : s_.ClientVersion(clientRoot_);
  statusLoop();
  loadFeed();
  if (clientRoot_.empty()) {
    setNoClient();
  } else {
    check();
  }
  startSelfUpdate();
  env_.Changed();
}

bool Controller::Shutdown() {
  onMain();
  // Saved first, because on the waiting path the program later ends through takeReply, which saves
  // nothing.
  save();
  if (Busy(phase_) && cancel_) {
    // Set before the cancellation, so that the reply it brings is already treated as the closing
    // one.
    closing_ = true;
    cancel_();
    return false;
  }
  rootCancel_();
  return true;
}

void Controller::Stop() {
  onMain();
  if (cancel_) cancel_();
  rootCancel_();
}

void Controller::save() {
  if (opt_.SettingsPath.empty() || opt_.DryRun) return;
  if (base::Error e = SaveSettings(opt_.SettingsPath, s_)) base::Log().Logf("settings: save failed: {}", e.text());
}

// Only the test trims: " 1.2 " comes back with its spaces.
std::string Controller::VersionText(std::string_view v) {
  return base::TrimSpace(v).empty() ? std::string("—") : std::string(v);
}

void Controller::setStage(std::string key, TextArgs args) {
  stageKey_ = std::move(key);
  stageArgs_ = std::move(args);
}

// Each call makes a new object, so two notices with the same text still differ by identity and a
// delayed removal meant for the first leaves the second alone.
void Controller::setBanner(app::Banner b) { banner_ = std::make_shared<const app::Banner>(std::move(b)); }

void Controller::setNoClient() {
  phase_ = PhaseNoClient;
  setStage("stage.no_client");
  setBanner({.Kind = BannerError, .Key = "err.no_client", .Action = ActionChooseFolder});
}

// Removes only notices of the check and update flow, known by their action or key. Others stay,
// such as "err.no_client" with its folder choice. A new notice of this flow without one of these
// actions needs its key added here.
void Controller::clearUpdateBanner() {
  if (!banner_) return;
  const app::Banner& b = *banner_;
  if (b.Action == ActionRetryCheck || b.Action == ActionRetryUpdate || b.Action == ActionConfirmUpdate ||
      b.Key == "info.canceled" || b.Key == "err.busy" || b.Key == "err.test_release")
    banner_.reset();
}

// A cancellation is shown as information, not as an error. The short error text becomes a
// placeholder value only when ErrorKey asks for detail.
void Controller::showError(const base::Error& err, BannerAction action) {
  auto [key, detail] = ErrorKey(err);
  app::Banner b{.Kind = key == "info.canceled" ? BannerInfo : BannerError, .Key = key, .Action = action};
  if (detail) b.Args.push_back(shortErr(err));
  setBanner(std::move(b));
}

void Controller::notify(std::string_view key, const TextArgs& args) {
  env_.Notify(T("notify.title"), TextOf(lang_, key, args));
}

std::string Controller::ButtonKey() const {
  onMain();
  switch (phase_) {
    case PhaseNoClient:
      return "btn.choose_folder";
    case PhaseUpdating:
    case PhaseRepairing:
      return "btn.cancel";
    case PhaseNeedUpdate:
      return "btn.update";
    case PhaseReady:
      return prePlay_ ? "btn.checking" : "btn.play";
    case PhaseLaunching:
      return "btn.launching";
    case PhaseIdle:
    case PhaseChecking:
      break;
  }
  return "btn.checking";
}

// Updating and repairing leave the button enabled, since it then cancels.
bool Controller::ButtonEnabled() const {
  onMain();
  if (prePlay_) return false;
  return phase_ != PhaseIdle && phase_ != PhaseChecking && phase_ != PhaseLaunching;
}

bool Controller::ButtonSecondary() const {
  onMain();
  return phase_ == PhaseUpdating || phase_ == PhaseRepairing;
}

void Controller::MainAction() {
  onMain();
  switch (phase_) {
    case PhaseNoClient:
      ChooseFolder();
      break;
    case PhaseUpdating:
    case PhaseRepairing:
      // This only requests the end; phase_ is not changed here, and cancel_ stays set until the
      // operation's reply is taken.
      if (cancel_) cancel_();
      break;
    case PhaseNeedUpdate:
      startUpdate(false);
      break;
    default:
      break;
  }
  env_.Changed();
}

std::string Controller::StageText() const {
  onMain();
  if (phase_ == PhaseUpdating || phase_ == PhaseRepairing) return PhaseText(prog_.Phase);
  if (stageKey_.empty()) return {};
  return TextOf(lang_, stageKey_, stageArgs_);
}

// T is expected to hand back the key itself when there is no translation, so a text equal to its
// key counts as missing and the general wording is used: "phase.verify" in a repair, else
// "stage.updating".
std::string Controller::PhaseText(ProgressPhase progressPhase) const {
  onMain();
  if (progressPhase != ProgressPhase::kNone) {
    std::string key = "phase." + std::string(updates::client::PhaseWord(progressPhase));
    std::string text = T(key);
    if (text != key) return text;
  }
  return T(phase_ == PhaseRepairing ? "phase.verify" : "stage.updating");
}

void Controller::DismissBanner() {
  onMain();
  banner_.reset();
  env_.Changed();
}

void Controller::DoBannerAction() {
  onMain();
  if (!banner_) return;
  // A reference of its own keeps the banner alive while the action runs, as the action may replace
  // or clear banner_ while b->URL is still in use.
  std::shared_ptr<const app::Banner> b = banner_;
  switch (b->Action) {
    case ActionRetryCheck:
      // Cleared before the check starts, so that a notice set by the check is not wiped. When
      // busy, the banner goes and nothing starts.
      banner_.reset();
      if (!Busy(phase_)) check();
      break;
    case ActionRetryUpdate:
      banner_.reset();
      if (!Busy(phase_)) startUpdate(false);
      break;
    case ActionChooseFolder:
      ChooseFolder();
      break;
    case ActionOpenURL:
      OpenURL(b->URL);
      break;
    case ActionConfirmUpdate:
      ConfirmUpdate();
      break;
    case ActionSettings:  // the window's: it removes the banner and opens the page
    case ActionNone:
      break;
  }
  env_.Changed();
}

app::ClientCheck Controller::ClientCheck() const {
  onMain();
  // With shotFake_ set, the answer is a complete client without a look at the disk; LogsDir
  // likewise gives a fixed path.
  if (shotFake_ && !clientRoot_.empty()) return {.Exe = true, .GamePak = true, .Bin32 = true};
  return CheckClient(clientRoot_, cfg_.GameExe);
}

std::string Controller::LogsDir() const {
  onMain();
  if (shotFake_) return "C:\\Users\\Player\\AppData\\Roaming\\" + cfg_.AppDir + "\\logs";
  if (opt_.CacheDir.empty()) return {};
  return base::filepath::Join(opt_.CacheDir, "logs");
}

bool Controller::fileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  // The error_code overload returns false instead of throwing when the file cannot be examined.
  return std::filesystem::is_regular_file(base::FsPath(path), ec);
}

// Changes memory only; a later save, such as the one in Shutdown, writes the position.
void Controller::SetWindowPos(int x, int y) {
  onMain();
  s_.WindowX = x;
  s_.WindowY = y;
}

DisplayChoice Controller::displayChoice() const {
  return {.Mode = s_.DisplayMode, .Size = {s_.ResW, s_.ResH}};
}

void Controller::saveDisplay(const DisplayChoice& choice) {
  s_.DisplayMode = choice.Mode;
  s_.ResW = choice.Size.W;
  s_.ResH = choice.Size.H;
  save();
  env_.Changed();
}

Res Controller::CurrentRes() const {
  onMain();
  // The app:: is needed: inside the class the bare name would find this method instead of the free
  // function.
  return app::CurrentRes(display_, displayChoice());
}

std::vector<Res> Controller::ResolutionChoices() const {
  onMain();
  return app::ResolutionChoices(display_, displayChoice());
}

std::string Controller::ResLabel(Res res) const {
  onMain();
  return app::ResLabel(lang_, display_, res);
}

std::string_view Controller::DisplayMode() const {
  onMain();
  return ParseDisplayMode(s_.DisplayMode);
}

void Controller::SetDisplayMode(std::string_view mode) {
  onMain();
  saveDisplay(WithDisplayMode(display_, displayChoice(), mode));
}

void Controller::SetResolution(Res res) {
  onMain();
  DisplayChoice choice = displayChoice();
  // WithResolution changes choice in place and returns false for a size it refuses; then nothing
  // is saved or repainted.
  if (WithResolution(choice, res)) saveDisplay(choice);
}

// The receiver holds the slot and not the controller, so a task may still call it after the
// controller is gone; the detached relay then drops the post.
ProgressFunc ControllerTestAccess::ProgressReceiver(Controller& c, uint64_t n) {
  return [slot = c.progress_, n](const Progress& p) { slot->Report(n, p); };
}

// Goes through the same runOp as the real operations, so numbering, cancellation and the closing
// rules apply unchanged. The work does not see its number; the caller gets it as the return value.
uint64_t ControllerTestAccess::RunOp(Controller& c, Kind kind, std::function<int(const base::Context&)> work,
                                     std::function<void(int)> reply) {
  const Controller::opKind k = kind == Kind::feed   ? Controller::opKind::feed
                               : kind == Kind::self ? Controller::opKind::self
                                                    : Controller::opKind::update;
  return c.runOp(
      k, [work = std::move(work)](const base::Context& ctx, uint64_t) { return work(ctx); },
      [reply = std::move(reply)](int r) { reply(r); });
}

}  // namespace app
