// The window's frame clock, its portable half: one frame's step of the animations and the
// progress bar, and the rendering statistics the log reports.
//
//   frameClock clock;                                  // lives in the window
//   clock.lastTick = now;                              // when the clock starts
//   each frame (the message loop runs it when it is due):
//     frameStep step = clock.advance({.now = now, .bar = ctl->BarState(),
//                                     .bgAnimating = bgAnimating()},
//                                    [&](double dt) { return stepHoverDialogScroll(dt); });
//     if (step.statsDue) log("background animation: " + statsLine(true));
//     if (step.stopClock) stopClock();
//
// While anything moves, the window's message loop runs 30 frames a second; a frame that
// finds nothing moving stops the clock, so an idle launcher uses no processor time.
// Everything here runs on the window's thread; the loop's wait for the next frame is the
// window's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/clock.h"
#include "launcher/app/core/controller.h"

namespace app {

// The frame clock ticks at 30 Hz.
inline constexpr std::chrono::nanoseconds kFramePeriod{33'333'333};
// A frame's time step is capped: a stall (a dragged window, a busy thread) must not make
// the animations jump.
inline constexpr double kMaxFrameStep = 0.1;
// The statistics are logged once a period while the background animates.
inline constexpr std::chrono::seconds kStatsPeriod{60};

// The window's rendering statistics since the first counted frame after a reset.
// Durations in nanoseconds.
struct frameStats {
  base::SteadyTime since{};  // the first counted frame; the epoch when reset
  int64_t frames = 0;
  int64_t sum = 0;  // total and longest frame time
  int64_t max = 0;
  int64_t uiT = 0;       // UI-layer repaint
  int64_t compT = 0;     // background composite
  int64_t grainT = 0;    // grain pass
  int64_t dynT = 0;      // per-frame status paint
  int64_t presentT = 0;  // presentation
  int64_t dirtyPx = 0;   // invalidated pixels
  int64_t fullFrame = 0;  // full-window frames
  int64_t uiFull = 0;     // full UI-layer repaints
  int64_t uiPartial = 0;  // partial UI-layer repaints

  // Counts one frame of duration d that ended at now.
  void add(std::chrono::nanoseconds d, base::SteadyTime now);
  bool counted() const { return frames > 0; }
};

// The background worker's statistics, kept by the background pipeline. Durations in
// nanoseconds.
struct warpStats {
  int64_t sync = 0;      // background renders done on the window's thread
  int64_t syncDur = 0;
  int64_t jobs = 0;      // drift updates the worker made
  int64_t warp = 0;      // summed and longest warp time
  int64_t warpMax = 0;
  int64_t compose = 0;   // laying the UI layer over a new background
  int64_t dropped = 0;     // results dropped
  int64_t staleSwaps = 0;  // results found outdated
  int64_t patched = 0;     // outdated results patched
};

// The worker's figures between two readings of the pipeline's running counters; the
// longest warp is the later reading's (the pipeline resets it with each period).
warpStats warpSince(const warpStats& now, const warpStats& then);

// One line for the log: frames, rates, average costs, dirty pixels against the client's
// pixels, the worker's drift updates with its bands, and an estimate of the processor time.
// "no frames" when nothing was counted.
std::string summary(const frameStats& stats, const warpStats& warp, int64_t pixels, int warpWorkers,
                    base::SteadyTime now);

// The bar's colour sweep takes this long.
inline constexpr double kShinePeriod = 1.6;

// What one frame step found.
struct frameStep {
  double dt = 0;           // the time step taken, at most kMaxFrameStep
  bool moved = false;      // anything moved: hover, dialog, scroll, background or bar
  bool bgAdvanced = false; // the background's animation time advanced (a drift job may be due)
  bool statsDue = false;   // the statistics period is over: log them and reset
  bool stopClock = false;  // nothing moves any more: the clock should stop
};

// The clock's state across frames, and the step of one frame.
struct frameClock {
  base::SteadyTime lastTick{};  // the previous frame; set when the clock starts
  double barShown = 0;   // fraction of the progress bar shown, 0..1
  double shine = 0;      // phase of the bar's sweep, 0..1
  bool barMoving = false;  // the bar was active or its shown fraction changed last frame
  double animT = 0;      // seconds of background animation; grows only while it animates

  struct input {
    base::SteadyTime now;
    Controller::Bar bar;
    bool bgAnimating = false;   // the background drifts this frame
    bool clockRunning = true;   // the clock runs (a frame may also be run while it is stopped)
    bool selfTest = false;      // no statistics line from frames in the self-test
    const frameStats* stats = nullptr;
  };
  // Advances the hover, dialog and scroll animations by dt; true when any of them moved.
  using animateFunc = std::function<bool(double dt)>;

  // One frame: the time step, the animations (animate, may be empty), the background's
  // time, whether the statistics are due, the progress bar, and the idle stop.
  frameStep advance(const input& in, const animateFunc& animate);
};

}  // namespace app
