// The window's side of the notification area: the icon, its tip and menu, hiding to the
// tray and coming back, the balloon notices and the start-with-Windows entry.
#include <windows.h>
#include <windowsx.h>

#include "base/log.h"
#include "base/text.h"
#include "launcher/app/core/i18n.h"
#include "launcher/app/core/paths.h"
#include "launcher/app/win32/bind.h"
#include "launcher/app/win32/shell.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/window.h"

namespace app {
namespace {

constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The current user's Run value named by the configuration.
class registryRunEntry final : public runEntry {
 public:
  explicit registryRunEntry(std::string name) : name_(std::move(name)) {}
  std::optional<std::string> Read() override { return win32::RegUserString(kRunKey, name_).value_or(std::nullopt); }
  base::Error Write(std::string_view text) override { return win32::SetRegUserString(kRunKey, name_, text); }
  base::Error Delete() override { return win32::DeleteRegUserValue(kRunKey, name_); }

 private:
  std::string name_;
};

// The tray icon's events in version-4 callbacks (LOWORD(lParam)).
constexpr UINT kTrayContextMenu = 0x007B;  // WM_CONTEXTMENU
constexpr UINT kTrayDoubleClick = 0x0203;  // WM_LBUTTONDBLCLK
constexpr UINT kTraySelect = 0x0400;       // NIN_SELECT
constexpr UINT kTrayKeySelect = 0x0401;    // NIN_KEYSELECT

}  // namespace

void window::addTray() {
  if (!trayArea.taskbarCreated) trayArea.taskbarCreated = win32::RegisterWindowMessage("TaskbarCreated");
  const UINT d = DPI();
  trayArea.tray.Wnd = hwnd;
  trayArea.tray.ID = 1;
  trayArea.tray.Callback = kMsgTray;
  if (!trayArea.tray.Icon) {
    trayArea.tray.Icon = win32::LoadIconRes(inst, 1, win32::SystemMetricsForDPI(SM_CXSMICON, d),
                                            win32::SystemMetricsForDPI(SM_CYSMICON, d));
  }
  trayArea.trayTip = ctl ? ctl->TrayTip() : opt.Config.Brand;
  const bool added = trayArea.tray.Add(trayArea.trayTip);
  base::Log().Logf("tray icon: Shell_NotifyIcon(NIM_ADD) ok={}, tip {}", added, base::Quote(trayArea.trayTip));
  // Any program may broadcast "TaskbarCreated", and Explorer does on some display changes,
  // while our icon still exists: the add then fails because it is there. An icon that
  // takes the tip is kept; only an icon that is really missing ends close-to-tray.
  trayArea.trayOK = added || trayArea.tray.SetTip(trayArea.trayTip);
  if (!added && trayArea.trayOK) base::Log().Line("tray icon: already present, kept (NIM_MODIFY ok)");
}

void window::updateTrayTip() {
  if (!trayArea.trayOK || destroyed || !ctl) return;
  std::string tip = ctl->TrayTip();
  if (tip == trayArea.trayTip) return;
  trayArea.trayTip = std::move(tip);
  trayArea.tray.SetTip(trayArea.trayTip);
}

void window::hideToTray() {
  if (ctl) {
    if (win32::IsWindowVisible(hwnd) && !win32::IsIconic(hwnd)) {
      RECT r = win32::GetWindowRect(hwnd);
      ctl->SetWindowPos(r.left, r.top);
    }
    ctl->Save();
  }
  // A typed password must not wait in a hidden window: closing the dialog empties its box.
  if (userInput) userInput->closeModal();
  win32::ShowWindow(hwnd, SW_HIDE);
  trayArea.hiddenInTray = true;
  if (ctl) ctl->SetBackground(true);
  base::Log().Line("hidden to the tray");
  if (ctl && !ctl->S.TrayHintShown && trayArea.trayOK) {
    trayArea.tray.Balloon(T(ctl->Lang, "notify.title"), T(ctl->Lang, "tray.hint"));
    ctl->MarkTrayHintShown();
  }
}

void window::startHiddenInTray() {
  trayArea.hiddenInTray = true;
  if (ctl) ctl->SetBackground(true);
  base::Log().Line("started hidden in the tray");
}

void window::showFromTray() {
  win32::ShowWindow(hwnd, win32::IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
  win32::SetForegroundWindow(hwnd);
}

void window::shownAgain() {
  if (!trayArea.hiddenInTray) return;
  trayArea.hiddenInTray = false;
  if (ctl) {
    ctl->SetBackground(false);
    ctl->RefreshStatus();
  }
  win32::InvalidateRect(hwnd, nullptr, false);
  ensureTimer();
}

void window::onTrayMessage(WPARAM wp, LPARAM lp) {
  switch (LOWORD(lp)) {
    case kTrayContextMenu: {
      int x = GET_X_LPARAM(wp), y = GET_Y_LPARAM(wp);
      if (x == 0 && y == 0) {
        // Opened with the keyboard: no point comes with it.
        POINT at = win32::CursorPos();
        x = at.x;
        y = at.y;
      }
      std::vector<win32::MenuItem> items;
      if (ctl) {
        for (const TrayItem& item : ctl->TrayMenu()) items.push_back({static_cast<UINT>(item.ID), item.Label, item.Enabled});
      }
      UINT chosen = 0;
      whileModal([&] { chosen = win32::PopupMenu(hwnd, x, y, items); });
      trayCommand(chosen);
      return;
    }
    case kTrayDoubleClick:
    case kTraySelect:
    case kTrayKeySelect:
      showFromTray();
      return;
    default:
      return;
  }
}

void window::trayCommand(UINT id) {
  switch (id) {
    case TrayOpen:
      showFromTray();
      return;
    case TrayPlay:
      showFromTray();
      // The window's main action: in the ready phase it opens the sign-in dialog.
      if (userInput) userInput->doMain();
      return;
    case TrayCheck:
      if (ctl) ctl->TrayCheckNow();
      return;
    case TraySite:
      if (ctl) ctl->OpenURL(ctl->SiteURL());
      return;
    case TrayExit:
      exitFromTray();
      return;
    default:
      return;
  }
}

void window::exitFromTray() {
  if (ctl && ctl->ExitNeedsConfirm()) {
    const std::string text = T(ctl->Lang, "tray.exit_confirm");
    bool yes = false;
    whileModal([&] { yes = ask_ ? ask_(opt.Config.Brand, text) : win32::AskYesNo(hwnd, opt.Config.Brand, text); });
    if (!yes) return;
  }
  exitNow("tray menu: exit");
}

void window::exitNow(std::string_view reason) {
  // Crash reports still in flight are waited for once the window is gone
  // (waitForCrashReports), never here: the window would freeze for as long as the site takes.
  reallyExit = true;
  closeReason = std::string(reason);
  win32::PostMessage(hwnd, WM_CLOSE, 0, 0);
}

void window::waitForCrashReports() {
  if (crashSender && !crashSender->WaitIdle(kCrashSendTimeout)) base::Log().Line("exit: crash reports still in flight");
}

void window::Notify(const std::string& title, const std::string& text) {
  // Notices are for a launcher out of sight; shown ones are on the window already.
  if (!trayArea.trayOK || !trayArea.hiddenInTray || destroyed || text.empty()) return;
  if (!notices_.Admit(text)) return;
  const bool ok = trayArea.tray.Balloon(title, text);
  base::Log().Logf("tray notification {} (ok={})", base::Quote(text), ok);
}

void window::setAutostart(bool on) {
  if (!SelfTest()) {
    if (!runEntry_) runEntry_ = std::make_unique<registryRunEntry>(opt.Config.RunValue);
    if (applyAutostart(*runEntry_, on, {launcherExe(), opt.AppDirOverride}).failed()) return;
  }
  if (ctl) ctl->SetAutostartFlag(on);
}

void window::syncAutostart() {
  if (SelfTest() || !ctl) return;
  if (!runEntry_) runEntry_ = std::make_unique<registryRunEntry>(opt.Config.RunValue);
  const bool on = app::syncAutostart(*runEntry_, {launcherExe(), opt.AppDirOverride});
  // Kept in memory only: the registry is what counts.
  ctl->NoteAutostart(on);
}

}  // namespace app
