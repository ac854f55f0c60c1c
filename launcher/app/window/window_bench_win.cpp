// Timings, memory and handle counts of the real window under Wine (Xvfb), printed with their
// goals, never asserted. Under Wine an absolute time of a frame says more about the machine
// than about the launcher, so every frame goal is a ratio to a floor measured in the same
// run: plain Win32/GDI windows of the launcher's size, in the same process set-up, doing
// only what a frame of that kind must do, in turns with the launcher's frames:
//   (a) a hover-sized rectangle (560 x 200 at 1920 x 1080) invalidated and copied from a DIB
//       in WM_PAINT;   (b) the same for the whole window;   (c) a fill of (a)'s pixels, then
//       (a);   (d) the 8-pixel cells of the launcher's own cell frames, as one region, copied;
//   (e) a plain window created, its DIB filled, shown, to its first WM_PAINT copied.
// Run without arguments it starts itself once per measurement, so that each one has a fresh
// process (memory, CPU time and caches of its own):
//
//   window_bench.exe                     every measurement below, in turn
//   window_bench.exe first-paint S [F]   from Run to the first frame copied, at scale S
//   window_bench.exe first-floor S [F]   floor (e) at the size of scale S
//                                        (F: a file the figure in ms is appended to)
//   window_bench.exe frames S            drift, hover and page-switch frames with floors
//                                        (a) to (d) in turns, and private bytes
//   window_bench.exe idle                process CPU time over 10 s idle, background still
//   window_bench.exe drift-cpu S         process CPU time over 10 s on the home page with
//                                        the background drifting
//   window_bench.exe soak                the drift with scripted hovers and page switches for
//                                        LAUNCHER_SOAK_SECONDS (default 20) seconds
//
// Scale 1 is the 1280x720 window, 1.5 the 1920x1080 one. Each window is made as the window
// tests make theirs: the built-in configuration, a test window class, tasks that never run.
#include <windows.h>
#include <fmt/format.h>
#include <psapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "launcher/adapters/updates.h"
#include "launcher/app/core/config.h"
#include "launcher/app/core/controller_test_access.h"
#include "launcher/app/core/feed.h"
#include "launcher/app/win32/bind.h"
#include "launcher/app/win32/gdi.h"
#include "launcher/app/win32/gdiplus.h"
#include "launcher/app/win32/shell.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/window.h"
#include "testing/controller/controller_fakes.h"
#include "testing/controller/test_config.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

double msSince(steady::time_point t0) { return std::chrono::duration<double, std::milli>(steady::now() - t0).count(); }
double msOf(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }
double mib(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }
const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// ---- Figures ------------------------------------------------------------------------------

// The durations of one kind of frame, in ms.
struct series {
  std::vector<double> ms;
  void add(double d) { ms.push_back(d); }
  void append(const series& other) { ms.insert(ms.end(), other.ms.begin(), other.ms.end()); }
  bool empty() const { return ms.empty(); }
  // The nearest-rank percentile p (0..1); 0 without samples.
  double pct(double p) const {
    if (ms.empty()) return 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
  }
  double p50() const { return pct(0.5); }
  double p95() const { return pct(0.95); }
  double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
  std::string line() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "p50 %.2f ms, p95 %.2f ms, max %.2f ms (%zu)", p50(), p95(), max(), ms.size());
    return buf;
  }
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One goal on a ratio: the ratio of each repetition and their median against the limit.
void printRatio(const std::string& size, const std::string& what, const std::vector<double>& perRep, double limit) {
  std::string each;
  for (double r : perRep) each += (each.empty() ? "" : " ") + fmt::format("{:.2f}", r);
  const double m = median(perRep);
  std::printf("[%s] ratio %s: %.2f (goal <= %.2f: %s; by repetition %s)\n", size.c_str(), what.c_str(), m, limit,
              verdict(!perRep.empty() && m <= limit), each.c_str());
}

// ---- Process figures ----------------------------------------------------------------------

// The process's private committed bytes as the system counts them. Wine leaves the counter
// at 0; there the committed private regions of the address space are added up instead (the
// window's DIB sections are among them under Wine).
uint64_t privateBytes() {
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof(pmc);
  if (::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc)) &&
      pmc.PrivateUsage > 0)
    return pmc.PrivateUsage;
  uint64_t sum = 0;
  MEMORY_BASIC_INFORMATION mbi{};
  for (const char* at = nullptr; ::VirtualQuery(at, &mbi, sizeof(mbi)) == sizeof(mbi);
       at = static_cast<const char*>(mbi.BaseAddress) + mbi.RegionSize) {
    if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) sum += mbi.RegionSize;
    if (mbi.RegionSize == 0) break;
  }
  return sum;
}

// User plus kernel time of the whole process, in seconds.
double cpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto secs = [](const FILETIME& f) {
    return static_cast<double>((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7;
  };
  return secs(kernel) + secs(user);
}

bool underWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// GDI objects and USER objects of this process. Wine answers 0 to GetGuiResources; there a
// handle's low word alone names it, so the objects are counted by asking for each index
// (every live GDI object; of the USER objects, the windows only).
struct handleCounts {
  DWORD gdi = 0, user = 0;
  bool probed = false;  // counted by index (Wine), not by GetGuiResources
};
handleCounts guiHandles() {
  handleCounts c{::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS),
                 ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS)};
  if ((c.gdi == 0 || c.user == 0) && underWine()) {
    c = {.probed = true};
    const DWORD pid = ::GetCurrentProcessId();
    for (uintptr_t i = 1; i <= 0xFFFF; ++i) {
      if (::GetObjectType(reinterpret_cast<HGDIOBJ>(i)) != 0) ++c.gdi;
      HWND h = reinterpret_cast<HWND>(i);
      DWORD owner = 0;
      if (::IsWindow(h) && ::GetWindowThreadProcessId(h, &owner) && owner == pid) ++c.user;
    }
  }
  return c;
}

