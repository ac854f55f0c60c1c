#include "launcher/app/core/controller.h"

#include <filesystem>
#include <mutex>
#include <thread>

#include "base/http/http.h"
#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "launcher/app/core/controller_internal.h"
#include "launcher/app/core/errors.h"
#include "updates/fsutil/fsutil.h"

namespace app {

namespace {

// The product's runner: every task on a thread of its own. Tasks end by themselves or
// through their cancellation; nothing waits for them.
class threadRunner final : public TaskRunner {
 public:
  void Run(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
};

}  // namespace

bool Busy(Phase p) { return p == PhaseChecking || p == PhaseUpdating || p == PhaseRepairing; }

std::string TextOf(Lang lang, std::string_view key, const TextArgs& args) {
  if (args.empty()) return T(lang, key);
  std::vector<FormatArg> list;
  list.reserve(args.size());
  for (const TextArg& a : args) list.push_back(a.Format());
  return TArgs(lang, key, list);
}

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

void Controller::relay::Post(std::function<void()> fn) {
  std::lock_guard lock(mu);
  if (env) env->Post(std::move(fn));
}

void Controller::relay::Detach() {
  std::lock_guard lock(mu);
  env = nullptr;
}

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
  pending.reset();
  posted = false;
  return p;
}

std::unique_ptr<Controller> NewController(Env& env, Options options) {
  return std::unique_ptr<Controller>(new Controller(env, std::move(options)));
}

Controller::Controller(Env& env, Options options)
    : env_(env), opt_(std::move(options)), relay_(std::make_shared<relay>()), root_(base::Context::Background()) {
  // A configuration without a brand is broken as a whole: run on the built-in defaults.
  cfg_ = opt_.Config.Brand.empty() ? DefaultConfig() : opt_.Config;
  tasks_ = opt_.Tasks ? opt_.Tasks : std::make_shared<threadRunner>();
  timers_ = opt_.Timers ? opt_.Timers : &base::RealTimers();
  relay_->env = &env_;
  if (opt_.HTTPClient) {
    http_ = opt_.HTTPClient;
  } else {
    base::http::Options ho;
    ho.timeout = std::chrono::seconds(6);
    http_ = std::make_shared<base::http::Client>(ho);
  }
  S = opt_.SettingsPath.empty() ? DefaultSettings() : LoadSettings(opt_.SettingsPath);
  if (ParsedLang pl = ParseLang(S.Language); pl.ok) {
    Lang = pl.lang;
  } else if (opt_.DefaultLang) {
    Lang = *opt_.DefaultLang;
  } else {
    Lang = Lang::ru;
  }
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  root_ = ctx;
  rootCancel_ = cancel;
  progress_ = std::make_shared<progressSlot>();
  progress_->rel = relay_;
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

void Controller::Start() {
  ClientRoot = DetectClientRoot(opt_.ExeDir, S.ClientRoot, cfg_.GameExe);
  base::Log().Logf("client root: {} (exe dir {}, saved {})", base::Quote(ClientRoot), base::Quote(opt_.ExeDir),
                   base::Quote(S.ClientRoot));
  Status.Local = ClientRoot.empty() ? std::string() : S.ClientVersion(ClientRoot);
  startStatus();
  loadFeed();
  if (ClientRoot.empty()) {
    setNoClient();
  } else {
    check();
  }
  startSelfUpdate();
  env_.Changed();
}

bool Controller::Shutdown() {
  save();
  if (Busy(Phase) && cancel_) {
    closing_ = true;
    cancel_();
    return false;
  }
  rootCancel_();
  return true;
}

void Controller::Stop() {
  if (cancel_) cancel_();
  rootCancel_();
}

void Controller::save() {
  if (opt_.SettingsPath.empty() || opt_.DryRun) return;
  if (base::Error e = SaveSettings(opt_.SettingsPath, S)) base::Log().Logf("settings: save failed: {}", e.text());
}

std::string Controller::VersionText(std::string_view v) {
  return base::TrimSpace(v).empty() ? std::string("—") : std::string(v);
}

void Controller::setStage(std::string key, TextArgs args) {
  StageKey = std::move(key);
  StageArgs = std::move(args);
}

void Controller::setBanner(app::Banner b) { Banner = std::make_shared<const app::Banner>(std::move(b)); }

void Controller::setNoClient() {
  Phase = PhaseNoClient;
  setStage("stage.no_client");
  setBanner({.Kind = BannerError, .Key = "err.no_client", .Action = ActionChooseFolder});
}

void Controller::clearUpdateBanner() {
  if (!Banner) return;
  const app::Banner& b = *Banner;
  if (b.Action == ActionRetryCheck || b.Action == ActionRetryUpdate || b.Action == ActionConfirmUpdate ||
      b.Key == "info.canceled" || b.Key == "err.busy" || b.Key == "err.test_release")
    Banner.reset();
}

void Controller::showError(const base::Error& err, BannerAction action) {
  auto [key, detail] = ErrorKey(err);
  app::Banner b{.Kind = key == "info.canceled" ? BannerInfo : BannerError, .Key = key, .Action = action};
  if (detail) b.Args.push_back(shortErr(err));
  setBanner(std::move(b));
}

void Controller::notify(std::string_view key, const TextArgs& args) {
  env_.Notify(T("notify.title"), TextOf(Lang, key, args));
}

std::string Controller::ButtonKey() const {
  switch (Phase) {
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

bool Controller::ButtonEnabled() const {
  if (prePlay_) return false;
  return Phase != PhaseIdle && Phase != PhaseChecking && Phase != PhaseLaunching;
}

bool Controller::ButtonSecondary() const { return Phase == PhaseUpdating || Phase == PhaseRepairing; }

void Controller::MainAction() {
  switch (Phase) {
    case PhaseNoClient:
      ChooseFolder();
      break;
    case PhaseUpdating:
    case PhaseRepairing:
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
  if (Phase == PhaseUpdating || Phase == PhaseRepairing) return PhaseText(Prog.Phase);
  if (StageKey.empty()) return {};
  return TextOf(Lang, StageKey, StageArgs);
}

std::string Controller::PhaseText(std::string_view progressPhase) const {
  if (!progressPhase.empty()) {
    std::string key = "phase." + std::string(progressPhase);
    std::string text = T(key);
    if (text != key) return text;
  }
  return T(Phase == PhaseRepairing ? "phase.verify" : "stage.updating");
}

void Controller::DismissBanner() {
  Banner.reset();
  env_.Changed();
}

void Controller::DoBannerAction() {
  if (!Banner) return;
  std::shared_ptr<const app::Banner> b = Banner;
  switch (b->Action) {
    case ActionRetryCheck:
      Banner.reset();
      if (!Busy(Phase)) check();
      break;
    case ActionRetryUpdate:
      Banner.reset();
      if (!Busy(Phase)) startUpdate(false);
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
  if (shotFake_ && !ClientRoot.empty()) return {.Exe = true, .GamePak = true, .Bin32 = true};
  return CheckClient(ClientRoot, cfg_.GameExe);
}

std::string Controller::LogsDir() const {
  if (shotFake_) return "C:\\Users\\Player\\AppData\\Roaming\\" + cfg_.AppDir + "\\logs";
  if (opt_.CacheDir.empty()) return {};
  return updates::fsutil::Join(opt_.CacheDir, "logs");
}

bool Controller::fileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(base::FsPath(path), ec);
}

void Controller::SetWindowPos(int x, int y) {
  S.WindowX = x;
  S.WindowY = y;
}

ProgressFunc ControllerTestAccess::ProgressReceiver(Controller& c, uint64_t n) {
  return [slot = c.progress_, n](const Progress& p) { slot->Report(n, p); };
}

}  // namespace app
