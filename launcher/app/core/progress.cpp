/*
 * Turns raw progress counts into what the views show. SpeedMeter smooths byte counts into a rate
 * and derives the remaining time from it; the Controller's queries combine that with the current
 * phase and progress. PercentText takes its number from BarState, so the text and the bar agree.
 */
#include "launcher/app/core/progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "base/time.h"
#include "launcher/app/core/controller.h"

namespace app {

bool IsBytes(const Progress& p) { return p.Phase == ProgressPhase::kDownload || p.Total > kBytesThreshold; }

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

double Fraction(const Progress& p) {
  if (p.Total <= 0) return 0;
  return clamp01(static_cast<double>(p.Done) / static_cast<double>(p.Total));
}

void SpeedMeter::Reset() { *this = SpeedMeter(); }

void SpeedMeter::Add(base::SteadyTime now, int64_t bytes) {
  // A count below the last one skips the rate and just becomes the new base, so a restarted count
  // cannot give a negative speed.
  if (sampled_ && bytes >= lastBytes_) {
    const double dt = std::chrono::duration<double>(now - lastT_).count();
    // Samples closer than a quarter second accumulate into the next one.
    if (dt < 0.25) return;
    const double s = static_cast<double>(bytes - lastBytes_) / dt;
    if (!have_) {
      rate_ = s;
      have_ = true;
    } else {
      // The weight depends on the time covered: 1 s counts 1/3, 2 s counts 1/2. A rate of 3000
      // followed by 1 s at 6000 becomes 4000.
      rate_ += (s - rate_) * dt / (2 + dt);
    }
  }
  lastT_ = now;
  lastBytes_ = bytes;
  sampled_ = true;
}

std::optional<base::Duration> SpeedMeter::ETA(int64_t remaining) const {
  const double r = Rate();
  if (r < 1 || remaining <= 0) return std::nullopt;
  // Saturated in seconds first: far beyond about 292 years the count of the duration
  // would wrap.
  const double secs = static_cast<double>(remaining) / r;
  // Half the maximum leaves room for rounding: the full maximum as a double can round up past the
  // duration's range and overflow in the cast.
  const double most = std::chrono::duration<double>(base::Duration::max()).count() / 2;
  return std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(std::min(secs, most)));
}

Controller::Bar Controller::BarState() const {
  onMain();
  switch (phase_) {
    case PhaseChecking:
    case PhaseLaunching:
      return {0, false, true};
    case PhaseUpdating:
    case PhaseRepairing:
      return {Fraction(prog_), prog_.Total > 0, true};
    case PhaseReady:
      // A waiting play request shows a busy bar even in the ready phase, so it is tested before
      // the stage keys.
      if (prePlay_) return {0, false, true};
      if (stageKey_ == "stage.unchecked" || stageKey_ == "stage.local" || stageKey_ == "stage.no_release" ||
          stageKey_ == "stage.confirm_update")
        return {0, true, false};
      return {1, true, false};
    case PhaseIdle:
    case PhaseNoClient:
    case PhaseNeedUpdate:
      break;
  }
  return {0, true, false};
}

std::string Controller::PercentText() const {
  onMain();
  const Bar b = BarState();
  // A resting bar gives no text: ready can report a full bar, but it is not active.
  if (!b.determinate || !b.active) return {};
  return FormatFloat(lang_, b.fraction * 100, 0) + "%";
}

std::string Controller::DetailText() const {
  onMain();
  if (phase_ != PhaseUpdating && phase_ != PhaseRepairing) return {};
  std::vector<std::string> parts;
  if (prog_.Total > 0) {
    if (IsBytes(prog_)) {
      parts.push_back(T("progress.of", FormatBytes(lang_, prog_.Done), FormatBytes(lang_, prog_.Total)));
    } else {
      parts.push_back(T("progress.files", prog_.Done, prog_.Total));
    }
    // The meter keeps its last rate until it is reset, so without this test an old speed would
    // stand beside install or verify counts.
    if (prog_.Phase == ProgressPhase::kDownload) {
      if (speed_.Rate() > 0) parts.push_back(FormatSpeed(lang_, speed_.Rate()));
      if (std::optional<base::Duration> eta = speed_.ETA(prog_.Total - prog_.Done))
        parts.push_back(T("progress.eta", FormatDuration(lang_, *eta)));
    }
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += "  ·  ";
    out += p;
  }
  return out;
}

std::string Controller::LastCheckText() const {
  onMain();
  if (lastCheck_ == base::WallTime{}) return T("updates.never");
  base::CivilTime c = base::LocalCivil(lastCheck_);
  return fmt::format("{:02d}:{:02d}  {:02d}.{:02d}.{:04d}", c.hour, c.minute, c.day, c.month, c.year);
}

}  // namespace app