// ---- The window --------------------------------------------------------------------------

// One launcher window at a scale, shown, the home page of a ready client with a loaded
// feed; its background drifts when bgAnimation is on.
class benchWindow {
 public:
  benchWindow(double scale, bool bgAnimation) {
    testing_support::WriteFileOrDie(dir.Join("launcher.json"),
                                    bgAnimation ? R"({"bgAnimation": true})" : R"({"bgAnimation": false})");
    RunOptions o;
    o.Config = testing_support::TestConfig();
    o.Config.WindowClass = "QuelmarkLauncherBenchWnd";  // never found by a running launcher
    o.Version = std::string(kVersion);
    o.ForceScale = scale;
    Options opts;
    opts.SettingsPath = dir.Join("launcher.json");
    opts.CacheDir = dir.path();
    opts.Tasks = tasks;
    opts.Config = o.Config;
    opts.Version = o.Version;
    w = std::make_unique<window>(o, dir.path(), win32::ModuleHandle());
    w->ctl = NewController(*w, std::move(opts));

    testing_support::SetReadyHome(*w->ctl);

    if (base::Error err = w->create()) {
      std::printf("window_bench: create: %s\n", err.text().c_str());
      std::exit(1);
    }
    win32::ShowWindow(w->hwnd, SW_SHOW);
    win32::UpdateWindow(w->hwnd);
    w->Post([this] { w->warmPages(); });  // as the launcher's start does
    pump();
  }
  ~benchWindow() {
    if (w && w->hwnd && win32::IsWindow(w->hwnd)) win32::DestroyWindow(w->hwnd);
  }

  // Dispatches what waits in the queue.
  static void pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  // What arrived while pumping.
  struct arrivals {
    int frames = 0, timers = 0, paints = 0, other = 0;
  };
  // Runs the window's message loop for d, frames included (a quit does not end it); each
  // runs after every message and frame, after after each of them (a frame as a message
  // kMsgFrame).
  arrivals pumpFor(steady::duration d, const std::function<void()>& each = nullptr,
                   const std::function<void(const MSG&)>& after = nullptr) {
    arrivals got;
    const auto end = steady::now() + d;
    while (w->pumpMessages(end, nullptr, [&](const MSG& msg) {
      if (msg.message == kMsgFrame) {
        ++got.frames;
      } else if (msg.message == WM_TIMER) {
        ++got.timers;
      } else if (msg.message == WM_PAINT) {
        ++got.paints;
      } else {
        ++got.other;
      }
      if (after) after(msg);
      if (each) each();
    }) == 0) {
    }
    return got;
  }

  // The centre of a design-unit rectangle in client pixels, as a mouse message's point.
  LPARAM pointAt(const ui::Rect& r) const {
    return MAKELPARAM(int(r.CX() * w->scale), int(r.CY() * w->scale));
  }
  // The cursor goes there too: the window asks to hear when the mouse leaves it, and Wine
  // tells it so whenever the real cursor lies outside, which ended hovers at random.
  void moveTo(const ui::Rect& r) {
    POINT p{int(r.CX() * w->scale), int(r.CY() * w->scale)};
    ::ClientToScreen(w->hwnd, &p);
    ::SetCursorPos(p.x, p.y);
    win32::SendMessage(w->hwnd, WM_MOUSEMOVE, 0, pointAt(r));
  }
  void clickAt(const ui::Rect& r) {
    moveTo(r);
    win32::SendMessage(w->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, pointAt(r));
    win32::SendMessage(w->hwnd, WM_LBUTTONUP, 0, pointAt(r));
  }

  testing_support::TempDir dir;
  std::shared_ptr<testing_support::ManualTasks> tasks = std::make_shared<testing_support::ManualTasks>();
  std::unique_ptr<window> w;
};

// The statistics line with the worker's figures the pipeline counted since then.
std::string statsWithWorker(window& w, const warpStats& then) {
  return summary(w.renderStats.stats, warpSince(w.rendering.pipe->stats(), then), int64_t(w.cw) * w.ch,
                 w.rendering.pipe->jobBands(), steady::now());
}


// ---- Floors --------------------------------------------------------------------------------

// The plain window of the floors: a popup of the launcher's client size whose WM_PAINT
// copies the paint rectangle from a DIB of that size, as the launcher's does, and nothing
// else. Hidden while the launcher's frames are timed, shown on top while its own are.
class floorWindow {
 public:
  floorWindow(POINT at, int w, int h) : w_(w), h_(h) {
    base::Result<std::shared_ptr<win32::DIB>> made = win32::NewDIB(w, h);
    if (!made) {
      std::printf("window_bench: floor DIB: %s\n", made.error().text().c_str());
      std::exit(1);
    }
    dib_ = std::move(*made);
    fill({0, 0, w, h}, 0xFF203040);
    hwnd_ = createPlain(at, w, h, this);
  }
  ~floorWindow() {
    if (hwnd_) win32::DestroyWindow(hwnd_);
  }
  floorWindow(const floorWindow&) = delete;
  floorWindow& operator=(const floorWindow&) = delete;

