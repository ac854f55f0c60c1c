// The self-test's capture runner and the window's side of the steps.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>

#include "base/background.h"
#include "base/log.h"
#include "base/path.h"
#include "launcher/app/core/i18n.h"
#include "launcher/app/ui/fonts.h"
#include "launcher/app/ui/image.h"
#include "launcher/app/win32/gdi.h"
#include "launcher/app/win32/gdiplus.h"
#include "launcher/app/win32/shell.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/crash.h"
#include "launcher/app/window/shot_runner.h"
#include "launcher/app/window/window.h"
#include "updates/fsutil/fsutil.h"

namespace app {
namespace {

namespace filepath = base::filepath;

// Binary mode matters for the log: its lines already end in "\r\n", and text mode would turn that
// into "\r\r\n". Returns null on failure with the reason in errno, which callers must read before
// another call changes it.
std::FILE* openTruncated(const std::string& path) { return ::_wfopen(base::FsPath(path).c_str(), L"wb"); }

// Doubled braces print as literal ones, so a rectangle reads like "{0 0 1920 1040}".
std::string rectText(const RECT& r) { return fmt::format("{{{} {} {} {}}}", r.left, r.top, r.right, r.bottom); }

// What a step asks of the window, on the window's own operations.
class windowTarget final : public shotTarget {
 public:
  // Holds a reference only, so the window must outlive the target.
  explicit windowTarget(window& w) : w_(w) {}
  Controller& shotController() override { return *w_.ctl; }
  base::SteadyTime shotNow() override { return std::chrono::steady_clock::now(); }
  void closeModal() override { w_.userInput->closeModal(); }
  void setPage(ui::Page page) override { w_.userInput->setPage(page); }
  void doMain() override { w_.userInput->doMain(); }
  void submitModal() override { w_.userInput->submitModal(); }
  void setHover(int id) override { w_.userInput->setHover(id); }
  void syncEdits() override { w_.userInput->syncEdits(); }
  void setEditText(shotEdit box, std::string_view text) override { win32::SetWindowText(edit(box), text); }
  void setModalSaved(bool saved) override { w_.views->modalSaved = saved; }
  void repaintEdits() override {
    // Boxes without a handle are skipped, since a null handle tells the Win32 call to invalidate
    // every window on the desktop.
    for (HWND h : {w_.edits.editLogin, w_.edits.editPass, w_.edits.editServer})
      if (h) win32::InvalidateRect(h, nullptr, false);
  }
  void applyServerField() override { w_.userInput->applyServerField(); }
  void refreshDisplay() override { w_.host().refreshDisplay(); }
  void openDrop(int key) override { w_.views->openDrop(key); }
  void closeDrop() override {
    // Resets both fields of the view directly, so that neither an open list nor its key lingers
    // for later steps.
    w_.views->dropOpen = 0;
    w_.views->dropKey = -1;
  }
  void hoverPlayBar() override {
    // The layout is unscaled while the message carries client pixels, hence the factor: a bar at X
    // 100 with width 200 and scale 1.5 gives x = 300. SendMessage returns after the window has
    // handled the move, so the hover is in place when the step ends.
    const ui::Rect& r = w_.views->lay.PlayBar;
    const int x = static_cast<int>((r.X + r.W / 2) * w_.scale);
    const int y = static_cast<int>((r.Y + r.H / 2) * w_.scale);
    win32::SendMessage(w_.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  }
  void setAnimTime(double t) override { w_.setAnimTime(t); }

 private:
  HWND edit(shotEdit box) const {
    switch (box) {
      case shotEdit::login:
        return w_.edits.editLogin;
      case shotEdit::password:
        return w_.edits.editPass;
      case shotEdit::server:
        return w_.edits.editServer;
    }
    // Reached only for a value outside the enum. The switch has no default, so compilers can warn
    // when a new box is not handled.
    return nullptr;
  }
  window& w_;
};

// The pixels of a DIB as an opaque RGBA image, after GDI has finished drawing into it.
std::vector<uint8_t> pixelsOf(const win32::DIB& dib) {
  // GDI may queue drawing calls per thread; reading the bitmap's memory without this flush could
  // return pixels from before the last call.
  win32::GdiFlush();
  return dibImage(dib.Pixels(), dib.W, dib.H);
}

std::string took(std::chrono::steady_clock::time_point since) {
  return shotDuration(std::chrono::steady_clock::now() - since);
}

std::vector<shotStep>& stepsForTesting() {
  // Allocated on first use and deliberately never deleted, so no destructor runs for it at process
  // exit.
  static std::vector<shotStep>* steps = new std::vector<shotStep>();
  return *steps;
}

}  // namespace

// Takes effect for runners created afterwards, as newShotRunner copies the list. An empty list
// brings the regular script back.
void setShotStepsForTesting(std::vector<shotStep> steps) { stepsForTesting() = std::move(steps); }

// Fails only if the directory or shot.log cannot be created. Trouble with stderr.log is merely
// noted in the log, and a language without steps still gives a runner, which tick ends after the
// warm-up.
base::Result<std::unique_ptr<shotRunner>> newShotRunner(const std::string& dir, std::string_view lang) {
  if (base::Error err = updates::fsutil::MkdirAll(dir, 0755)) return err;
  std::unique_ptr<shotRunner> r(new shotRunner());
  r->dir_ = dir;
  const std::string logPath = filepath::Join(dir, "shot.log");
  r->log_ = openTruncated(logPath);
  if (!r->log_) return base::NewError(fmt::format("open {}: {}", logPath, std::strerror(errno)));
  // Must be set before the first logf, which prints the time elapsed since this point.
  r->t0_ = std::chrono::steady_clock::now();

  const std::string errPath = filepath::Join(dir, "stderr.log");
  if (std::FILE* f = ::_wfreopen(base::FsPath(errPath).c_str(), L"wb", stderr); !f) {
    r->logf(fmt::format("stderr.log: {}", std::strerror(errno)));
  } else {
    // Without buffering, what is written just before a crash still reaches the file.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // Reopening the stream serves code that writes through the C runtime; SetStdHandle points code
    // that asks Windows for the standard error handle at the same file.
    auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stderr)));
    if (h == INVALID_HANDLE_VALUE || !::SetStdHandle(STD_ERROR_HANDLE, h))
      r->logf("SetStdHandle(STD_ERROR_HANDLE) failed");
  }

  // Steps set for testing replace the script entirely, and lang is then ignored.
  r->steps_ = stepsForTesting().empty() ? shotScript(lang) : stepsForTesting();
  win32::WindowsVersionInfo v = win32::WindowsVersion();
  r->logf(fmt::format("{} launcher self-test", Brand()));
  r->logf(fmt::format(", Windows {}.{} build {} {}", v.major, v.minor, v.build, v.servicePack));
  // The launcher's own lines, in this log's order with the runner's; close ends it.
  base::Log().SetMirror([runner = r.get()](std::string_view text) { runner->logf(text); });
  return r;
}

