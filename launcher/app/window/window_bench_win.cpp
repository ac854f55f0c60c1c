// Timings, memory and handle counts of the real window under Wine (Xvfb), printed with their
// goals, never asserted. Run without arguments it starts itself once per measurement, so that
// each one has a fresh process (memory, CPU time and caches of its own):
//
//   window_bench.exe                 every measurement below, in turn
//   window_bench.exe first-paint S   from Run to the first frame copied, at scale S
//   window_bench.exe frames S        drift, hover and page-switch frames and private bytes
//   window_bench.exe idle            process CPU time over 10 s idle, background still
//   window_bench.exe soak            the drift with scripted hovers and page switches for
//                                    LAUNCHER_SOAK_SECONDS (default 20) seconds
//
// Scale 1 is the 1280x720 window, 1.5 the 1920x1080 one. Each window is made as the window
// tests make theirs: the built-in configuration, a test window class, tasks that never run.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
double mib(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }
const char* verdict(bool met) { return met ? "met" : "MISSED"; }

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
  // Dispatches what arrives for d, sleeping while nothing does (as the message loop does).
  arrivals pumpFor(steady::duration d, const std::function<void()>& each = nullptr) {
    arrivals got;
    const auto end = steady::now() + d;
    for (auto now = steady::now(); now < end; now = steady::now()) {
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == kMsgFrame) {
          ++got.frames;
        } else if (msg.message == WM_TIMER) {
          ++got.timers;
        } else if (msg.message == WM_PAINT) {
          ++got.paints;
        } else {
          ++got.other;
        }
        ::DispatchMessageW(&msg);
      }
      if (each) each();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - steady::now()).count();
      if (left > 0) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    }
    return got;
  }

  // The centre of a design-unit rectangle in client pixels, as a mouse message's point.
  LPARAM pointAt(const ui::Rect& r) const {
    return MAKELPARAM(int(r.CX() * w->scale), int(r.CY() * w->scale));
  }
  void moveTo(const ui::Rect& r) { win32::SendMessage(w->hwnd, WM_MOUSEMOVE, 0, pointAt(r)); }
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
  return summary(w.stats, warpSince(w.pipe->stats(), then), int64_t(w.cw) * w.ch, w.warpWorkers, steady::now());
}

struct sample {
  double avg = 0, max = 0;
  int n = 0;
  void add(double ms) {
    avg = (avg * n + ms) / (n + 1);
    max = std::max(max, ms);
    ++n;
  }
};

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

int firstPaint(double scale) {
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
  std::printf("first paint at %dx%d, Run to the first frame copied (art built on the way): %.1f ms (goal <= 400 ms: %s)\n",
              size.W, size.H, ms, verdict(ms <= 400));
  return 0;
}

// ---- frames ----------------------------------------------------------------------------