  // Shown above the launcher with its first paint done / hidden again; neither is timed.
  void raise() {
    win32::SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    win32::UpdateWindow(hwnd_);
  }
  void lower() { win32::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW); }

  // (a), (b): r invalidated and painted at once; ms.
  double copy(const RECT& r) {
    const auto t0 = steady::now();
    ::InvalidateRect(hwnd_, &r, FALSE);
    win32::UpdateWindow(hwnd_);
    return msSince(t0);
  }
  double copyAll() {
    const auto t0 = steady::now();
    ::InvalidateRect(hwnd_, nullptr, FALSE);
    win32::UpdateWindow(hwnd_);
    return msSince(t0);
  }
  // (c): r's pixels filled with one colour, then (a).
  double fillAndCopy(const RECT& r, uint32_t colour) {
    const auto t0 = steady::now();
    fill(r, colour);
    ::InvalidateRect(hwnd_, &r, FALSE);
    win32::UpdateWindow(hwnd_);
    return msSince(t0);
  }
  // (d): rectangles as x, y, w, h quadruples invalidated as one region and painted.
  double copyCells(std::span<const int32_t> cells) {
    const auto t0 = steady::now();
    win32::InvalidateRects(hwnd_, cells);
    win32::UpdateWindow(hwnd_);
    return msSince(t0);
  }

  // (e): a plain window created at at, its DIB of w x h filled, shown, to the end of its
  // first WM_PAINT; ms. The window is destroyed afterwards.
  static double firstPaint(POINT at, int w, int h) {
    const auto t0 = steady::now();
    floorWindow f(at, w, h);
    win32::ShowWindow(f.hwnd_, SW_SHOW);
    win32::UpdateWindow(f.hwnd_);
    while (!f.painted_) {
      MSG msg;
      if (::GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
      ::DispatchMessageW(&msg);
    }
    return std::chrono::duration<double, std::milli>(f.paintedAt_ - t0).count();
  }

 private:
  static constexpr wchar_t kClass[] = L"QuelmarkBenchFloorWnd";
  static constexpr wchar_t kSelf[] = L"QuelmarkBenchFloorSelf";

  static HWND createPlain(POINT at, int w, int h, floorWindow* self) {
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = &floorWindow::proc;
      wc.hInstance = win32::ModuleHandle();
      wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      wc.lpszClassName = kClass;
      return win32::RegisterClassEx(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return ::CreateWindowExW(WS_EX_APPWINDOW, kClass, L"floor", WS_POPUP, at.x, at.y, w, h, nullptr, nullptr,
                             win32::ModuleHandle(), self);
  }

  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      // A window property, not GWLP_USERDATA: SetWindowLongPtrW is looked up at run time
      // (32-bit user32 lacks it), and a plain benchmark window needs no binding for it.
      ::SetPropW(h, kSelf, reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    }
    if (msg == WM_NCDESTROY) ::RemovePropW(h, kSelf);
    auto* self = static_cast<floorWindow*>(::GetPropW(h, kSelf));
    if (msg == WM_ERASEBKGND) return 1;
    if (msg == WM_PAINT && self) {
      PAINTSTRUCT ps{};
      HDC dc = win32::BeginPaint(h, &ps);
      RECT r = ps.rcPaint;
      if (r.right <= r.left || r.bottom <= r.top) r = RECT{0, 0, self->w_, self->h_};
      win32::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, self->dib_->DC, r.left, r.top, SRCCOPY);
      win32::EndPaint(h, &ps);
      if (!self->painted_) self->paintedAt_ = steady::now();
      self->painted_ = true;
      return 0;
    }
    return win32::DefWindowProc(h, msg, wp, lp);
  }

  void fill(const RECT& r, uint32_t colour) {
    auto* px = static_cast<uint32_t*>(dib_->Bits);
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, h_); ++y)
      std::fill(px + size_t(y) * w_ + std::max<int>(r.left, 0), px + size_t(y) * w_ + std::min<int>(r.right, w_), colour);
  }

  int w_, h_;
  std::shared_ptr<win32::DIB> dib_;
  HWND hwnd_ = nullptr;
  bool painted_ = false;
  steady::time_point paintedAt_;
};

// The hover-sized rectangle of floors (a) and (c): 560 x 200 pixels at scale 1.5, near the
// middle of the window.
RECT hoverRect(double scale, int cw, int ch) {
  const int w = static_cast<int>(std::lround(560 / 1.5 * scale)), h = static_cast<int>(std::lround(200 / 1.5 * scale));
  const int x = (cw - w) / 2, y = (ch - h) / 2;
  return RECT{x, y, x + w, y + h};
}

// Appends a figure to the file a parent named (none: nothing).
void report(const char* file, double value) {
  if (!file) return;
  std::ofstream(file, std::ios::app) << fmt::format("{:.3f}\n", value);
}

// ---- first-paint ------------------------------------------------------------------------

