// Run: the window side of the launcher, from the single-instance check to the end of the
// message loop.
#include <windows.h>

#include <fmt/format.h>

#include <filesystem>
#include <future>
#include <system_error>

#include "base/background.h"
#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "launcher/app/core/config.h"
#include "launcher/app/core/crash_report.h"
#include "launcher/app/core/i18n.h"
#include "launcher/app/core/paths.h"
#include "launcher/app/core/protect.h"
#include "launcher/app/ui/fonts.h"
#include "launcher/app/ui/text.h"
#include "launcher/app/win32/bind.h"
#include "launcher/app/win32/gdiplus.h"
#include "launcher/app/win32/process.h"
#include "launcher/app/win32/shell.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/crash.h"
#include "launcher/app/window/log_setup.h"
#include "launcher/app/window/shot_fakes.h"
#include "launcher/app/window/shot_runner.h"
#include "launcher/app/window/shot_script.h"
#include "launcher/app/window/window.h"
#include "updates/fsutil/fsutil.h"

namespace filepath = base::filepath;

namespace app {
namespace {
namespace fsutil = updates::fsutil;

// The architecture this executable was built for, as the start line names it.
#ifdef _WIN64
constexpr std::string_view kBuildArch = "amd64";
#else
constexpr std::string_view kBuildArch = "386";
#endif

// Another instance holds the mutex: show its window (unless this start only wanted the tray)
// and end quietly.
void bringForward(const RunOptions& opts) {
  HWND other = win32::FindWindow(opts.Config.WindowClass);
  if (!other || opts.StartTray) return;
  win32::ShowWindow(other, win32::IsIconic(other) ? SW_RESTORE : SW_SHOW);
  win32::SetForegroundWindow(other);
}

// The "appdir" flag's folder, else the configured folder under the application data, else
// under the temporary folder.
std::string chooseAppDir(const RunOptions& opts) {
  if (!opts.AppDirOverride.empty()) return opts.AppDirOverride;
  if (base::Result<std::string> dir = AppDataDir(opts.Config.AppDir)) return *dir;
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  return filepath::Join(base::Utf8Path(tmp), opts.Config.AppDir);
}

std::string windowsVersionText() {
  win32::WindowsVersionInfo v = win32::WindowsVersion();
  return fmt::format("Windows {}.{} build {}", v.major, v.minor, v.build);
}

// Shuts GDI+ down on every way out of Run.
struct gdiplusSession {
  ~gdiplusSession() { win32::GdiplusShutdown(); }
};

// Run after the self-test's set-up; shot is its runner, none outside the self-test.
base::Error runWindow(RunOptions opts, shotRunner* shot);

}  // namespace

base::Error Run(RunOptions opts) {
  // This thread stays the window's thread for the life of the process.
  win32::SetDPIAwareness();

  // The self-test runs on stand-ins, shown normally, beside any other instance. Its runner
  // outlives GDI+, whose failures it reports when it closes.
  std::unique_ptr<shotRunner> shot;
  if (!opts.ShotDir.empty()) {
    // A filter that selects no screen would leave the run waiting for ever.
    if (shotScript(opts.ShotLang).empty()) return noShotSteps(opts.ShotLang);
    base::Result<std::unique_ptr<shotRunner>> made = newShotRunner(opts.ShotDir, opts.ShotLang);
    if (!made) return made.error();
    shot = std::move(*made);
    opts.Updater = std::make_shared<blockingUpdater>();
    opts.SelfUpdater = std::make_shared<shotSelfUpdater>();
    opts.UpdatedFrom.clear();
    opts.StartTray = false;
    opts.StartMinimized = false;
  }
  if (!shot) return runWindow(std::move(opts), nullptr);
  // A failure that reaches this far ends the self-test's run with its report in the log,
  // and the pictures taken so far stay.
  try {
    return runWindow(std::move(opts), shot.get());
  } catch (const std::exception& e) {
    shot->logf(fmt::format("PANIC: {}\n{}", e.what(), stackText(0)));
  } catch (...) {
    shot->logf(fmt::format("PANIC: unknown exception\n{}", stackText(0)));
  }
  return {};
}

namespace {

base::Error runWindow(RunOptions opts, shotRunner* shot) {
  const bool selfTest = shot != nullptr;

  // One launcher at a time. The mutex handle stays open until the process ends.
  win32::MutexResult mutex = win32::CreateMutex(opts.Config.Mutex);
  if (mutex.alreadyExisted && !selfTest) {
    bringForward(opts);
    return {};
  }

  // The art's pictures decode from here on, while the rest starts and the window is made.
  std::future<artFiles> artLoading = loadAssets();

  if (opts.SelfUpdater && !selfTest) {
    // Copies an earlier self-update left behind; nothing waits for it.
    base::StartBackground("self-update clean-up", [self = opts.SelfUpdater] { self->Cleanup(); });
  }

  const std::string appDir = chooseAppDir(opts);
  setupLog(selfTest ? opts.ShotDir : filepath::Join(appDir, "logs"));
  // Crash reports name the real system from here on.
  systemName = windowsVersionText;
  base::Log().Logf("{} launcher {} starting (windows/{}, {}, elevated {})", opts.Config.Brand, opts.Version, kBuildArch,
                   systemName(), win32::IsElevated());
  base::Log().Logf("built-in config: {}", BuiltinPairName());
  if (!opts.UpdatedFrom.empty()) base::Log().Logf("started by the self-update from {}", opts.UpdatedFrom);

  if (base::Error err = win32::GdiplusStartup()) {
    base::Log().Logf("GDI+: {}", err.text());
    return err;
  }
  gdiplusSession gdiplus;
  // The heading font's probe is Wine's first look at the installed fonts, which takes a
  // while: it runs on a task while the controller and the window are made, and is logged
  // once the window is. (Declared after the GDI+ session, it ends before GDI+ shuts down.)
  std::future<std::string_view> headingFont =
      std::async(std::launch::async, [] { return ui::SerifName(ui::GdipFontMaker().Installed); });
  win32::CoInitialize();

  const std::string exe = launcherExe();
  const std::string exeDir = exe.empty() ? std::string() : filepath::Dir(exe);

  window w(opts, appDir, win32::ModuleHandle());
  w.artFilesLoading = std::move(artLoading);

  // The controller's client waits 6 s for an answer's head, as the feed wants; a crash
  // report gets a client of its own so that its 20 s limit is the one that ends its POST.
  w.crashSender = NewCrashSender(opts.Config.SiteURL + opts.Config.CrashPath);

  Options o;
  o.Config = opts.Config;
  o.Updater = opts.Updater;
  o.SelfUpdater = opts.SelfUpdater;
  o.Protector = selfTest ? std::make_shared<shotProtector>() : std::shared_ptr<Protector>(NewDpapiProtector());
  if (!selfTest) {
    o.SettingsPath = filepath::Join(appDir, "launcher.json");
    o.CacheDir = appDir;
  }
  o.ExeDir = exeDir;
  o.Version = opts.Version;
  o.UpdatedFrom = opts.UpdatedFrom;
  o.DefaultLang = LangFromLANGID(win32::UserUILanguage());
  if (selfTest) {
    // Nothing answers on port 1 of the loopback address: the feed and the status stay down,
    // and no crash report leaves the machine.
    o.DryRun = true;
    o.FeedURL = "http://127.0.0.1:1/launcher.json";
    o.StatusAddr = "127.0.0.1:1";
    o.DefaultLang = Lang::ru;
  } else {
    o.Crash = w.crashSender;
  }
  w.ctl = NewController(w, std::move(o));

  // The art set is installed just before the window is shown: its pictures decode and its
  // layers render while the tray icon and the controller start.
  if (base::Error err = w.createLeavingArt()) {
    base::Log().Logf("create window: {}", err.text());
    return err;
  }
  base::Log().Logf("heading font: {} (Segoe UI fallback when empty)", base::Quote(headingFont.get()));

  w.host().refreshDisplay();
  // A window that is shown gets its tray icon and the autostart entry after its first
  // frame, which does not depend on them; a start in the tray needs the icon first.
  auto addTrayAndAutostart = [&] {
    w.addTray();
    if (!selfTest) w.syncAutostart();
  };
  if (opts.StartTray) addTrayAndAutostart();
  // A start at logon only marks the window as in the tray: nothing to save, no hint.
  const bool hidden = opts.StartTray && w.trayArea.trayOK;
  if (hidden) w.startHiddenInTray();
  w.ctl->Start();
  if (opts.StartTray) w.updateTrayTip();

  w.reduceMotion = !win32::ClientAreaAnimation();
  base::Log().Logf(
      "background animation: setting {}, Windows animations {}; {} fps clock, drift re-rendered {:.0f}×/s on a "
      "worker",
      w.ctl->S.BgAnimation, !w.reduceMotion, 30, 15.0);
  w.finishArt();
  if (!hidden) {
    win32::ShowWindow(w.hwnd, opts.StartMinimized ? SW_SHOWMINNOACTIVE : SW_SHOW);
    win32::UpdateWindow(w.hwnd);
    win32::SetFocus(w.hwnd);
  }
  // The edit boxes, hidden until the sign-in dialog or the settings page shows them, are
  // not in the first frame: made after it.
  w.addEdits();
  if (!opts.StartTray) {
    addTrayAndAutostart();
    w.updateTrayTip();
  }
  w.ensureTimer();
  // The other pages are painted once, in the message loop's first moments, so that a first
  // switch to each finds its text drawn.
  w.Post([&w] { w.warmPages(); });
  if (shot) {
    w.shot = shot;
    shot->start(w);
  }

  MSG msg{};
  const int got = w.pumpMessages(std::nullopt, &msg);
  base::Log().Logf("message loop ended (GetMessage={}, WM_QUIT wParam={})", got, static_cast<long long>(msg.wParam));
  if (w.reallyExit) w.waitForCrashReports();
  base::Log().Line("exit");
  return {};
}

}  // namespace
}  // namespace app
