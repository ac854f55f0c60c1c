/*
 * Moves values toward targets frame by frame, either linearly for a set duration or by exponential
 * decay, with the cubic easing applied on reading. Both movers assign the target itself on
 * arrival, so exact comparison can detect rest.
 */
#include "launcher/app/ui/anim.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr double kDefaultDuration = 0.12;  // seconds, for an Anim without its own
constexpr double kSnap = 0.25;             // Approach lands on the target this close
}  // namespace

double EaseOutCubic(double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  double u = 1 - t;
  return 1 - u * u * u;
}

// Solves 1 - (1 - t)^3 for t: 0.875 gives 1 - cbrt(0.125) = 0.5.
double EaseOutCubicInverse(double eased) { return 1 - std::cbrt(1 - std::clamp(eased, 0.0, 1.0)); }

bool Anim::Step(double dt) {
  if (Value == Target) return false;
  double step = dt / (Duration > 0 ? Duration : kDefaultDuration);
  // min and max stop an overshoot at exactly Target, which the equality tests rely on.
  Value = Value < Target ? std::min(Target, Value + step) : std::max(Target, Value - step);
  return Value != Target;
}

bool Anim::Advance(double dt) {
  double before = Value;
  Step(dt);
  return Value != before;
}

bool Approach(double& p, double target, double rate, double dt) {
  if (std::abs(p - target) < kSnap) {
    bool changed = p != target;
    p = target;
    return changed;
  }
  // The exponential makes the motion independent of frame rate: two steps of dt / 2 land where one
  // of dt does, up to rounding.
  p += (target - p) * (1 - std::exp(-rate * dt));
  return true;
}

}  // namespace ui
