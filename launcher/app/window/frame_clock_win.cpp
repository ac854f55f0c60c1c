// The frame clock's task and the window's side of each frame.
#include <windows.h>

#include <algorithm>

#include "base/background.h"
#include "base/log.h"
#include "launcher/app/ui/anim.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/window.h"

namespace app {
namespace {

// Ticks at 30 Hz until stopped. A tick posts a frame only when none is on its way, so a
// slow frame lowers the frame rate instead of queueing work. It shares nothing with the
// window but the queue's flag and the handle (a post to a window that is gone fails).
void clockTask(base::Context stop, std::shared_ptr<closureQueue> queue, HWND target) {
  auto next = std::chrono::steady_clock::now() + kFramePeriod;
  for (;;) {
    auto wait = std::max<base::Duration>(next - std::chrono::steady_clock::now(), base::Duration::zero());
    if (stop.Wait(wait).failed()) return;
    next += kFramePeriod;
    // Ticks missed while this thread was not scheduled are dropped, not caught up.
    if (auto now = std::chrono::steady_clock::now(); next < now) next = now + kFramePeriod;
    bool idle = false;
    if (queue->framePosted.compare_exchange_strong(idle, true)) win32::PostMessage(target, kMsgFrame, 0, 0);
  }
}

}  // namespace

void window::ensureTimer() {
  if (!hwnd || destroyed || clockStop_) return;
  auto [stop, cancel] = base::WithCancel(base::Context::Background());
  clockStop_ = std::move(cancel);
  clock.lastTick = std::chrono::steady_clock::now();
  // Not joined: the task ends within one period of its stop, also after the window is gone.
  base::StartBackground("frame clock",
                        [stop = std::move(stop), queue = queue_, target = hwnd] { clockTask(stop, queue, target); });
}

void window::stopClock() {
  if (!clockStop_) return;
  base::CancelFunc stop = std::move(clockStop_);
  clockStop_ = nullptr;
  stop();
}

bool window::bgAnimating() const {
  if (!ctl || !ctl->S.BgAnimation || reduceMotion || animFrozen) return false;
  return hwnd && !win32::IsIconic(hwnd) && win32::IsWindowVisible(hwnd);
}

void window::onFrame() {
  queue_->framePosted.store(false);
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
