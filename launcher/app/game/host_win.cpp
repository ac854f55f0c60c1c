/*
 * Carries out what the launcher's window needs from Windows: measuring its monitor, setting a
 * game's DPI flag, opening links and folders, and restarting or closing the launcher. The methods
 * ask the window for its state at the time of the call and leave the calculations to the functions
 * of host_rules.h. The controller receives the measurement and the window position. In the
 * self-test no link or folder is opened and no restart begins.
 */
#include "launcher/app/game/host.h"

#include <knownfolders.h>

#include "base/log.h"
#include "base/text.h"
#include "launcher/app/core/i18n.h"
#include "launcher/app/game/host_rules.h"
#include "launcher/app/win32/process.h"
#include "launcher/app/win32/shell.h"
#include "launcher/app/win32/window.h"
#include "updates/fsutil/fsutil.h"

namespace app {

namespace {

screenRect rectOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

hostServices::hostServices(hostWindow& window, hostOptions options) : window_(window), opt_(std::move(options)) {}

base::Error hostServices::shellOpen(std::string_view target) {
  // A hook that is set takes the place of the shell for links and folders alike.
  if (ShellOpenForTesting) return ShellOpenForTesting(window_.Handle(), target);
  return win32::ShellOpen(window_.Handle(), target);
}

void hostServices::refreshDisplay() {
  HWND hwnd = window_.Handle();
  Controller* ctl = window_.Ctl();
  // Whenever a step here fails, the controller keeps the display information it had.
  if (!hwnd || !ctl) return;
  HMONITOR monitor = win32::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  win32::MonitorInfoResult mi = win32::MonitorInfo(monitor);
  if (!mi.ok) return;
  const std::string device = win32::MonitorDeviceName(monitor);
  const win32::DisplayModeList list = win32::DisplayModes(device);
  measuredMonitor m{.Monitor = rectOf(mi.info.rcMonitor),
                    .Work = rectOf(mi.info.rcWork),
                    .Current = {list.currentWidth, list.currentHeight},
                    .DPI = static_cast<int>(window_.DPI())};
  m.Modes.reserve(list.modes.size());
  for (const win32::DisplayMode& mode : list.modes) m.Modes.push_back({mode.width, mode.height});
  DisplayInfo info = MeasuredDisplay(m);
  // Compare before SetDisplay, which replaces the stored measurement. info is moved from there, so
  // the log line reads ctl->Display instead.
  const bool changed = DisplayChanged(ctl->Display, info);
  ctl->SetDisplay(std::move(info));
  if (changed)
    base::Log().Line(DisplayLogLine(device, ctl->Display, m.DPI, ctl->DisplayMode(), ctl->CurrentRes()));
}

void hostServices::ensureGameDPIAware(const std::string& exe) {
  const UINT dpi = window_.DPI();
  // At 100 % Windows stretches nothing.
  if (dpi <= 96) return;
  base::Result<std::optional<std::string>> old = win32::RegUserString(kCompatLayersKey, exe);
  // A missing value is not an error: it arrives as an empty optional and counts as an empty text
  // below.
  if (!old) {
    // The value may hold the player's other layers: writing ours over it would lose them.
    base::Log().Logf("game DPI compatibility flag left alone: {}", old.error().text());
    return;
  }
  std::optional<std::string> layers = DPIAwareLayers(old->value_or(std::string()));
  // The flag is already there, so nothing is written or logged.
  if (!layers) return;
  if (base::Error err = win32::SetRegUserString(kCompatLayersKey, exe, *layers)) {
    base::Log().Logf("game DPI compatibility flag: {}", err.text());
    return;
  }
  // The scaling is worked out in whole numbers: 120 DPI gives 120 * 100 / 96 = 125 %.
  base::Log().Logf("game DPI compatibility flag set: {} = {} (Windows scaling {}%)", base::Quote(exe),
                   base::Quote(*layers), dpi * 100 / 96);
}

std::string hostServices::DocumentsDir() {
  // The self-test's fixed folder wins even over one set for testing.
  if (window_.SelfTest()) return std::string(kSampleDocumentsDir);
  if (!DocumentsDirForTesting.empty()) return DocumentsDirForTesting;
  return win32::KnownFolder(FOLDERID_Documents);
}

void hostServices::OpenURL(const std::string& url) {
  if (window_.SelfTest()) {
    base::Log().Logf("self-test: would open {}", url);
    return;
  }
  if (base::Error err = shellOpen(url)) base::Log().Logf("open {}: {}", url, err.text());
}

void hostServices::openFolder(const std::string& path) {
  // The self-test returns before the folder is made, so it leaves nothing on the disk.
  if (path.empty() || window_.SelfTest()) return;
  // A folder that cannot be made shows as the shell's failure to open it.
  base::IgnoreError(updates::fsutil::MkdirAll(path, 0755));
  if (base::Error err = shellOpen(path)) base::Log().Logf("open folder {}: {}", path, err.text());
}

std::optional<std::string> hostServices::PickFolder(const std::string& start) {
  Controller* ctl = window_.Ctl();
  // Without a controller the title falls back to the value-initialised language.
  const std::string title = T(ctl ? ctl->Lang : Lang(), "dialog.choose_folder");
  base::Result<std::string> picked = win32::PickFolder(window_.Handle(), title, start);
  if (picked) return *picked;
  // Cancelling is a normal answer and is not logged; the caller gets nullopt for it and for a
  // failure alike.
  if (!base::Is(picked.error(), win32::ErrDialogCanceled)) base::Log().Logf("folder dialog: {}", picked.error().text());
  return std::nullopt;
}

base::Error hostServices::RestartLauncher() {
  Controller* ctl = window_.Ctl();
  if (!opt_.SelfUpdater || !ctl || window_.SelfTest()) return base::NewError("self-update disabled");
  const restartState state{.HiddenInTray = window_.HiddenInTray(), .Minimized = window_.Minimized()};
  // Windows parks a minimised window far off the screen, so its rectangle is no position to save.
  if (!state.HiddenInTray && !state.Minimized) {
    // The new launcher opens where this one is.
    if (HWND hwnd = window_.Handle()) {
      RECT r = win32::GetWindowRect(hwnd);
      ctl->SetWindowPos(r.left, r.top);
    }
  }
  const std::vector<std::string> args =
      RestartArgs(opt_.Args ? *opt_.Args : win32::CommandLineArgs(), state, opt_.Version);
  // Save before the start, so that the settings are written by the time the new process can read
  // them.
  ctl->Save();
  if (base::Error err = opt_.SelfUpdater->Restart(args)) {
    base::Log().Logf("restart into the new launcher failed: {}", err.text());
    return err;
  }
  base::Log().Line("self-update: new launcher started, closing this one");
  // Reached only after a successful start: when it fails, the window stays and the player still
  // has a launcher.
  window_.Destroy("launcher self-update");
  return {};
}

void hostServices::Quit() {
  base::Log().Line("Quit: cancelled operation finished, destroying window");
  window_.Destroy("");
}

}  // namespace app
