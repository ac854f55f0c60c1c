#include "launcher/app/window/window.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "base/log.h"
#include "launcher/app/core/i18n.h"
#include "launcher/app/win32/bind.h"
#include "launcher/app/win32/gdi.h"
#include "launcher/app/win32/shell.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/crash.h"
#include "launcher/app/window/log_setup.h"

namespace app {
namespace {

// The current window: set while a window object lives, read by the procedure's entry point.
std::atomic<window*> current{nullptr};

// A failure escaped a message handler. The self-test logs it and goes on, so that one bad
// state does not lose the rest of its pictures; otherwise nothing of the window's state can
// be trusted any more: the report goes to the crash log and the process ends.
LRESULT handlerFailed(const window& w, UINT msg, const std::string& what) {
  std::string report = fmt::format("PANIC in wndProc msg {:#x}: {}\n{}", msg, what, stackText(1));
  base::Log().Line(report);
  if (!w.opt.ShotDir.empty()) return 0;
  writeCrashReport(report);
  ::TerminateProcess(::GetCurrentProcess(), 3);
  std::abort();
}

LRESULT CALLBACK wndProcThunk(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  window* w = current.load();
  if (!w) return win32::DefWindowProc(hwnd, msg, wp, lp);
  // Messages sent during CreateWindowEx come before it returns the handle.
  if (!w->hwnd) w->hwnd = hwnd;
  try {
    return w->wndProc(hwnd, msg, wp, lp);
  } catch (const std::exception& e) {
    return handlerFailed(*w, msg, e.what());
  } catch (...) {
    return handlerFailed(*w, msg, "unknown exception");
  }
}

// The palette colours of the placeholder painting, as GDI colour values.
constexpr COLORREF kBackground = RGB(0x06, 0x14, 0x1B);  // the dark ink of the night scene
constexpr COLORREF kBrandColour = RGB(0xE8, 0xC0, 0x6A);  // main gold
constexpr COLORREF kStageColour = RGB(0xE2, 0xDC, 0xCB);  // the status line's text
constexpr COLORREF kMutedColour = RGB(0x8E, 0xA7, 0xA3);
constexpr COLORREF kErrorColour = RGB(0xE2, 0x58, 0x4B);
constexpr COLORREF kInfoColour = RGB(0x57, 0xC7, 0xD6);

// Draws one centred line of text in the band (top, top + height) of the client width.
void centredLine(HDC dc, std::string_view text, std::string_view face, int pixelHeight, int weight, COLORREF colour,
                 int width, int top, int height) {
  if (text.empty()) return;
  HFONT font = win32::CreateFont(face, pixelHeight, weight);
  HGDIOBJ old = font ? win32::SelectObject(dc, font) : nullptr;
  win32::SetTextColor(dc, colour);
  RECT band{0, top, width, top + height};
  win32::DrawText(dc, text, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (font) {
    win32::SelectObject(dc, old);
    win32::DeleteObject(font);
  }
}

}  // namespace

window::window(RunOptions o, std::string dir, HINSTANCE instance)
    : inst(instance), opt(std::move(o)), appDir(std::move(dir)) {
  warpWorkers = std::clamp(static_cast<int>(std::thread::hardware_concurrency() / 2), 1, 4);
  current.store(this);
}

window::~window() {
  stopClock();
  queue_->Close();
  if (hwnd && win32::IsWindow(hwnd)) win32::DestroyWindow(hwnd);
  // The Controller may still reach its Env while it goes.
  ctl.reset();
  window* self = this;
  current.compare_exchange_strong(self, nullptr);
  if (classRegistered_) ::UnregisterClassW(win32::StrPtr(opt.Config.WindowClass).c_str(), inst);
  if (editFont) win32::DeleteObject(editFont);
}

scaleRule window::scaling() const {
  return scaleRule{.forceScale = opt.ForceScale};
}

placement window::initialPlacement() const {
  placementInputs in;
  if (ctl && ctl->S.WindowX && ctl->S.WindowY) {
    in.saved = savedPos{*ctl->S.WindowX, *ctl->S.WindowY};
    const int px = in.saved->x + 40, py = in.saved->y + 20;
    if (HMONITOR there = win32::MonitorFromPoint(px, py, MONITOR_DEFAULTTONULL)) {
      win32::MonitorInfoResult mi = win32::MonitorInfo(there);
      if (mi.ok) {
        const RECT& r = mi.info.rcWork;
        in.atSaved = monitorArea{{r.left, r.top, r.right, r.bottom}, win32::DPIForPoint(px, py)};
      }
    }
  }
  if (!in.atSaved) {
    win32::MonitorInfoResult mi = win32::MonitorInfo(win32::MonitorFromPoint(0, 0, MONITOR_DEFAULTTONEAREST));
    if (mi.ok) {
      const RECT& r = mi.info.rcWork;
      in.nearestOrigin = monitorArea{{r.left, r.top, r.right, r.bottom}, win32::DPIForPoint(r.left + 1, r.top + 1)};
    }
    in.dpiAtOrigin = win32::DPIForPoint(1, 1);
  }
  return app::initialPlacement(in, scaling());
}

base::Error window::create() {
  std::wstring className = win32::StrPtr(opt.Config.WindowClass);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = wndProcThunk;
  wc.hInstance = inst;
  wc.hIcon = win32::LoadIconRes(inst, 1, win32::GetSystemMetrics(SM_CXICON), win32::GetSystemMetrics(SM_CYICON));
  wc.hIconSm = win32::LoadIconRes(inst, 1, win32::GetSystemMetrics(SM_CXSMICON), win32::GetSystemMetrics(SM_CYSMICON));
  wc.hCursor = win32::LoadCursor(IDC_ARROW);
  wc.lpszClassName = className.c_str();
  if (!win32::RegisterClassEx(&wc)) return base::NewError("RegisterClassEx failed");
  classRegistered_ = true;

  const placement place = initialPlacement();
  dpi = place.dpi;
  scale = place.scale;

  constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  HWND made = win32::CreateWindowEx(WS_EX_APPWINDOW, opt.Config.WindowClass, opt.Config.Brand, kStyle, place.x, place.y,
                                    place.w, place.h,
                                    nullptr, nullptr, inst);
  if (!made) return base::NewError("CreateWindowEx failed");
  hwnd = made;

  // Rounded corners, a dark frame and a teal border where the desktop compositor offers
  // them; failures change nothing but the look.
  base::IgnoreError(win32::DwmSetWindowAttributeInt(hwnd, 33, 2));
  base::IgnoreError(win32::DwmSetWindowAttributeInt(hwnd, 20, 1));
  base::IgnoreError(win32::DwmSetWindowAttributeInt(hwnd, 34, 0x0060552A));
  base::IgnoreError(win32::DwmExtendFrame(hwnd, MARGINS{1, 1, 1, 1}));
  // The monitor may give the window another DPI than the point it was placed by.
  if (UINT own = win32::DPIForWindow(hwnd); own != dpi) {
    dpi = own;
    rescaleForMonitor();
  }
  // The frameless client area (WM_NCCALCSIZE) takes effect with a frame change.
  win32::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  RECT client = win32::GetClientRect(hwnd);
  cw = client.right - client.left;
  ch = client.bottom - client.top;

  applyScale();

  // From now on every Post wakes the window; closures posted before it run now.
  queue_->Attach([target = hwnd] { win32::PostMessage(target, kMsgDrain, 0, 0); });
  return {};
}

void window::rescaleForMonitor() {
  win32::MonitorInfoResult mi = win32::MonitorInfo(win32::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
  screenRect work{0, 0, 1920, 1040};
  if (mi.ok) work = {mi.info.rcWork.left, mi.info.rcWork.top, mi.info.rcWork.right, mi.info.rcWork.bottom};
  scale = scaling()(dpi, work);
  ui::PxSize size = ui::WindowSize(scale);
  win32::SetWindowPos(hwnd, nullptr, 0, 0, size.W, size.H, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void window::applyScale() {
  // The edit boxes take this font when they come; the old one goes only after the new one
  // is made, so that a box never holds a deleted font.
  HFONT font = win32::CreateFont("Segoe UI", static_cast<int>(std::lround(15 * scale)), FW_NORMAL);
  if (editFont) win32::DeleteObject(editFont);
  editFont = font;
  if (hwnd && !destroyed) win32::InvalidateRect(hwnd, nullptr, false);
}

void window::onDpiChanged(WPARAM wp, LPARAM lp) {
  dpi = LOWORD(wp);
  const RECT& suggested = *reinterpret_cast<const RECT*>(lp);
  const int cx = (suggested.left + suggested.right) / 2, cy = (suggested.top + suggested.bottom) / 2;
  win32::MonitorInfoResult mi = win32::MonitorInfo(win32::MonitorFromPoint(cx, cy, MONITOR_DEFAULTTONEAREST));
  screenRect work{0, 0, 1920, 1040};
  if (mi.ok) work = {mi.info.rcWork.left, mi.info.rcWork.top, mi.info.rcWork.right, mi.info.rcWork.bottom};
  scale = scaling()(dpi, work);
  ui::PxSize size = ui::WindowSize(scale);
  win32::SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, size.W, size.H, SWP_NOZORDER | SWP_NOACTIVATE);
  applyScale();
}

LRESULT window::wndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (taskbarCreated != 0 && msg == taskbarCreated) {
    addTray();  // the shell restarted without our icon
    return 0;
  }
  switch (msg) {
    case WM_DESTROY:
      onDestroy();
      return 0;
    case WM_SIZE: {
      int width = LOWORD(lp), height = HIWORD(lp);
      if (width != 0 && height != 0 && (width != cw || height != ch)) {
        cw = width;
        ch = height;
        win32::InvalidateRect(hwnd, nullptr, false);
      }
      if (wp == SIZE_MINIMIZED) {
        minimized = true;
      } else if (wp == SIZE_RESTORED && minimized) {
        minimized = false;
        win32::InvalidateRect(hwnd, nullptr, false);
        ensureTimer();
      }
      return 0;
    }
    case WM_SHOWWINDOW:
      if (wp != 0) {
        shownAgain();
        ensureTimer();
      }
      break;
    case WM_SETTINGCHANGE: {
      const bool reduce = !win32::ClientAreaAnimation();
      if (reduce != reduceMotion) {
        reduceMotion = reduce;
        base::Log().Logf("Windows animations switched {}", reduce ? "off" : "on");
        bgSettingChanged();
      }
      break;
    }
    case WM_DPICHANGED:
      onDpiChanged(wp, lp);
      return 0;
    case WM_PAINT:
      onPaint();
      return 0;
    case WM_DISPLAYCHANGE:
      host_.refreshDisplay();
      return 0;
    case WM_CLOSE: {
      std::string reason = closeReason.empty() ? "external (Alt+F4, taskbar, system menu or another program)" : closeReason;
      closeReason.clear();
      base::Log().Logf("WM_CLOSE received: {}", reason);
      onClose();
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_ENDSESSION:
      // Windows logs off or shuts down: the process may end without another message.
      if (wp != 0 && ctl) ctl->Save();
      return 0;
    case WM_NCCALCSIZE:
      if (wp != 0) return 0;  // no frame: the client area is the whole window
      break;
    case WM_NCACTIVATE:
      // lParam -1 keeps the system from painting a frame on activation changes.
      return win32::DefWindowProc(h, msg, wp, -1);
    case WM_COMMAND:
      // Menu accelerators and stray commands must not reach the default handling.
      return 0;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_CLOSE) base::Log().Line("WM_SYSCOMMAND SC_CLOSE (Alt+F4 / system menu / taskbar)");
      break;
    case WM_TIMER:
      if (wp == kTimerQuit) {
        base::Log().Line("quit timeout reached, destroying window");
        win32::DestroyWindow(hwnd);
      }
      return 0;
    case kMsgDrain:
      drain();
      return 0;
    case kMsgFrame:
      onFrame();
      return 0;
    case kMsgTray:
      onTrayMessage(wp, lp);
      return 0;
    default:
      break;
  }
  return win32::DefWindowProc(h, msg, wp, lp);
}

void window::drain() { queue_->Drain(); }

void window::onClose() {
  if (!reallyExit && ctl && ctl->S.TrayOnClose && trayOK && !SelfTest()) {
    hideToTray();
    return;
  }
  if (!ctl) {
    win32::DestroyWindow(hwnd);
    return;
  }
  if (!win32::IsIconic(hwnd) && win32::IsWindowVisible(hwnd)) {
    RECT r = win32::GetWindowRect(hwnd);
    ctl->SetWindowPos(r.left, r.top);
  }
  if (ctl->Shutdown()) {
    win32::DestroyWindow(hwnd);
    return;
  }
  // A check, update or repair is being cancelled: its report ends the program (Quit), or
  // the time-out does when it never comes.
  win32::ShowWindow(hwnd, SW_HIDE);
  win32::SetTimer(hwnd, kTimerQuit, kQuitTimeoutMs);
}

void window::onDestroy() {
  base::Log().Line("WM_DESTROY");
  destroyed = true;
  if (trayOK) {
    tray.Delete();
    trayOK = false;
  }
  if (ctl) ctl->Stop();
  stopClock();
  if (stats.counted()) base::Log().Logf("rendering: {}", statsLine(true));
  // Replies of tasks still running are dropped from here on.
  queue_->Close();
  win32::PostQuitMessage(0);
}

void window::onPaint() {
  const auto started = std::chrono::steady_clock::now();
  PAINTSTRUCT ps{};
  HDC dc = win32::BeginPaint(hwnd, &ps);
  if (!dc) return;
  // Placeholder painting, until the drawing toolkit and the views take the window over:
  // the palette's dark background with the brand, the controller's stage text and its
  // notice centred, in plain GDI.
  HBRUSH bg = win32::CreateSolidBrush(kBackground);
  RECT all{0, 0, cw, ch};
  ::FillRect(dc, &all, bg);
  win32::DeleteObject(bg);
  win32::SetBkMode(dc, TRANSPARENT);
  auto px = [this](double units) { return static_cast<int>(std::lround(units * scale)); };
  centredLine(dc, opt.Config.Brand, "Palatino Linotype", px(72), FW_SEMIBOLD, kBrandColour, cw, ch / 2 - px(110),
              px(100));
  if (ctl) {
    centredLine(dc, ctl->StageText(), "Segoe UI", px(22), FW_NORMAL, kStageColour, cw, ch / 2, px(34));
    Controller::Bar bar = ctl->BarState();
    if (bar.active) centredLine(dc, ctl->PercentText(), "Segoe UI", px(18), FW_NORMAL, kMutedColour, cw, ch / 2 + px(36), px(28));
    if (ctl->Banner) {
      COLORREF colour = ctl->Banner->Kind == BannerError ? kErrorColour : kInfoColour;
      centredLine(dc, TextOf(ctl->Lang, ctl->Banner->Key, ctl->Banner->Args), "Segoe UI", px(18), FW_NORMAL, colour, cw,
                  ch / 2 + px(70), px(28));
    }
    centredLine(dc, fmt::format("{} {}", opt.Config.Brand, ctl->Version()), "Segoe UI", px(14), FW_NORMAL, kMutedColour,
                cw, ch - px(40), px(24));
  }
  win32::EndPaint(hwnd, &ps);
  const auto ended = std::chrono::steady_clock::now();
  stats.add(ended - started, ended);
  ++stats.fullFrame;
}

// ---- Env --------------------------------------------------------------------------------

void window::Changed() {
  if (!hwnd || destroyed) return;
  updateTrayTip();
  win32::InvalidateRect(hwnd, nullptr, false);
  ensureTimer();
}

void window::ProgressChanged() {
  if (!hwnd || destroyed) return;
  updateTrayTip();
  win32::InvalidateRect(hwnd, nullptr, false);
  ensureTimer();
}

void window::Post(std::function<void()> fn) { queue_->Post(std::move(fn)); }

void window::Quit() { host_.Quit(); }

bool window::GameRunning() {
  // The game monitor comes with the game start; until then no game runs from here.
  return false;
}

std::string window::DocumentsDir() { return host_.DocumentsDir(); }

base::Error window::LaunchGame(const GameSpec& game) { return host_.LaunchGame(game); }

void window::GameLaunched(const std::shared_ptr<gameRun>&) {
  // The ticket watch and the game monitor follow the run once they exist; until then the
  // ticket stays published until the next start and the game's end is not reported.
}

void window::GameStarted(std::string_view) {}

void window::OpenURL(const std::string& url) { host_.OpenURL(url); }

std::optional<std::string> window::PickFolder(const std::string& start) { return host_.PickFolder(start); }

base::Error window::RestartLauncher() { return host_.RestartLauncher(); }

// ---- hostWindow -------------------------------------------------------------------------

UINT window::DPI() const { return hwnd ? win32::DPIForWindow(hwnd) : 96; }

bool window::HiddenInTray() const { return hiddenInTray; }

void window::Destroy(std::string_view reason) {
  if (!reason.empty()) closeReason = std::string(reason);
  // The frame clock comes with the animations; destroying the window ends the loop.
  if (hwnd && !destroyed) win32::DestroyWindow(hwnd);
}

}  // namespace app