shotRunner::~shotRunner() { close(); }

// The lock keeps lines whole when the mirror is called from other threads. After close the file is
// null and the text is dropped. Flushing every line keeps the log complete up to a crash.
void shotRunner::logf(std::string_view text) {
  std::lock_guard lock(mu_);
  if (!log_) return;
  const std::string line = shotLogLine(std::chrono::steady_clock::now() - t0_, text);
  std::fwrite(line.data(), 1, line.size(), log_);
  std::fflush(log_);
}

// Records the surroundings that influence the captures, such as scale, monitor, fonts and art, and
// then starts the warm-up. No step runs here; the first one waits for the first tick.
void shotRunner::start(window& w) {
  w_ = &w;
  target_ = std::make_unique<windowTarget>(w);
  logf(fmt::format("DPI {}, scale {:.3f} (forced {:.3f}), client {}x{}", w.dpi, w.scale, w.opt.ForceScale, w.cw,
                   w.ch));
  const RECT wr = win32::GetWindowRect(w.hwnd);
  logf(fmt::format("window rect {},{} - {},{} ({}x{})", wr.left, wr.top, wr.right, wr.bottom, wr.right - wr.left,
                   wr.bottom - wr.top));
  win32::MonitorInfoResult mon = win32::MonitorInfo(win32::MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST));
  logf(fmt::format("monitor {}, work area {}", rectText(mon.info.rcMonitor), rectText(mon.info.rcWork)));
  for (std::string_view family : {"Segoe UI", "Segoe UI Semibold"}) {
    const int status = win32::GdipFontFamilyStatus(family);
    logf(fmt::format("font \"{}\": {} (GDI+ status {})", family, status == 0 ? "available" : "MISSING", status));
  }
  const artSlots& s = w.rendering.art.slots;
  logf(fmt::format(
      "art assets: bg {}, card_news {}, card_shop {}, card_guide {}, play {}, emblem {}; client root \"{}\"",
      s[kSlotBackground].has_value(), s[kSlotNews].has_value(), s[kSlotShop].has_value(), s[kSlotGuide].has_value(),
      s[kSlotPlay].has_value(), w.rendering.art.emblem.has_value(), w.ctl->ClientRoot));
  logf(fmt::format("serif font for headings: \"{}\" (candidates [Palatino Linotype Cambria Georgia])",
                   ui::SerifName(ui::GdipFontMaker().Installed)));

  win32::SetForegroundWindow(w.hwnd);
  // Tells the next tick that it ends the warm-up instead of capturing a step.
  warmup_ = true;
  (void)w.statsLine(true);
  logf(fmt::format("animation warm-up: setting {}, Windows animations {}, animating {}; running 3 s",
                   w.ctl->S.BgAnimation, !w.reduceMotion, w.bgAnimating()));
  w.ensureTimer();
  // The timer repeats until it is killed; tick later sets it again under the same id, which
  // replaces the warm-up interval with the step interval.
  win32::SetTimer(w.hwnd, kTimerShot, kShotWarmupMs);
}