// Run's window is caught as it is created (a CBT hook of this thread) and its procedure
// wrapped: the first WM_PAINT that returns is the first frame copied. The window is then
// destroyed, which ends Run.
constexpr UINT kMsgBenchEnd = WM_APP + 40;
struct firstPaintWatch {
  std::wstring cls;
  HWND hwnd = nullptr;
  WNDPROC prev = nullptr;
  HHOOK hook = nullptr;
  steady::time_point start, painted;
  bool done = false;
} g_watch;

LRESULT CALLBACK watchProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kMsgBenchEnd) {
    win32::DestroyWindow(h);
    return 0;
  }
  const LRESULT r = win32::CallWindowProc(g_watch.prev, h, msg, wp, lp);
  if (msg == WM_PAINT && !g_watch.done) {
    g_watch.painted = steady::now();
    g_watch.done = true;
    win32::PostMessage(h, kMsgBenchEnd, 0, 0);
  }
  return r;
}

LRESULT CALLBACK cbtHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_CREATEWND && !g_watch.hwnd) {
    HWND h = reinterpret_cast<HWND>(wp);
    wchar_t name[128]{};
    ::GetClassNameW(h, name, 128);
    if (g_watch.cls == name) {
      g_watch.hwnd = h;
      g_watch.prev = win32::SetWindowProc(h, &watchProc);
    }
  }
  return ::CallNextHookEx(g_watch.hook, code, wp, lp);
}

int firstPaint(double scale, const char* out) {
  testing_support::TempDir dir;
  RunOptions o;
  o.Config = testing_support::TestConfig();
  o.Config.WindowClass = "QuelmarkLauncherBenchWnd";
  o.Config.Mutex = "QuelmarkLauncherBenchMutex";
  o.Version = std::string(kVersion);
  o.ForceScale = scale;
  o.Updater = NewFakeUpdater();
  o.AppDirOverride = dir.path();
  g_watch.cls = base::Utf8ToWide(o.Config.WindowClass);
  g_watch.hook = ::SetWindowsHookExW(WH_CBT, &cbtHook, nullptr, ::GetCurrentThreadId());
  g_watch.start = steady::now();
  base::Error err = Run(o);
  ::UnhookWindowsHookEx(g_watch.hook);
  if (err) {
    std::printf("first paint: Run: %s\n", err.text().c_str());
    return 1;
  }
  if (!g_watch.done) {
    std::printf("first paint: no frame was copied\n");
    return 1;
  }
  const double ms = std::chrono::duration<double, std::milli>(g_watch.painted - g_watch.start).count();
  const ui::PxSize size = ui::WindowSize(scale);
  std::printf("first paint at %dx%d, Run to the first frame copied (art built on the way): %.1f ms\n", size.W, size.H,
              ms);
  report(out, ms);
  return 0;
}

// Floor (e) in a process of its own, set up as the launcher's.
int firstFloor(double scale, const char* out) {
  const ui::PxSize size = ui::WindowSize(scale);
  const double ms = floorWindow::firstPaint(POINT{0, 0}, size.W, size.H);
  std::printf("floor (e) at %dx%d, a plain window created, filled and shown to its first paint copied: %.1f ms\n",
              size.W, size.H, ms);
  report(out, ms);
  return 0;
}

// ---- frames ----------------------------------------------------------------------------

// What one repetition of the frames measured: the launcher's frames and the floors.
struct framesRep {
  series drift, driftPresent, cellPresent, hover, hoverOwn, hoverUI, hoverComp, hoverPresent;
  series page, pageUI, pageComp, pagePresent;
  series copyRect, copyAll, fillRect, cells;  // floors (a), (b), (c), (d)
  std::vector<std::vector<int32_t>> cellLists;  // the cells of the drift's cell frames
};

// The background drifts for d on the real clock, each frame timed from its compose to the
// end of its present; frames of the first warm second are not counted.
void driftBlock(benchWindow& b, framesRep& rep, steady::duration d) {
  window& w = *b.w;
  Settings s = w.ctl->S;
  s.BgAnimation = true;
  ControllerTestAccess::SetSettings(*w.ctl, std::move(s));
  w.bgSettingChanged();
  b.pumpFor(500ms);
  // A frame counts as the window's statistics count it: one that invalidated something.
  int64_t counted = w.renderStats.stats.frames;
  b.pumpFor(d, nullptr, [&](const MSG& msg) {
    if (msg.message != kMsgFrame || w.renderStats.stats.frames == counted) return;
    counted = w.renderStats.stats.frames;
    rep.drift.add(msOf(w.renderStats.lastUI + w.renderStats.lastComp + w.renderStats.lastPresent));
    rep.driftPresent.add(msOf(w.renderStats.lastPresent));
    if (!w.rendering.frameFull && !w.rendering.rectBuf.empty()) {
      rep.cellPresent.add(msOf(w.renderStats.lastPresent));
      if (rep.cellLists.size() < 64) rep.cellLists.push_back(w.rendering.rectBuf);
    }
  });
  // The background holds still from here on: the frames below repaint the UI layer only.
  Settings still = w.ctl->S;
  still.BgAnimation = false;
  ControllerTestAccess::SetSettings(*w.ctl, std::move(still));
  w.bgSettingChanged();
  b.pumpFor(300ms);
  w.stopClock();
  b.pump();
}

