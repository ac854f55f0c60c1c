// The frame clock and the window's side of each frame.
#include <windows.h>

#include <algorithm>

#include "base/log.h"
#include "launcher/app/ui/anim.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/window.h"

namespace app {

using steadyClock = std::chrono::steady_clock;

// The clock is a time the message loop waits for, not a thread that wakes and posts: under
// Wine every post and every message taken is a round trip to the server, and a frame needs
// none of them.
void window::ensureTimer() {
  if (!hwnd || destroyed || nextFrame_) return;
  clock.lastTick = steadyClock::now();
  nextFrame_ = clock.lastTick + kFramePeriod;
}

void window::stopClock() { nextFrame_.reset(); }

bool window::frameIfDue(steadyClock::time_point now) {
  if (!nextFrame_ || now < *nextFrame_) return false;
  *nextFrame_ += kFramePeriod;
  if (*nextFrame_ < now) *nextFrame_ = now + kFramePeriod;
  onFrame();
  return true;
}

int window::pumpMessages(std::optional<steadyClock::time_point> until, MSG* quit,
                         const std::function<void(const MSG&)>& seen) {
  for (;;) {
    const steadyClock::time_point now = steadyClock::now();
    if (frameIfDue(now)) {
      if (seen) seen(MSG{.hwnd = hwnd, .message = kMsgFrame});
      continue;
    }
    if (until && now >= *until) return 1;
    std::optional<steadyClock::time_point> wake = until;
    if (nextFrame_ && (!wake || *nextFrame_ < *wake)) wake = nextFrame_;
    DWORD ms = INFINITE;
    if (wake) {
      // Rounded up: a wait that ends early would only wait again.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
      ms = static_cast<DWORD>(std::clamp<int64_t>(left, 0, INFINITE - 1));
    }
    const int waited = win32::WaitForMessage(ms);
    if (waited < 0) return -1;
    if (waited == 0) continue;
    MSG msg;
    while (win32::PeekMessage(&msg)) {
      if (msg.message == WM_QUIT) {
        if (quit) *quit = msg;
        return 0;
      }
      win32::TranslateMessage(&msg);
      win32::DispatchMessage(&msg);
      if (seen) seen(msg);
      // A frame that is due goes before the rest of the queue.
      if (nextFrame_ && steadyClock::now() >= *nextFrame_) break;
    }
  }
}

void window::modalLoop(bool entering) {
  if (!hwnd) return;
  if (entering && modalDepth_++ == 0) {
    const auto period = std::chrono::ceil<std::chrono::milliseconds>(kFramePeriod);
    win32::SetTimer(hwnd, kTimerFrame, static_cast<UINT>(period.count()));
  } else if (!entering && modalDepth_ > 0 && --modalDepth_ == 0) {
    win32::KillTimer(hwnd, kTimerFrame);
  }
}

void window::whileModal(const std::function<void()>& fn) {
  modalLoop(true);
  struct leave {
    window& w;
    ~leave() { w.modalLoop(false); }
  } left{*this};
  fn();
}

bool window::bgAnimating() const {
  if (!ctl || !ctl->S.BgAnimation || reduceMotion || animFrozen) return false;
  return hwnd && !win32::IsIconic(hwnd) && win32::IsWindowVisible(hwnd);
}

void window::onFrame() {
  frameClock::input in{.now = std::chrono::steady_clock::now(),
                       .bar = ctl ? ctl->BarState() : Controller::Bar{},
                       .bgAnimating = bgAnimating(),
                       .clockRunning = clockRunning(),
                       .selfTest = !opt.ShotDir.empty(),
                       .stats = &renderStats.stats};
  const bool barWasMoving = clock.barMoving;
  frameStep step = clock.advance(in, [this](double dt) { return animateViews(dt); });
  if (step.statsDue) base::Log().Logf("background animation: {}", statsLine(true));
  if (step.stopClock) stopClock();
  if (destroyed || !views || !rendering.pipe) return;
  // The status line is repainted while the bar moves and once more when it settles.
  if ((clock.barMoving || barWasMoving) && !rendering.dynOn) invalidateUIRect(dynRegion());
  render();
  // The next background is started once this frame is on the screen: its job's start
  // (a snapshot of the UI layer, the bands waking) would otherwise compete with the
  // present. The job still renders one frame ahead, so the frames shown are the same.
  if (!destroyed && rendering.pipe && bgAnimating() && rendering.pipe->due(clock.animT)) scheduleBackground();
}

bool window::animateViews(double dt) {
  if (!views) return false;
  bool moving = false;
  for (auto& [id, a] : views->anims) {
    if (!a.Advance(dt)) continue;  // the frame it arrives on is painted too
    moving = true;
    if (std::optional<ui::Rect> r = views->widgetRect(id)) invalidateUIRect(*r);
  }
  if (views->modalAnim.Advance(dt)) {
    moving = true;
    rendering.uiFull = true;
  }
  if (ui::Approach(views->scroll, views->scrollTarget, 16, dt)) {
    invalidateUIRect(views->scrollRect());
    moving = true;
  }
  return moving;
}

// Both renew the background: with the animation frozen or switched off no warp job would
// replace the one on screen.
void window::setAnimTime(double t) {
  clock.animT = t;
  if (rendering.pipe) rendering.pipe->invalidateBg();
  rendering.uiFull = true;
  requestRender();
}

void window::bgSettingChanged() {
  if (rendering.pipe) rendering.pipe->invalidateBg();
  requestRender();
  ensureTimer();
}

std::string window::statsLine(bool reset) {
  const warpStats worker = rendering.pipe ? rendering.pipe->stats() : warpStats{};
  std::string line = summary(renderStats.stats, warpSince(worker, renderStats.warpBase), static_cast<int64_t>(cw) * ch,
                             rendering.pipe ? rendering.pipe->jobBands() : 1, std::chrono::steady_clock::now());
  if (reset) {
    renderStats.stats = {};
    renderStats.warpBase = worker;
    if (rendering.pipe) rendering.pipe->resetMaxStats();
  }
  return line;
}

}  // namespace app