// Runs one step but takes no picture. The capture waits for the next tick, which leaves the window
// time to handle the change. Numbers in names start at 1, so index 27 of the full script is
// "28-ru-x-checking".
void shotRunner::runStep(size_t i) {
  idx_ = i;
  const shotStep& step = steps_[i];
  logf(fmt::format("{:02d}-{}: begin", i + 1, step.name));
  try {
    step.action(*target_);
  } catch (...) {
    logf(fmt::format("PANIC in step {}: {}\n{}", step.name, base::FailureText(std::current_exception()), stackText(0)));
  }
  w_->Changed();
  // Set even after an exception, since a tick without a pending step returns early and the run
  // would never finish.
  pending_ = true;
}

// Drives the run from the timer. The first tick ends the warm-up and runs step 0; every later one
// captures the step that ran before it and then runs the next. The full 43 steps thus take 44
// ticks, the last of which destroys the window.
void shotRunner::tick() {
  if (!w_) return;
  if (warmup_) {
    warmup_ = false;
    logf(fmt::format("animation warm-up: {}", w_->statsLine(true)));
    // Done once the running animation's statistics are logged. Pinning the time gives the captures
    // the same moment of the animation until a step sets another.
    w_->animFrozen = true;
    w_->setAnimTime(7);
    if (steps_.empty()) {
      // Nothing to show: end now rather than wait for ever.
      win32::KillTimer(w_->hwnd, kTimerShot);
      logf("no steps, exiting (DestroyWindow by self-test)");
      win32::DestroyWindow(w_->hwnd);
      return;
    }
    runStep(0);
    win32::SetTimer(w_->hwnd, kTimerShot, kShotStepMs);
    return;
  }
  if (!pending_) return;
  // Cleared before the capture, so a tick arriving while it is still at work returns above instead
  // of capturing twice.
  pending_ = false;
  const std::string name = fmt::format("{:02d}-{}", idx_ + 1, steps_[idx_].name);
  try {
    // Must come before runStep, which changes both idx_ and the screen. Only the first step asks
    // for a screen copy in addition to its normal capture.
    capture(name, idx_ == 0);
  } catch (...) {
    logf(fmt::format("PANIC capturing {}: {}\n{}", name, base::FailureText(std::current_exception()), stackText(0)));
  }
  if (idx_ + 1 < steps_.size()) {
    runStep(idx_ + 1);
    return;
  }
  win32::KillTimer(w_->hwnd, kTimerShot);
  logf("sequence finished, exiting (DestroyWindow by self-test)");
  win32::DestroyWindow(w_->hwnd);
}