// Hover frames: onto each widget and off again, one frame a clock period, each timed from
// the frame's start to the end of its present; only frames that repainted part of the UI
// layer count.
constexpr int kHoverTargets = 6;
void hoverBlock(benchWindow& b, framesRep& rep, std::array<series, kHoverTargets>* byWidget) {
  window& w = *b.w;
  const ui::MainLayout& lay = w.views->lay;
  const ui::Rect targets[kHoverTargets] = {lay.Min, lay.CardNews, lay.CardShop, lay.Tiles[0], lay.Nav[1], lay.Nav[4]};
  const ui::Rect away = {lay.CardNews.X + lay.CardNews.W + 2, lay.CardNews.Y - 4, 1, 1};
  for (size_t k = 0; k < std::size(targets); ++k) {
    series one;
    for (const ui::Rect& at : {targets[k], away}) {
      b.moveTo(at);
      w.stopClock();
      for (int i = 0; i < 12; ++i) {
        ::Sleep(33);
        b.pump();
        const auto t0 = steady::now();
        w.onFrame();
        const double ms = msSince(t0);
        if (w.renderStats.lastUIPart) {
          rep.hover.add(ms);
          one.add(ms);
          rep.hoverPresent.add(msOf(w.renderStats.lastPresent));
          rep.hoverOwn.add(ms - msOf(w.renderStats.lastPresent));
          rep.hoverUI.add(msOf(w.renderStats.lastUI));
          rep.hoverComp.add(msOf(w.renderStats.lastComp));
        }
        w.stopClock();
      }
    }
    if (byWidget) (*byWidget)[k].append(one);
  }
}

// Page switches: each page in turn, the whole UI layer repainted and presented.
void pageBlock(benchWindow& b, framesRep& rep) {
  window& w = *b.w;
  for (int p = 1; p <= ui::kPageCount; ++p) {
    ::Sleep(33);
    b.pump();
    const auto t0 = steady::now();
    w.userInput->setPage(static_cast<ui::Page>(p % ui::kPageCount));
    w.render();
    rep.page.add(msSince(t0));
    rep.pageUI.add(msOf(w.renderStats.lastUI));
    rep.pageComp.add(msOf(w.renderStats.lastComp));
    rep.pagePresent.add(msOf(w.renderStats.lastPresent));
  }
  b.pump();
}

// Floors (a) to (d) in turns, one frame a clock period as the launcher's hover frames.
void floorBlock(benchWindow& b, floorWindow& f, framesRep& rep, const RECT& hover) {
  f.raise();
  b.pump();
  // Cells scattered as a drift's motes would leave them, when the drift had no cell frame.
  std::vector<std::vector<int32_t>> lists = rep.cellLists;
  if (lists.empty()) {
    std::vector<int32_t> scatter;
    for (int i = 0; i < 48; ++i) scatter.insert(scatter.end(), {(i * 397) % (b.w->cw - 8), (i * 211) % (b.w->ch - 8), 8, 8});
    lists.push_back(std::move(scatter));
  }
  // Before each frame a clock period passes and the queue is pumped, as before a hover
  // frame: Wine puts the last frame's pixels on the screen there, not in the next frame.
  auto pause = [&] {
    ::Sleep(33);
    b.pump();
  };
  for (int i = 0; i < 16; ++i) {
    pause();
    rep.copyRect.add(f.copy(hover));
    pause();
    rep.fillRect.add(f.fillAndCopy(hover, 0xFF000000u | (0x10101u * static_cast<uint32_t>(i * 13 & 0xFF))));
    pause();
    rep.copyAll.add(f.copyAll());
    pause();
    rep.cells.add(f.copyCells(lists[i % lists.size()]));
  }
  f.lower();
  b.pump();
}

