/*
 * Advances the window's animations by the time since the last tick and condenses measured frame
 * costs into one line of text. advance moves the drift time and the progress bar, then reports
 * whether anything moved, whether the clock can stop and whether statistics are due.
 * frameStats::add gathers paint times, warpSince reduces running worker counters to one period,
 * and summary formats both.
 */
#include "launcher/app/window/frame_clock.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace app {

void frameStats::add(std::chrono::nanoseconds d, base::SteadyTime now) {
  // The period starts with the first frame added; a default time means that none has been.
  if (since == base::SteadyTime{}) since = now;
  ++frames;
  sum += d.count();
  max = std::max<int64_t>(max, d.count());
}

warpStats warpSince(const warpStats& now, const warpStats& then) {
  // Starting from a copy means that fields not subtracted, such as warpMax, keep their current
  // value: a period's maximum cannot be had from two running maxima.
  warpStats d = now;
  d.sync -= then.sync;
  d.syncDur -= then.syncDur;
  d.jobs -= then.jobs;
  d.warp -= then.warp;
  d.compose -= then.compose;
  d.dropped -= then.dropped;
  d.staleSwaps -= then.staleSwaps;
  d.patched -= then.patched;
  return d;
}

std::string summary(const frameStats& s, const warpStats& warp, int64_t pixels, int warpWorkers,
                    base::SteadyTime now) {
  if (s.frames == 0) return "no frames";
  const double n = static_cast<double>(s.frames);
  double secs = std::chrono::duration<double>(now - s.since).count();
  // Keeps the rates below from dividing by zero when the period has no length.
  if (secs <= 0) secs = 0.001;
  pixels = std::max<int64_t>(pixels, 1);
  auto ms = [](double ns) { return ns / 1e6; };
  std::string line = fmt::format(
      "{} frames in {:.1f}s ({:.1f} fps), paint avg {:.2f} ms (UI layer {:.2f} + composite {:.2f} + grains {:.2f} + "
      "status {:.2f} + present {:.2f}), max {:.2f} ms; dirty avg {:.0f} px/frame ({:.1f}% of {}), full frames {}; "
      "UI re-renders {} full / {} partial",
      s.frames, secs, n / secs, ms(s.sum / n), ms(s.uiT / n), ms(s.compT / n), ms(s.grainT / n), ms(s.dynT / n),
      ms(s.presentT / n), ms(static_cast<double>(s.max)), s.dirtyPx / n,
      static_cast<double>(s.dirtyPx) * 100 / n / static_cast<double>(pixels), pixels, s.fullFrame, s.uiFull,
      s.uiPartial);
  double workerNs = 0;
  if (warp.jobs >= 1) {
    const double jobs = static_cast<double>(warp.jobs);
    line += fmt::format(
        "; drift worker: {} bg updates ({:.1f}/s), warp avg {:.2f} ms, max {:.2f} ms, bg \u2295 UI avg {:.2f} ms, "
        "outdated {} (patched {}), dropped {}, {} bands",
        warp.jobs, jobs / secs, ms(warp.warp / jobs), ms(static_cast<double>(warp.warpMax)), ms(warp.compose / jobs),
        warp.staleSwaps, warp.patched, warp.dropped, warpWorkers);
    // Every band of a job runs about as long as the job's warp.
    workerNs = static_cast<double>(warp.warp + warp.compose) * warpWorkers;
  }
  if (warp.sync > 0) {
    line += fmt::format("; sync bg renders {} (avg {:.2f} ms)", warp.sync,
                        ms(static_cast<double>(warp.syncDur) / static_cast<double>(warp.sync)));
  }
  const double uiNs = static_cast<double>(s.sum);
  // Share of one processor: 0.5 s of work in 10 s is 5 %. Several workers together can exceed 100
  // %.
  auto percent = [secs](double ns) { return ns / 1e9 * 100 / secs; };
  line += fmt::format("; est. CPU {:.1f}% (UI thread {:.1f}% + worker {:.1f}%)", percent(uiNs + workerNs),
                      percent(uiNs), percent(workerNs));
  return line;
}

frameStep frameClock::advance(const input& in, const animateFunc& animate) {
  frameStep step;
  // After a long pause the step is capped, and a clock reading earlier than the last gives 0.
  // lastTick still takes the real time, so the excess is dropped, not caught up later.
  step.dt = std::min(std::chrono::duration<double>(in.now - lastTick).count(), kMaxFrameStep);
  step.dt = std::max(step.dt, 0.0);
  lastTick = in.now;
  const double dt = step.dt;

  const bool animMoved = animate ? animate(dt) : false;

  if (in.bgAnimating) {
    animT += dt;
    step.bgAdvanced = true;
    step.statsDue = !in.selfTest && in.stats && in.stats->counted() && in.now - in.stats->since >= kStatsPeriod;
  }

  const Controller::Bar& bar = in.bar;
  if (bar.active) {
    shine += dt / kShinePeriod;
    // Keeps the overshoot: 1.25 becomes 0.25, so the shine does not stutter.
    if (shine > 1) shine -= std::floor(shine);
  }
  bool moving = bar.active;
  if (bar.determinate) {
    const double diff = bar.fraction - barShown;
    // A drop (a new phase starting over) and an idle jump (a ready client drawn full) show at
    // once; anything else slides there.
    if ((!bar.active && std::abs(diff) > 0.5) || bar.fraction < barShown - 0.02) {
      barShown = bar.fraction;
      moving = true;
    } else if (std::abs(diff) > 0.0005) {
      // Exponential approach, independent of the frame rate: two steps of 0.01 s cover as much as
      // one of 0.02 s, about 18 % of the gap.
      barShown += diff * (1 - std::exp(-10 * dt));
      // The approach alone never arrives, so the last 0.001 is jumped; moving stays true for this
      // frame to get the final value painted.
      if (std::abs(bar.fraction - barShown) < 0.001) barShown = bar.fraction;
      moving = true;
    }
  }
  barMoving = moving;

  step.moved = animMoved || in.bgAnimating || barMoving;
  step.stopClock = !step.moved && in.clockRunning;
  return step;
}

}  // namespace app