// Tries PrintWindow first and falls back to copying the screen if that fails or comes out black.
// The first step takes both, giving "01-ru-home.png" and "01-ru-home-screen.png".
void shotRunner::capture(const std::string& name, bool first) {
  window& w = *w_;
  // Pending drawing is finished and painted right away, so that the picture shows the step just
  // run and not the one before.
  w.flushRender();
  win32::UpdateWindow(w.hwnd);
  const RECT wr = win32::GetWindowRect(w.hwnd);
  const int width = wr.right - wr.left, height = wr.bottom - wr.top;

  // The variable shares its name with the namespace, but a name in front of "::" is looked up
  // among namespaces and types only, so base::Result below still works.
  std::string base = name;
  bool ok = false;
  std::vector<uint8_t> img;
  const auto t = std::chrono::steady_clock::now();
  if (base::Result<std::shared_ptr<win32::DIB>> dib = win32::NewDIB(width, height); !dib) {
    logf(fmt::format("DIB: {}", dib.error().text()));
  } else if (win32::PrintWindow(w.hwnd, (*dib)->DC, 2)) {
    img = pixelsOf(**dib);
    ok = true;
  }
  if (ok && !isBlack(img)) {
    save(base + ".png", img, width, height);
    logf(fmt::format("{}: PrintWindow ok ({})", base, took(t)));
  } else {
    logf(fmt::format("{}: PrintWindow failed or black (ok={}), using screen copy", base, ok));
    // The suffix marks the fallback in the file name, as in
    // "05-ru-updates-printwindow-failed-screen.png", and setting first leads on to the screen
    // copy.
    base += "-printwindow-failed";
    first = true;
  }
  if (!first) return;

  // The copy takes whatever is visible inside the window's rectangle, other windows included, so
  // this one is brought to the front.
  win32::SetForegroundWindow(w.hwnd);
  const auto ts = std::chrono::steady_clock::now();
  base::Result<std::shared_ptr<win32::DIB>> dib = win32::NewDIB(width, height);
  if (!dib) return;
  HDC screen = win32::GetDC(nullptr);
  const bool copied = screen && (*dib)->BitBltFrom(screen, wr.left, wr.top);
  // Released before the result is checked, so that a failed copy does not leak the screen's device
  // context.
  if (screen) win32::ReleaseDC(nullptr, screen);
  if (!copied) {
    logf(fmt::format("{}: screen copy failed", base));
    return;
  }
  save(base + "-screen.png", pixelsOf(**dib), width, height);
  logf(fmt::format("{}: screen copy ok ({})", base, took(ts)));
}

// Failures are logged and not passed on, so one picture that cannot be written does not stop the
// run. The file is closed on both the encoding and the writing path.
void shotRunner::save(const std::string& file, const std::vector<uint8_t>& rgba, int width, int height) {
  const std::string path = filepath::Join(dir_, file);
  std::FILE* f = openTruncated(path);
  if (!f) {
    logf(fmt::format("save {}: {}", file, std::strerror(errno)));
    return;
  }
  base::Result<std::string> png = ui::EncodePNG(rgba, width, height);
  if (!png) {
    logf(fmt::format("encode {}: {}", file, png.error().text()));
  } else if (std::fwrite(png->data(), 1, png->size(), f) != png->size()) {
    logf(fmt::format("save {}: {}", file, std::strerror(errno)));
  }
  std::fclose(f);
}

// May be called more than once: the destructor calls it too, and a null log_ makes later calls
// return at once.
void shotRunner::close() {
  if (!log_) return;
  // Detached first, so that the logger no longer calls into a runner that is shutting down.
  base::Log().SetMirror(nullptr);
  for (const std::string& line : gdiplusReport(win32::GdipFailures())) logf(line);
  logf("Run returning, process exits");
  // Taken only after the last logf, which locks the same mutex; holding it earlier would lock it
  // twice on one thread.
  std::lock_guard lock(mu_);
  std::fclose(log_);
  log_ = nullptr;
}

}  // namespace app