int frames(double scale) {
  benchWindow b(scale, true);
  window& w = *b.w;
  const std::string size = std::to_string(w.cw) + "x" + std::to_string(w.ch);
  POINT origin{0, 0};
  ::ClientToScreen(w.hwnd, &origin);
  floorWindow floor(origin, w.cw, w.ch);
  const RECT hover = hoverRect(scale, w.cw, w.ch);

  // Steady drift on the real clock, a second of warm-up first, for the statistics line and
  // the private bytes.
  w.ensureTimer();
  b.pumpFor(1s);
  (void)w.statsLine(true);
  const warpStats pipe0 = w.rendering.pipe->stats();
  b.pumpFor(4s);
  const uint64_t privBytes = privateBytes();
  std::printf("[%s] drift statistics, the worker's figures from the pipeline: %s\n", size.c_str(),
              statsWithWorker(w, pipe0).c_str());
  (void)w.statsLine(true);
  const double goalMiB = w.cw <= 1280 ? 120 : 250;
  std::printf("[%s] private bytes, drift running: %.1f MiB (goal <= %.0f MiB: %s)\n", size.c_str(), mib(privBytes),
              goalMiB, verdict(mib(privBytes) <= goalMiB));

  // Repetitions, each the launcher's frames of every kind and then the floors; a first
  // hover pass warms the hovers' caches and is not counted.
  constexpr int kReps = 6;
  std::vector<framesRep> reps(kReps);
  framesRep warm;
  driftBlock(b, warm, 1s);
  hoverBlock(b, warm, nullptr);
  std::array<series, kHoverTargets> byWidget;
  for (framesRep& rep : reps) {
    driftBlock(b, rep, 2s);
    hoverBlock(b, rep, &byWidget);
    pageBlock(b, rep);
    floorBlock(b, floor, rep, hover);
  }

  framesRep all;
  std::vector<double> hover50, hover95, drift95, cells50, page50;
  for (const framesRep& r : reps) {
    for (auto [into, from] : {std::pair{&all.drift, &r.drift}, {&all.driftPresent, &r.driftPresent},
                              {&all.cellPresent, &r.cellPresent}, {&all.hover, &r.hover}, {&all.hoverOwn, &r.hoverOwn},
                              {&all.hoverUI, &r.hoverUI}, {&all.hoverComp, &r.hoverComp},
                              {&all.hoverPresent, &r.hoverPresent}, {&all.page, &r.page}, {&all.pageUI, &r.pageUI},
                              {&all.pageComp, &r.pageComp}, {&all.pagePresent, &r.pagePresent},
                              {&all.copyRect, &r.copyRect}, {&all.copyAll, &r.copyAll}, {&all.fillRect, &r.fillRect},
                              {&all.cells, &r.cells}})
      into->append(*from);
    hover50.push_back(r.hover.p50() / r.fillRect.p50());
    hover95.push_back(r.hover.p95() / r.fillRect.p95());
    drift95.push_back(r.drift.p95() / r.copyAll.p95());
    if (!r.cellPresent.empty()) cells50.push_back(r.cellPresent.p50() / r.cells.p50());
    page50.push_back(r.page.p50() / r.copyAll.p50());
  }
  const int hw = hover.right - hover.left, hh = hover.bottom - hover.top;
  std::printf("[%s] %d repetitions, each the launcher's frames then the floors' in turn; figures over all of them:\n",
              size.c_str(), kReps);
  std::printf("[%s] floor (a) %dx%d invalidated and copied:   %s\n", size.c_str(), hw, hh, all.copyRect.line().c_str());
  std::printf("[%s] floor (b) whole window invalidated and copied: %s\n", size.c_str(), all.copyAll.line().c_str());
  std::printf("[%s] floor (c) %dx%d filled, then (a):         %s\n", size.c_str(), hw, hh, all.fillRect.line().c_str());
  std::printf("[%s] floor (d) the drift's cells as one region:  %s\n", size.c_str(), all.cells.line().c_str());
  std::printf("[%s] drift frame, present included:  %s\n", size.c_str(), all.drift.line().c_str());
  std::printf("[%s] drift frame, its present:       %s\n", size.c_str(), all.driftPresent.line().c_str());
  std::printf("[%s] cell frames (%zu of %zu), present:  %s\n", size.c_str(), all.cellPresent.ms.size(),
              all.drift.ms.size(), all.cellPresent.line().c_str());
  std::printf("[%s] hover frame:                    %s\n", size.c_str(), all.hover.line().c_str());
  std::printf("[%s] hover frame, its own work:      %s\n", size.c_str(), all.hoverOwn.line().c_str());
  std::printf("[%s] hover frame, UI layer painted:  %s\n", size.c_str(), all.hoverUI.line().c_str());
  std::printf("[%s] hover frame, the rest of its composing: %s\n", size.c_str(), all.hoverComp.line().c_str());
  std::printf("[%s] hover frame, its present:       %s\n", size.c_str(), all.hoverPresent.line().c_str());
  const char* const names[kHoverTargets] = {"minimise", "news card", "shop card", "status tile", "nav entry 2", "nav entry 5"};
  std::string each;
  for (int k = 0; k < kHoverTargets; ++k)
    each += fmt::format("{}{} {:.2f}/{:.2f}/{:.2f}", k ? ", " : "", names[k], byWidget[k].p50(), byWidget[k].p95(),
                        byWidget[k].max());
  std::printf("[%s] hover frame by widget, p50/p95/max ms: %s\n", size.c_str(), each.c_str());
  std::printf("[%s] page switch:                    %s\n", size.c_str(), all.page.line().c_str());
  std::printf("[%s] page switch, UI layer painted:  %s\n", size.c_str(), all.pageUI.line().c_str());
  std::printf("[%s] page switch, the rest of its composing: %s\n", size.c_str(), all.pageComp.line().c_str());
  std::printf("[%s] page switch, its present:       %s\n", size.c_str(), all.pagePresent.line().c_str());
  std::printf("[%s] full repaints that took a page's kept layer: %lld (of %zu page switches)\n", size.c_str(),
              static_cast<long long>(w.rendering.pageLayers.hits()), all.page.ms.size());
  std::printf("[%s] ratios, each the launcher's figure over the floor's of the same repetition, median:\n",
              size.c_str());
  printRatio(size, "hover p50 / (c) p50", hover50, 1.5);
  printRatio(size, "hover p95 / (c) p95", hover95, 2);
  printRatio(size, "drift p95 / (b) p95", drift95, 1.5);
  printRatio(size, "cell frames' present p50 / (d) p50", cells50, 1.3);
  printRatio(size, "page switch p50 / (b) p50", page50, 5);
  return 0;
}

// ---- idle ------------------------------------------------------------------------------

