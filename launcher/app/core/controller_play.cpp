// The controller's road from the sign-in dialog to a running game and back: Play, the
// pre-play check, the game start, the game's end, and the sign-in's remembered credentials.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "base/crypto.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "launcher/app/core/controller.h"
#include "launcher/app/core/errors.h"
#include "launcher/app/core/gamecfg.h"

namespace app {

// These three are matched by identity through base::Is, not by text. LaunchGame has to return or
// wrap one of them for launchErrorBanner to pick its own message.
const base::Error errAdminNotGranted = base::NewError("administrator rights were not granted");
const base::Error errLoginSessionOpen = base::NewError("another login session is open");
const base::Error errNeedsAdmin = base::NewError("the game requires administrator rights");

namespace {

// The after-start choice as the window applies it; anything unknown is "tray".
std::string_view afterStart(std::string_view saved) {
  if (saved == "close" || saved == "nothing") return saved;
  return "tray";
}

std::string resText(Res r) { return fmt::format("{{{} {}}}", r.W, r.H); }

}  // namespace

// True means the press was accepted, not that the game started: credentials stored for later, a
// dry run and a held press count too. The order of the cases matters, since credentials are
// validated before anything is stored. Only the login is trimmed, because spaces may be part of a
// password.
bool Controller::Play(std::string_view rawLogin, std::string_view password) {
  onMain();
  const std::string login(base::TrimSpace(rawLogin));
  const std::string pass(password);
  bool accepted = false;
  if (!validateCreds(login, pass)) {
  } else if (phase_ != PhaseReady) {
    // Nothing starts now: the credentials wait for the next Play.
    storeCreds(login, pass);
    accepted = true;
  } else if (opt_.DryRun) {
    base::Log().Logf("dry run: would start the game as {}", base::Quote(login));
    accepted = true;
  } else if (!IsClientRoot(clientRoot_, cfg_.GameExe)) {
    // The client may have vanished from disk since the check that set PhaseReady.
    setNoClient();
  } else if (env_.GameRunning()) {
    setBanner({.Kind = BannerError, .Key = "err.already_running"});
  } else {
    // Stored before the start, so the credentials are kept even if the launch fails.
    storeCreds(login, pass);
    if (needPrePlayCheck()) {
      startPrePlayCheck(login, pass);
      accepted = true;
    } else {
      accepted = launch(login, pass);
    }
  }
  env_.Changed();
  return accepted;
}

// The login is checked first and one fault is reported at a time, so fieldError_ and the banner
// name the same field.
bool Controller::validateCreds(std::string_view login, std::string_view password) {
  fieldError_.clear();
  std::optional<ValidationError> bad = ValidateLogin(login);
  if (!bad) bad = ValidatePassword(password);
  if (!bad) return true;
  fieldError_ = bad->Field;
  setBanner({.Kind = BannerError, .Key = bad->Key()});
  return false;
}

// A password that cannot be protected is only logged; the login is still saved and the start goes
// on.
void Controller::storeCreds(std::string_view login, std::string_view password) {
  if (opt_.DryRun) return;
  s_.Login = std::string(login);
  if (base::Error e = s_.SetPassword(opt_.Protector.get(), password))
    base::Log().Logf("remember password: {}", e.text());
  save();
}

// An answer is fresh while its age is below prePlayFresh; at exactly that age a new check is due.
// A default lastCheck_ means that no check time is known.
bool Controller::needPrePlayCheck() const {
  if (!opt_.Updater) return false;
  if (!status_.UpToDate || lastCheck_ == base::WallTime{}) return true;
  return now() - lastCheck_ >= prePlayFresh;
}

// The press is held before check() runs, so that resumePlay or dropPrePlay finds it when the
// answer comes.
void Controller::startPrePlayCheck(std::string login, std::string password) {
  prePlay_ = pendingPlay{.login = std::move(login), .password = std::move(password), .at = steadyNow()};
  base::Log().Line("play: checking the client before the start");
  removeErrorBanner();
  check();
  // The text changes only if check() really entered the checking phase.
  if (phase_ == PhaseChecking) setStage("stage.check_play");
}

// In a state that does not allow a start the press is left held, not dropped; with a new launcher
// ready it waits for the restart.
void Controller::resumePlay() {
  if (!prePlay_ || closing_ || phase_ != PhaseReady || self_.Ready) return;
  pendingPlay press = std::move(*prePlay_);
  // Emptied before launch, so nothing that runs during the start can find the same press and start
  // the game twice.
  prePlay_.reset();
  const base::Duration age = steadyNow() - press.at;
  // Keeps the game from popping up long after the press, for example at the end of a slow
  // download. A press exactly at the limit still starts.
  if (age > prePlayMaxAge) {
    base::Log().Logf("play: the «Play» press is too old ({}), not starting the game",
                     base::FormatDuration(std::chrono::round<std::chrono::seconds>(age)));
  } else {
    if (stageKey_ == "stage.unchecked") base::Log().Line("play: update check failed, starting the game anyway");
    launch(press.login, press.password);
    env_.Changed();
  }
  // Has to come after launch, which reads the password by reference.
  base::SecureWipe(press.password);
}

void Controller::dropPrePlay(std::string_view reason) {
  if (!prePlay_) return;
  base::Log().Logf("play: not starting the game: {}", reason);
  // Resetting the optional frees the string without erasing it, so the wipe comes first.
  base::SecureWipe(prePlay_->password);
  prePlay_.reset();
}

// Called by Play and resumePlay with credentials that Play has validated. The folder is tested
// again because a held press arrives later, possibly after an update.
bool Controller::launch(const std::string& login, const std::string& password) {
  if (!IsClientRoot(clientRoot_, cfg_.GameExe)) {
    setNoClient();
    return false;
  }
  const GameDisplaySpec display = GameDisplay();
  // Neither an empty path nor a failed write stops the start.
  if (const std::string path = SystemCfgPath(); !path.empty()) {
    base::Result<bool> changed = WriteSystemCfg(path, display);
    if (!changed) {
      base::Log().Logf("system.cfg {}: {}", path, changed.error().text());
    } else {
      base::Log().Logf("system.cfg {}: mode {} {}, skip intro {} (changed {})", path, display.Mode, resText(display.Res),
                       display.SkipIntro, *changed);
    }
  }
  phase_ = PhaseLaunching;
  setStage("stage.launching");
  // Reported now because phase_ is back at PhaseReady before this method returns; otherwise the
  // launching stage would not be shown.
  env_.Changed();

  const GameSpec game{.Exe = GameExePath(clientRoot_, cfg_.GameExe),
                      .Host = cfg_.LoginHost,
                      .Port = cfg_.LoginPort,
                      .Locale = cfg_.GameLocale,
                      .Login = login,
                      .Password = password,
                      .RunAsAdmin = s_.RunAsAdmin};
  base::Log().Logf("starting game as {} (admin {})", base::Quote(login), game.RunAsAdmin);
  if (base::Error err = env_.LaunchGame(game)) {
    base::Log().Logf("start game: {}", err.text());
    phase_ = PhaseReady;
    setStage("stage.ready");
    setBanner(launchErrorBanner(err));
    return false;
  }
  // The phase is ready again although the game runs; gameRunning_ carries that fact.
  phase_ = PhaseReady;
  setStage("stage.game_started");
  gameRunning_ = true;
  gameStart_ = now();
  // Kept apart from s_.Login, which Logout can clear while the game runs; the crash report needs
  // the login that was started.
  gameLogin_ = login;
  removeErrorBanner();
  env_.GameStarted(afterStart(s_.AfterStart));
  return true;
}

app::Banner Controller::launchErrorBanner(const base::Error& err) {
  if (base::Is(err, errAdminNotGranted)) return {.Kind = BannerError, .Key = "err.uac_canceled"};
  if (base::Is(err, errLoginSessionOpen)) return {.Kind = BannerError, .Key = "err.ticket_busy"};
  if (base::Is(err, errNeedsAdmin)) return {.Kind = BannerError, .Key = "err.elevation", .Action = ActionSettings};
  return {.Kind = BannerError, .Key = "err.launch", .Args = {shortErr(err)}};
}

// Banners of other kinds stay, such as the request to confirm a large update, which must outlast a
// game start.
void Controller::removeErrorBanner() {
  if (banner_ && banner_->Kind == BannerError) banner_.reset();
}

// Without the app:: prefix the name would find this method instead of the free function.
std::string Controller::SystemCfgPath() const {
  onMain();
  return app::SystemCfgPath(env_.DocumentsDir(), clientRoot_, cfg_.GameExe, cfg_.DocFolders);
}

// In "game" mode no size or position is chosen, only WindowFit. The other modes give positions in
// desktop coordinates, so the monitor's origin is included.
GameDisplaySpec Controller::GameDisplay() const {
  onMain();
  GameDisplaySpec shown{.Mode = std::string(ParseDisplayMode(s_.DisplayMode)),
                       .SkipIntro = s_.SkipIntro,
                       .WindowFit = display_.DefaultRes()};
  if (shown.Mode == kModeGame) return shown;
  shown.Res = CurrentRes();
  if (shown.Mode == kModeWindow && display_.Work.Valid()) {
    const Point origin = display_.Origin;
    shown.Pos.X = origin.X + display_.WorkOff.X + (display_.Work.W - shown.Res.W) / 2;
    // The title bar must stay reachable: with origin 0, work height 700, window height 720 and
    // chrome 39, centring gives -59 / 2 = -29, which is raised to 0.
    shown.Pos.Y = std::max(origin.Y + display_.WorkOff.Y + (display_.Work.H - shown.Res.H - display_.Chrome.H) / 2,
                          origin.Y);
  } else if (shown.Mode == kModeBorderless) {
    shown.Pos = display_.Origin;
  }
  return shown;
}

// gameRunning_ is cleared first, since maybeRestartSelf refuses to restart while it is set.
void Controller::GameExited(uint32_t code, base::Duration runTime, std::vector<CrashLog> logs) {
  onMain();
  gameRunning_ = false;
  base::Log().Logf("game exited: code {:#x} after {}", code,
                   base::FormatDuration(std::chrono::round<std::chrono::seconds>(runTime)));
  // A stage that other work set while the game ran is kept.
  if (stageKey_ == "stage.game_started") setStage("stage.ready");
  if (code != 0 && s_.CrashReports && opt_.Crash && !opt_.DryRun)
    opt_.Crash->Send(crashReport(runTime < startFailUptime ? "start_fail" : "crash", code, runTime, std::move(logs)));
  CheckAfterGame();
  maybeRestartSelf();
  env_.Changed();
}

CrashReport Controller::crashReport(std::string kind, uint32_t code, base::Duration runTime,
                                    std::vector<CrashLog> logs) const {
  const GameDisplaySpec display = GameDisplay();
  CrashReport r{.Kind = std::move(kind),
                .Launcher = opt_.Version,
                .ExitCode = fmt::format("0x{:08X}", code),
                .UptimeSec = std::chrono::duration_cast<std::chrono::seconds>(runTime).count(),
                .Display = display.Mode,
                .OS = systemName(),
                .Arch = std::string(kArch),
                .Machine = machineID(opt_.CacheDir),
                .Time = base::FormatRFC3339({.utc = std::chrono::floor<std::chrono::seconds>(now())}),
                .Logs = std::move(logs)};
  if (display.Res.Valid()) r.Display += fmt::format(" {}x{}", display.Res.W, display.Res.H);
  // ValidateLogin returns a value when the login is bad, so the negation lets only a valid one
  // into the report.
  if (!ValidateLogin(gameLogin_)) r.Login = gameLogin_;
  return r;
}

std::string Controller::SavedPassword() const {
  onMain();
  return s_.GetPassword(opt_.Protector.get());
}

// All or nothing: ok is set only when Remember is on and the stored pair passes the same rules as
// a typed one. A password that fails them is wiped.
Controller::Credentials Controller::RememberedCredentials() const {
  onMain();
  if (!s_.Remember || s_.Login.empty()) return {};
  std::string password = SavedPassword();
  if (ValidateLogin(s_.Login) || ValidatePassword(password) || password.empty()) {
    base::SecureWipe(password);
    return {};
  }
  return {.login = s_.Login, .password = std::move(password), .ok = true};
}

void Controller::Logout() {
  onMain();
  s_.Login.clear();
  s_.Password.clear();
  save();
  env_.Changed();
}

// The banner is found by its key's start: "login" gives "err.login", which matches
// "err.login_invalid". Field names and banner keys have to keep this shared form.
void Controller::ClearFieldError(std::string_view field) {
  onMain();
  if (fieldError_ != field) return;
  fieldError_.clear();
  if (banner_ && banner_->Key.starts_with("err." + std::string(field))) banner_.reset();
  env_.Changed();
}

}  // namespace app