int frames(double scale) {
  benchWindow b(scale, true);
  window& w = *b.w;
  const std::string size = std::to_string(w.cw) + "x" + std::to_string(w.ch);
  const bool small = w.cw <= 1280;

  // Steady drift: the real clock, after a second of warm-up.
  w.ensureTimer();
  b.pumpFor(1s);
  (void)w.statsLine(true);
  const warpStats pipe0 = w.pipe->stats();
  b.pumpFor(6s);
  const uint64_t privBytes = privateBytes();
  const double avg = w.stats.frames ? static_cast<double>(w.stats.sum) / w.stats.frames / 1e6 : 0;
  const double max = static_cast<double>(w.stats.max) / 1e6;
  std::printf("[%s] drift statistics, the worker's figures from the pipeline: %s\n", size.c_str(),
              statsWithWorker(w, pipe0).c_str());
  (void)w.statsLine(true);
  if (small) {
    std::printf("[%s] drift frame, present included: avg %.2f ms (goal <= 4: %s), max %.2f ms (goal <= 15: %s)\n",
                size.c_str(), avg, verdict(avg <= 4), max, verdict(max <= 15));
  } else {
    std::printf("[%s] drift frame, present included: avg %.2f ms, max %.2f ms (goals set at 1280x720)\n", size.c_str(),
                avg, max);
  }
  const double goalMiB = small ? 120 : 250;
  std::printf("[%s] private bytes, drift running: %.1f MiB (goal <= %.0f MB: %s)\n", size.c_str(), mib(privBytes),
              goalMiB, verdict(static_cast<double>(privBytes) <= goalMiB * 1e6));

  // The background holds still from here on: the frames below repaint the UI layer only.
  Settings still = w.ctl->S;
  still.BgAnimation = false;
  ControllerTestAccess::SetSettings(*w.ctl, std::move(still));
  w.bgSettingChanged();
  b.pumpFor(300ms);
  w.stopClock();
  b.pump();

  // Hover frames: onto each widget and off again, one frame a clock period, each timed
  // from the frame's start to the end of its present.
  const ui::MainLayout& lay = w.v->lay;
  const ui::Rect targets[] = {lay.Min, lay.CardNews, lay.CardShop, lay.Tiles[0], lay.Nav[1], lay.Nav[4]};
  const char* const names[] = {"minimise", "news card", "shop card", "status tile", "nav entry", "nav entry"};
  const ui::Rect away = {lay.CardNews.X + lay.CardNews.W + 2, lay.CardNews.Y - 4, 1, 1};
  sample hover, ownWork, present;
  std::string each;
  int whole = 0;
  for (size_t k = 0; k < std::size(targets); ++k) {
    const ui::Rect& t = targets[k];
    sample one;
    for (const ui::Rect& at : {t, away}) {
      b.moveTo(at);
      w.stopClock();
      for (int i = 0; i < 30; ++i) {
        ::Sleep(33);
        b.pump();
        const auto t0 = steady::now();
        w.onFrame();
        const double ms = msSince(t0);
        if (w.lastUIWhole) ++whole;
        if (w.lastUIPart) {
          hover.add(ms);
          one.add(ms);
          const double presentMs = std::chrono::duration<double, std::milli>(w.lastPresent).count();
          present.add(presentMs);
          ownWork.add(ms - presentMs);
        }
        w.stopClock();
      }
    }
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.2f/%.2f", each.empty() ? "" : ", ", names[k], one.avg, one.max);
    each += part;
  }
  std::printf("[%s] hover frame (%d partial UI repaints, %d whole): avg %.2f ms, max %.2f ms (goal <= 2: %s)\n",
              size.c_str(), hover.n, whole, hover.avg, hover.max, verdict(hover.max <= 2));
  std::printf("[%s] hover frame by widget, avg/max ms: %s\n", size.c_str(), each.c_str());
  std::printf("[%s] hover frame, its two parts: the frame's own work avg %.2f ms, max %.2f ms; the present "
              "(invalidation, WM_PAINT, the copy to Wine's window) avg %.2f ms, max %.2f ms\n",
              size.c_str(), ownWork.avg, ownWork.max, present.avg, present.max);

  // Page switches: each page in turn, twice, the whole UI layer repainted and presented.
  sample page, pageUI, pageComp, pagePresent;
  auto ms = [](std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); };
  int full = 0;
  for (int round = 0; round < 2; ++round) {
    for (int p = 1; p <= ui::kPageCount; ++p) {
      const auto t0 = steady::now();
      w.in->setPage(static_cast<ui::Page>(p % ui::kPageCount));
      w.render();
      page.add(msSince(t0));
      pageUI.add(ms(w.lastUI));
      pageComp.add(ms(w.lastComp));
      pagePresent.add(ms(w.lastPresent));
      full += w.lastUIWhole;
      b.pump();
    }
  }
  std::printf("[%s] page switch, full UI repaint (%d of %d whole): avg %.2f ms, max %.2f ms (goal <= 25: %s)\n",
              size.c_str(), full, page.n, page.avg, page.max, verdict(page.max <= 25));
  std::printf("[%s] page switch, its parts avg/max ms: UI layer painted %.2f/%.2f, the rest of the frame's "
              "composing %.2f/%.2f, the present %.2f/%.2f\n",
              size.c_str(), pageUI.avg, pageUI.max, pageComp.avg, pageComp.max, pagePresent.avg, pagePresent.max);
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
  const ui::MainLayout& lay = w.v->lay;
  const std::vector<ui::Rect> hovers = {lay.Min, lay.CardNews, lay.CardShop, lay.CardGuide, lay.Tiles[0],
                                        lay.Tiles[3], lay.Nav[2], lay.Nav[5]};
  int step = 0, switches = 0;
  auto next = steady::now();
  auto act = [&] {
    if (steady::now() < next) return;
    next += 1s;
    ++step;
    if (step % 5 == 0) {
      const ui::Page before = w.v->page;
      b.clickAt(lay.Nav[(static_cast<int>(before) + 1) % ui::kPageCount]);
      switches += w.v->page != before;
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
  const warpStats pipe0 = w.pipe->stats();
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
  const warpStats work = warpSince(w.pipe->stats(), pipe0);
  const double workerPct = static_cast<double>(work.warp + work.compose) * w.warpWorkers / 1e9 * 100 / wall;
  std::printf("soak: drift worker over the soak: %lld bg updates, warp avg %.2f ms, bg+UI avg %.2f ms, %d bands: "
              "est. %.1f%% of one core\n",
              static_cast<long long>(work.jobs), work.jobs ? work.warp / 1e6 / work.jobs : 0.0,
              work.jobs ? work.compose / 1e6 / work.jobs : 0.0, w.warpWorkers, workerPct);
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

int all(const std::string& self) {
  const std::vector<std::vector<std::string>> runs = {
      {"first-paint", "1"}, {"first-paint", "1.5"}, {"frames", "1"}, {"frames", "1.5"}, {"idle"}, {"soak"}};
  int status = 0;
  for (const auto& args : runs) {
    std::fflush(stdout);
    base::Result<int> code = testing_support::RunProcess(self, args);
    if (!code || *code != 0) {
      std::printf("window_bench %s: %s\n", args[0].c_str(),
                  code ? ("exit status " + std::to_string(*code)).c_str() : code.error().text().c_str());
      status = 1;
    }
  }
  return status;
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
  if (mode == "first-paint") return app::firstPaint(scale);  // Run starts GDI+ itself
  if (base::Error err = win32::GdiplusStartup()) {
    std::printf("window_bench: GDI+: %s\n", err.text().c_str());
    return 1;
  }
  if (mode == "frames") return app::frames(scale);
  if (mode == "idle") return app::idle();
  if (mode == "soak") return app::soak();
  std::printf("window_bench: unknown mode %s\n", mode.c_str());
  return 2;
}