int idle() {
  benchWindow b(1, false);
  window& w = *b.w;
  w.ensureTimer();
  const auto stopBy = steady::now() + 3s;
  while (w.clockRunning() && steady::now() < stopBy) b.pumpFor(20ms);
  b.pumpFor(200ms);  // a frame on its way, the last paint
  const double cpu0 = cpuSeconds();
  const auto t0 = steady::now();
  benchWindow::arrivals got = b.pumpFor(10s);
  const double cpu = cpuSeconds() - cpu0;
  std::printf("idle for %.1f s, background still: process CPU %.3f s (goal < 0.1 s: %s); clock %s; frames %d, "
              "timers %d, paints %d, other messages %d\n",
              msSince(t0) / 1000, cpu, verdict(cpu < 0.1), w.clockRunning() ? "RUNNING" : "stopped", got.frames,
              got.timers, got.paints, got.other);
  return 0;
}

// Process CPU time per second on the home page with the background drifting at the clock's
// rate, after two seconds of warm-up; compared between two builds run in turns.
int driftCpu(double scale) {
  benchWindow b(scale, true);
  window& w = *b.w;
  w.ensureTimer();
  b.pumpFor(2s);
  (void)w.statsLine(true);
  const warpStats pipe0 = w.rendering.pipe->stats();
  const double cpu0 = cpuSeconds();
  const auto t0 = steady::now();
  benchWindow::arrivals got = b.pumpFor(10s);
  const double secs = msSince(t0) / 1000, cpu = cpuSeconds() - cpu0;
  std::printf("[%dx%d] home page, background drifting, %.1f s: process CPU %.3f s a second (%.1f%% of one core) at "
              "%.1f frames a second\n",
              w.cw, w.ch, secs, cpu / secs, cpu / secs * 100, got.frames / secs);
  // Where the time went, by the pipeline's and the window's own counters.
  std::printf("[%dx%d] drift statistics: %s\n", w.cw, w.ch, statsWithWorker(w, pipe0).c_str());
  return 0;
}

// ---- soak ------------------------------------------------------------------------------

