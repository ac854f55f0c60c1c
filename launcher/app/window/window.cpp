#include "launcher/app/window/window.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <thread>

#include "base/log.h"
#include "launcher/app/core/i18n.h"
#include "launcher/app/win32/bind.h"
#include "launcher/app/win32/gdi.h"
#include "launcher/app/win32/shell.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/crash.h"
#include "launcher/app/window/log_setup.h"
#include "launcher/app/window/shot_runner.h"
#include "launcher/assets/assets.h"
#include <windowsx.h>

namespace app {
namespace {

// The current window: set while a window object lives, read by the procedure's entry point.
std::atomic<window*> current{nullptr};

LRESULT CALLBACK wndProcThunk(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  window* w = current.load();
  if (!w) return win32::DefWindowProc(hwnd, msg, wp, lp);
  // Messages sent during CreateWindowEx come before it returns the handle.
  if (!w->hwnd) w->hwnd = hwnd;
  try {
    return w->wndProc(hwnd, msg, wp, lp);
  } catch (const std::exception& e) {
    return w->procFailed("wndProc", msg, e.what());
  } catch (...) {
    return w->procFailed("wndProc", msg, "unknown exception");
  }
}

}  // namespace

// The self-test logs the failure and goes on, so that one bad state does not lose the rest
// of its pictures; otherwise nothing of the window's state can be trusted any more: the
// report goes to the crash log and the process ends.
LRESULT window::procFailed(std::string_view proc, UINT msg, std::string_view what) const {
  std::string report = fmt::format("PANIC in {} msg {:#x}: {}\n{}", proc, msg, what, stackText(1));
  base::Log().Line(report);
  if (SelfTest()) return 0;
  writeCrashReport(report);
  ::TerminateProcess(::GetCurrentProcess(), 3);
  std::abort();
}

window::window(RunOptions o, std::string dir, HINSTANCE instance)
    : inst(instance), opt(std::move(o)), appDir(std::move(dir)) {
  rendering.warpWorkers = app::warpWorkers();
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
  if (edits.editBrush) win32::DeleteObject(edits.editBrush);
  if (classRegistered_) ::UnregisterClassW(win32::StrPtr(opt.Config.WindowClass).c_str(), inst);
  if (edits.editFont) win32::DeleteObject(edits.editFont);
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

namespace {

// The emblem's bitmap with its resampling for the home page's logo at scale s made, as the
// first drawing there would make it (a picture drawn at its own size is not resampled).
base::Result<ui::Image> emblemImage(const ui::Picture& picture, const ui::MainLayout& lay, double s) {
  base::Result<ui::Image> img = ui::NewImage(picture);
  if (!img) return img;
  const ui::PxRect px = emblemRect(lay.Logo, img->W(), img->H()).ToPx(s);
  if (px.W != img->W() || px.H != img->H()) (void)ui::ResampledOf(img->Ref(), px.W, px.H);
  return img;
}

}  // namespace

std::future<artFiles> loadAssets() {
  return std::async(std::launch::async, [] { return loadArt(assets::Files()); });
}

base::Error window::create() {
  base::Error err = createLeavingArt();
  if (err) return err;
  finishArt();
  addEdits();
  return {};
}

void window::addEdits() {
  if (!ctl || !hwnd || edits.editLogin || edits.editPass || edits.editServer) return;
  createEdits();
  fitEdits();
  layoutEdits();
}

base::Error window::createLeavingArt() {
  std::wstring className = win32::StrPtr(opt.Config.WindowClass);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS | CS_OWNDC;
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
  // The art's pictures decode and its layers render on other threads, for the size the
  // window is made at (the client area is the whole window), while this one makes the rest;
  // finishArt makes them again should the window come out at another size or scale.
  artStarted_ = std::chrono::steady_clock::now();
  if (ctl) {
    std::future<artFiles> files = artFilesLoading.valid() ? std::move(artFilesLoading) : loadAssets();
    std::promise<builtArt> viewsMade;
    artViews_ = viewsMade.get_future();
    artBuilding_ = std::async(std::launch::async, [files = std::move(files), viewsMade = std::move(viewsMade),
                                                   w = place.w, h = place.h, s = scale, lay = ui::Main()]() mutable {
      std::future<ui::Picture> overlay;
      if (w > 0 && h > 0) overlay = std::async(std::launch::async, [w, h] { return overlayLayer(w, h); });
      auto decoded = std::make_shared<artFiles>(files.get());
      builtArt views{.w = w, .h = h, .scale = s, .files = decoded}, out = views;
      if (decoded->emblem) views.emblem = std::make_shared<base::Result<ui::Image>>(emblemImage(*decoded->emblem, lay, s));
      // The background element, the longest to make, on a task of its own: the views'
      // layers go to the window (which paints the interface with them) while it is made.
      std::future<warpSource> source;
      if (w > 0 && h > 0) {
        source = std::async(std::launch::async,
                            [decoded, w, h] { return bgraFromRGBA(backgroundLayer(decoded->slots, w, h)); });
        views.art = prepareArt(renderViewArt(decoded->slots, w, h, s, lay, std::move(overlay)));
      }
      viewsMade.set_value(std::move(views));
      if (source.valid()) out.art.source = source.get();
      return out;
    });
  }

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

  // The drawing: the views over the controller, the input dispatch over both and the
  // background pipeline. The interface is painted once without the art (its fonts and
  // text are then made for the first frame).
  if (ctl) {
    views = std::make_unique<view>(newView(*ctl, ui::Main()));
    userInput = std::make_unique<input>(*views, *ctl, static_cast<inputHost&>(*this));
    userInput->scale = scale;
    rendering.bands = std::make_unique<base::BandPool>(rendering.warpWorkers - 1);
    rendering.pipe = std::make_unique<bgPipe>(
        [queue = queue_](std::function<void()> fn) { queue->Post(std::move(fn)); },
        [](const std::string& msg) { base::Log().Line(msg); }, rendering.warpWorkers, pooledTasks(*rendering.bands));
    rendering.pipe->setBands(rendering.bands.get());
  }
  applyScale();
  if (views) warmUpUI();

  // From now on every Post wakes the window; closures posted before it run now.
  queue_->Attach([target = hwnd] { win32::PostMessage(target, kMsgDrain, 0, 0); });
  return {};
}

void window::installViewArt() {
  builtArt got = artViews_.get();
  const artFiles& files = *got.files;
  for (const std::string& problem : files.problems) base::Log().Logf("asset problem: {}", problem);
  views->playRect = playRect(views->lay, files.slots[kSlotPlay]);
  if (files.emblem) {
    base::Result<ui::Image> img = got.emblem ? std::move(*got.emblem) : ui::NewImage(*files.emblem);
    if (img) {
      rendering.emblemImg = std::move(*img);
      views->emblem = rendering.emblemImg.Ref();
      views->emblemW = rendering.emblemImg.W();
      views->embH = rendering.emblemImg.H();
    } else {
      base::Log().Logf("emblem: {}", img.error().text());
    }
  }
  if (cw < 1 || ch < 1 || got.w != cw || got.h != ch || got.scale != scale) return;
  installViewLayers(std::move(got.art.layers));
  // The frame itself is composed once the source is in; a window in the tray waits for
  // its first showing, as render does.
  composeTimes painted;
  if (!HiddenInTray() && prepareUI(painted)) rendering.needCompose = true;
}

void window::finishArt() {
  if (artViews_.valid()) installViewArt();
  if (!artBuilding_.valid()) return;
  builtArt got = artBuilding_.get();
  rendering.art = std::move(*got.files);
  if (cw < 1 || ch < 1) return;
  // Layers made for a size or scale the window no longer has are made again, now.
  if (got.w == cw && got.h == ch && got.scale == scale) {
    installSource(got.art.source);
    noteArtBuilt(artStarted_);
  } else {
    buildBackgroundNow();
  }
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
  // The edit boxes take this font here; the old one goes only after they hold the new one,
  // so that a box never holds a deleted font.
  HFONT font = win32::CreateFont("Segoe UI", static_cast<int>(std::lround(15 * scale)), FW_NORMAL);
  HFONT old = edits.editFont;
  edits.editFont = font;
  fitEdits();
  if (old) win32::DeleteObject(old);
  if (userInput) userInput->scale = scale;
  layoutEdits();
  if (views && rendering.builds.gen > 0) rebuildBackground();
  if (hwnd && !destroyed) {
    invalidateAll();
    win32::InvalidateRect(hwnd, nullptr, false);
  }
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
  if (trayArea.taskbarCreated != 0 && msg == trayArea.taskbarCreated) {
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
        if (views) rebuildBackground();
        invalidateAll();
        win32::InvalidateRect(hwnd, nullptr, false);
      }
      if (wp == SIZE_MINIMIZED) {
        minimized = true;
      } else if (wp == SIZE_RESTORED && minimized) {
        minimized = false;
        // The status probe is slow while minimised: the restored window asks at once.
        if (ctl) ctl->RefreshStatus();
        requestRender();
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
    case WM_PRINTCLIENT:
      printClient(reinterpret_cast<HDC>(wp));
      return 0;
    case WM_DISPLAYCHANGE:
      host_.refreshDisplay();
      invalidateAll();
      break;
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
      // The edit boxes' notifications; menu accelerators and stray commands must not
      // reach the default handling.
      return onCommand(wp, lp);
    case WM_CTLCOLOREDIT:
      win32::SetTextColor(reinterpret_cast<HDC>(wp), RGB(0xEF, 0xE4, 0xC8));
      win32::SetBkColor(reinterpret_cast<HDC>(wp), ui::FieldBgRGB);
      return reinterpret_cast<LRESULT>(edits.editBrush);
    case WM_NCHITTEST: {
      if (!userInput) break;
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      win32::ScreenToClient(hwnd, &pt);
      return userInput->ncHitTest(pt.x, pt.y) == kHitCaption ? HTCAPTION : HTCLIENT;
    }
    case WM_SETCURSOR:
      // Only for the window itself: the edit boxes forward theirs, and set their own text
      // cursor when this answers with the default.
      if (!userInput || reinterpret_cast<HWND>(wp) != hwnd || LOWORD(lp) != HTCLIENT) break;
      win32::SetCursor(win32::LoadCursor(userInput->handCursor() ? IDC_HAND : IDC_ARROW));
      return TRUE;
    case WM_MOUSEMOVE:
      if (userInput) userInput->onMouseMove(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      return 0;
    case WM_MOUSELEAVE:
      if (userInput) userInput->onMouseLeave();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (userInput) userInput->onLButtonDown(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      return 0;
    case WM_LBUTTONUP:
      if (userInput) userInput->onLButtonUp(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      return 0;
    case WM_CAPTURECHANGED:
      if (userInput) userInput->onCaptureLost();
      return 0;
    case WM_MOUSEWHEEL: {
      if (!userInput) return 0;
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      win32::ScreenToClient(hwnd, &pt);
      userInput->onWheel(GET_WHEEL_DELTA_WPARAM(wp), pt.x, pt.y);
      return 0;
    }
    case WM_KEYDOWN:
      if (userInput && userInput->onKey(static_cast<int>(wp), win32::KeyDown(VK_SHIFT))) return 0;
      break;
    case WM_ACTIVATE:
      if (userInput && LOWORD(wp) == WA_INACTIVE) userInput->onDeactivate();
      break;
    case WM_SETFOCUS:
      if (userInput) userInput->onMainFocus();
      return 0;
    case kMsgRender:
      render();
      return 0;
    case kMsgSubmit:
      if (userInput) userInput->submitModal();
      return 0;
    case kMsgCloseDialog:
      if (userInput) userInput->closeModal();
      return 0;
    case kMsgApplyServer:
      if (userInput) {
        userInput->applyServerField();
        invalidateAll();
      }
      return 0;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_CLOSE) base::Log().Line("WM_SYSCOMMAND SC_CLOSE (Alt+F4 / system menu / taskbar)");
      break;
    case WM_ENTERSIZEMOVE:  // a drag, or the system menu
    case WM_ENTERMENULOOP:
      modalLoop(true);
      break;
    case WM_EXITSIZEMOVE:
    case WM_EXITMENULOOP:
      modalLoop(false);
      break;
    case WM_TIMER:
      if (wp == kTimerFrame) frameIfDue(std::chrono::steady_clock::now());
      if (wp == kTimerShot && shot) shot->tick();
      if (wp == kTimerQuit) {
        base::Log().Line("quit timeout reached, destroying window");
        win32::DestroyWindow(hwnd);
      }
      return 0;
    case kMsgDrain:
      drain();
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

void window::printClient(HDC dc) {
  if (!dc) return;
  composeIfStale();
  if (rendering.bb.DIB() && rendering.bb.W() == cw && rendering.bb.H() == ch)
    win32::BitBlt(dc, 0, 0, cw, ch, rendering.bb.DIB()->DC, 0, 0, SRCCOPY);
  // The edit boxes print themselves over the frame, each at its place. Where the system
  // prints the children as well (Windows' own WM_PRINT), it draws the same boxes again.
  for (HWND box : {edits.editLogin, edits.editPass, edits.editServer}) {
    if (!box || !win32::IsWindowVisible(box)) continue;
    RECT r = win32::GetWindowRect(box);
    POINT at{r.left, r.top};
    win32::ScreenToClient(hwnd, &at);
    POINT origin{};
    ::OffsetViewportOrgEx(dc, at.x, at.y, &origin);
    win32::SendMessage(box, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    ::SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
  }
}

void window::onClose() {
  if (!reallyExit && ctl && ctl->S.TrayOnClose && trayArea.trayOK && !SelfTest()) {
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
  // Also when the last add failed: an icon the shell still shows would outlive us.
  if (trayArea.tray.Wnd) {
    trayArea.tray.Delete();
    trayArea.trayOK = false;
  }
  destroyed = true;
  if (ctl) ctl->Stop();
  if (const std::shared_ptr<gameRun>& run = host_.game()) releaseTicket(*run);
  stopClock();
  if (renderStats.stats.counted()) base::Log().Logf("rendering: {}", statsLine(true));
  // The surfaces go while GDI+ still runs.
  rendering.pipe.reset();
  rendering.bb.Close();
  rendering.spare.Close();
  rendering.uiBuf.Close();
  rendering.warmBuf.Close();
  for (ui::Image& img : rendering.imgs) img.Close();
  rendering.emblemImg.Close();
  rendering.fonts.Close();
  // Replies of tasks still running are dropped from here on.
  queue_->Close();
  win32::PostQuitMessage(0);
}

// ---- Env --------------------------------------------------------------------------------

void window::Changed() {
  if (!hwnd || destroyed) return;
  updateTrayTip();
  invalidateAll();
  ensureTimer();
}

void window::ProgressChanged() {
  if (!hwnd || destroyed) return;
  updateTrayTip();
  // The status region is painted every frame while the bar moves; before that the UI
  // layer holds it. The client tile, the updates entry and, on its page, the updates
  // panel show the same progress.
  if (views) {
    if (!rendering.dynOn) invalidateUIRect(dynRegion());
    if (views->page == ui::Page::Updates) invalidateUIRect(views->lay.Updates.Info);
    invalidateUIRect(views->lay.Tiles[2]);
    invalidateUIRect(views->lay.Nav[2]);
  }
  requestRender();
  ensureTimer();
}

void window::Post(std::function<void()> fn) { queue_->Post(std::move(fn)); }

void window::Quit() { host_.Quit(); }

std::string window::DocumentsDir() { return host_.DocumentsDir(); }


void window::OpenURL(const std::string& url) { host_.OpenURL(url); }

std::optional<std::string> window::PickFolder(const std::string& start) {
  std::optional<std::string> picked;
  whileModal([&] { picked = host_.PickFolder(start); });
  return picked;
}

base::Error window::RestartLauncher() { return host_.RestartLauncher(); }

// ---- hostWindow -------------------------------------------------------------------------

UINT window::DPI() const { return hwnd ? win32::DPIForWindow(hwnd) : 96; }

bool window::HiddenInTray() const { return trayArea.hiddenInTray; }

void window::Destroy(std::string_view reason) {
  if (!reason.empty()) closeReason = std::string(reason);
  // The frame clock comes with the animations; destroying the window ends the loop.
  if (hwnd && !destroyed) win32::DestroyWindow(hwnd);
}

}  // namespace app