int soak() {
  int seconds = 20;
  if (const char* s = std::getenv("LAUNCHER_SOAK_SECONDS"); s && std::atoi(s) > 0) seconds = std::atoi(s);
  benchWindow b(1, true);
  window& w = *b.w;

  // The statistics lines the window logs once a minute, printed as they come.
  std::mutex mu;
  std::vector<std::string> lines;
  base::Log().SetSink([&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  auto flushLines = [&] {
    std::lock_guard lock(mu);
    for (const std::string& l : lines) {
      if (l.find("background animation:") != std::string::npos) std::printf("soak: %s", l.c_str());
      if (!l.empty() && l.back() != '\n') std::printf("\n");
    }
    lines.clear();
  };

  // The script: a hover every second over the next widget, a page switch (a click on the
  // navigation) every fifth second.
  const ui::MainLayout& lay = w.views->lay;
  const std::vector<ui::Rect> hovers = {lay.Min, lay.CardNews, lay.CardShop, lay.CardGuide, lay.Tiles[0],
                                        lay.Tiles[3], lay.Nav[2], lay.Nav[5]};
  int step = 0, switches = 0;
  auto next = steady::now();
  auto act = [&] {
    if (steady::now() < next) return;
    next += 1s;
    ++step;
    if (step % 5 == 0) {
      const ui::Page before = w.views->page;
      b.clickAt(lay.Nav[(static_cast<int>(before) + 1) % ui::kPageCount]);
      switches += w.views->page != before;
    } else {
      b.moveTo(hovers[step % hovers.size()]);
    }
  };

  // Warm-up: every page and every hover once (fonts, pictures and caches they make stay
  // for the process's life), then a few seconds of the script.
  w.ensureTimer();
  for (int p = 0; p <= ui::kPageCount; ++p) {
    b.clickAt(lay.Nav[(p + 1) % ui::kPageCount]);
    b.pumpFor(300ms);
  }
  for (const ui::Rect& r : hovers) {
    b.moveTo(r);
    b.pumpFor(300ms);
  }
  const int warm = std::max(5, seconds / 20);
  b.pumpFor(std::chrono::seconds(warm), act);
  const uint64_t mem0 = privateBytes();
  const handleCounts h0 = guiHandles();
  uint64_t memPeak = mem0;
  DWORD gdiPeak = h0.gdi, userPeak = h0.user;
  const double cpu0 = cpuSeconds();
  const auto t0 = steady::now();
  const warpStats pipe0 = w.rendering.pipe->stats();
  std::printf("soak: %d s, after every page and hover once and %d s of the script; at start private %.1f MiB, "
              "GDI %lu, USER %lu%s\n",
              seconds, warm, mib(mem0), h0.gdi, h0.user,
              h0.probed ? " (counted by handle index: Wine has no GetGuiResources)" : "");
  std::fflush(stdout);
  for (int done = 0; done < seconds;) {
    const int chunk = std::min(60, seconds - done);
    b.pumpFor(std::chrono::seconds(chunk), act);
    done += chunk;
    const uint64_t mem = privateBytes();
    const handleCounts h = guiHandles();
    memPeak = std::max(memPeak, mem);
    gdiPeak = std::max(gdiPeak, h.gdi);
    userPeak = std::max(userPeak, h.user);
    flushLines();
    std::printf("soak: at %d s private %.1f MiB, GDI %lu, USER %lu\n", done, mib(mem), h.gdi, h.user);
    std::fflush(stdout);
  }
  const double wall = msSince(t0) / 1000;
  const double cpu = cpuSeconds() - cpu0;
  const uint64_t mem1 = privateBytes();
  const handleCounts h1 = guiHandles();
  base::Log().SetSink(nullptr);
  flushLines();
  std::printf("soak: statistics since the last minute's line: %s\n", w.statsLine(false).c_str());
  // The window's own line counts no drift worker; the pipeline's counters over the soak do.
  const warpStats work = warpSince(w.rendering.pipe->stats(), pipe0);
  const int jobBands = w.rendering.pipe->jobBands();
  const double workerPct = static_cast<double>(work.warp + work.compose) * jobBands / 1e9 * 100 / wall;
  std::printf("soak: drift worker over the soak: %lld bg updates, warp avg %.2f ms, bg+UI avg %.2f ms, %d bands: "
              "est. %.1f%% of one core\n",
              static_cast<long long>(work.jobs), work.jobs ? work.warp / 1e6 / work.jobs : 0.0,
              work.jobs ? work.compose / 1e6 / work.jobs : 0.0, jobBands, workerPct);
  std::printf("soak: %d hovers and %d page switches in %.0f s\n", step - step / 5, switches, wall);
  const bool memFlat = mem1 <= mem0 + mem0 / 50;  // 2 %: heap noise, not growth
  std::printf("soak: private bytes %.1f -> %.1f MiB (peak %.1f): %s\n", mib(mem0), mib(mem1), mib(memPeak),
              memFlat ? "no growth" : "GROWS");
  std::printf("soak: GDI objects %lu -> %lu (peak %lu), USER objects %lu -> %lu (peak %lu): %s\n", h0.gdi, h1.gdi,
              gdiPeak, h0.user, h1.user, userPeak, h1.gdi <= h0.gdi && h1.user <= h0.user ? "no growth" : "GROWS");
  const double pct = cpu / wall * 100;
  std::printf("soak: process CPU %.1f s in %.0f s = %.1f%% of one core (goal <= 25%%: %s)\n", cpu, wall, pct,
              verdict(pct <= 25));
  return 0;
}

// ---- All of them -----------------------------------------------------------------------

// Runs one measurement in a fresh process; false when it failed (said on the output).
bool runChild(const std::string& self, const std::vector<std::string>& args) {
  std::fflush(stdout);
  base::Result<int> code = testing_support::RunProcess(self, args);
  if (code && *code == 0) return true;
  std::printf("window_bench %s: %s\n", args[0].c_str(),
              code ? ("exit status " + std::to_string(*code)).c_str() : code.error().text().c_str());
  return false;
}

// The figures a child appended to a file, in order.
std::vector<double> figures(const std::string& path) {
  std::vector<double> out;
  std::ifstream in(path);
  for (double v; in >> v;) out.push_back(v);
  return out;
}

// First paints at a scale, each in its own process, in turns with floor (e) in processes
// of the same set-up: the ratio of each pair and their median.
bool firstPaints(const std::string& self, const std::string& scale) {
  testing_support::TempDir dir;
  const std::string launcherFile = dir.Join("launcher.txt"), floorFile = dir.Join("floor.txt");
  constexpr int kReps = 4;
  bool ok = true;
  for (int i = 0; i < kReps; ++i) {
    ok &= runChild(self, {"first-floor", scale, floorFile});
    ok &= runChild(self, {"first-paint", scale, launcherFile});
  }
  const std::vector<double> launcher = figures(launcherFile), floor = figures(floorFile);
  series l, f;
  std::vector<double> ratios;
  for (size_t i = 0; i < std::min(launcher.size(), floor.size()); ++i) {
    l.add(launcher[i]);
    f.add(floor[i]);
    ratios.push_back(launcher[i] / floor[i]);
  }
  const ui::PxSize size = ui::WindowSize(std::atof(scale.c_str()));
  const std::string name = std::to_string(size.W) + "x" + std::to_string(size.H);
  std::printf("[%s] first paint from Run: %s\n", name.c_str(), l.line().c_str());
  std::printf("[%s] floor (e), a plain window's first paint: %s\n", name.c_str(), f.line().c_str());
  printRatio(name, "first paint / (e)", ratios, 1.5);
  return ok;
}

int all(const std::string& self) {
  bool ok = firstPaints(self, "1") & firstPaints(self, "1.5");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"frames", "1"}, {"frames", "1.5"}, {"drift-cpu", "1"}, {"idle"}, {"soak"}})
    ok &= runChild(self, args);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return app::all(testing_support::SiblingExecutable("window_bench"));
  win32::SetDPIAwareness();
  const std::string& mode = args[0];
  const double scale = args.size() > 1 ? std::atof(args[1].c_str()) : 1;
  const char* out = args.size() > 2 ? args[2].c_str() : nullptr;
  if (mode == "first-paint") return app::firstPaint(scale, out);  // Run starts GDI+ itself
  if (mode == "first-floor") return app::firstFloor(scale, out);
  if (base::Error err = win32::GdiplusStartup()) {
    std::printf("window_bench: GDI+: %s\n", err.text().c_str());
    return 1;
  }
  if (mode == "frames") return app::frames(scale);
  if (mode == "drift-cpu") return app::driftCpu(scale);
  if (mode == "idle") return app::idle();
  if (mode == "soak") return app::soak();
  std::printf("window_bench: unknown mode %s\n", mode.c_str());
  return 2;
}
