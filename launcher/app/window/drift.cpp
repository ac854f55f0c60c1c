/*
 * Derives the background rectangle and the mote dots from the animation time alone. driftProgress
 * folds the time into a forward-and-back ramp and eases it through cubicBezier; bgDest turns that
 * progress into a zoom and a pan. moteDots places every mote by formula from a table that is
 * filled on first use and constant afterwards, so times may be asked for in any order.
 */
#include "launcher/app/window/drift.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "launcher/app/views/palette.h"

namespace app {
namespace {

constexpr double kCycle = 76;  // seconds: 38 forward, 38 back

// One coordinate of the curve at parameter s. The end points are 0 and 1, so the start point's
// term drops out and the end point's is just s cubed.
double bezierAxis(double p1, double p2, double s) {
  return 3 * p1 * s * (1 - s) * (1 - s) + 3 * p2 * s * s * (1 - s) + s * s * s;
}

// A 32-bit xorshift generator giving u in 0..1 with five decimal steps.
struct xorshift32 {
  uint32_t state;
  // The state must not be zero, since shifts and xors would keep it there. The remainder is at
  // most 99999, so the result stays below 1.
  double next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return double(state % 100000) / 100000;
  }
};

std::array<mote, kMoteCount> makeMotes() {
  std::array<mote, kMoteCount> table{};
  xorshift32 rng{0x9E3779B9u};
  constexpr double tau = 2 * std::numbers::pi;
  for (mote& m : table) {
    // The draws' order is part of the table: each field takes the next one.
    m.x = 1280 * rng.next();
    m.y0 = 720 * rng.next();
    m.vy = 5 + 8 * rng.next();
    m.sway = 6 + 16 * rng.next();
    m.swayF = 0.08 + 0.18 * rng.next();
    m.phase = tau * rng.next();
    m.r = 0.7 + rng.next();
    m.twF = 0.2 + 0.6 * rng.next();
    m.twP = tau * rng.next();
    m.warm = rng.next() < 0.6;
  }
  return table;
}

}  // namespace

double cubicBezier(double x1, double y1, double x2, double y2, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // X(s) rises monotonically for control x in 0..1, so bisection finds s to 2^-40.
  double lo = 0, hi = 1, s = x;
  for (int i = 0; i < 40; ++i) {
    if (bezierAxis(x1, x2, s) < x)
      lo = s;
    else
      hi = s;
    s = (lo + hi) / 2;
  }
  return bezierAxis(y1, y2, s);
}

double driftProgress(double t) {
  // fmod keeps the sign of t: -19 becomes 57 after the correction, then 1.5 half cycles, which
  // folds back to 0.5.
  double m = std::fmod(t, kCycle);
  if (m < 0) m += kCycle;
  m /= kCycle / 2;
  double q = m <= 1 ? m : 2 - m;
  return cubicBezier(0.42, 0, 0.58, 1, q);
}

ui::Rect bgDest(double t, double W, double H) {
  double p = driftProgress(t);
  double ew = 1.04 * W, eh = 1.04 * H;
  double ax = -0.02 * W, ay = -0.02 * H;
  double z = 1.02 + 0.08 * p;
  // The zoom's fixed point, 55 % across and 40 % down the element; scaling the corner's distance
  // from it leaves this point in place before the pan is subtracted.
  double fx = ax + 0.55 * ew, fy = ay + 0.4 * eh;
  return ui::R(fx + (ax - fx) * z - 0.015 * p * ew * z, fy + (ay - fy) * z - 0.01 * p * eh * z, ew * z, eh * z);
}

const std::array<mote, kMoteCount>& motes() {
  static const std::array<mote, kMoteCount> table = makeMotes();
  return table;
}

std::vector<ui::Dot> moteDots(double t, double W, double H) {
  constexpr double tau = 2 * std::numbers::pi;
  std::vector<ui::Dot> dots;
  dots.reserve(2 * kMoteCount);
  const double wrap = H + 40;
  for (const mote& m : motes()) {
    double x = m.x + m.sway * std::sin(tau * m.swayF * t + m.phase);
    if (x < -6 || x > W + 6) continue;
    // Rising, wrapping from 20 above the top to 20 below the bottom.
    double y = std::fmod(m.y0 - m.vy * t, wrap);
    if (y < 0) y += wrap;
    y -= 20;
    if (y < -6 || y > H + 6) continue;
    // Zero at 2 % of the height and one at 32 %: 14.4 and 230.4 for a height of 720.
    double f = (y / H - 0.02) / 0.3;
    if (f <= 0) continue;
    double g = std::min(1.0, f) * (0.55 + 0.45 * std::sin(tau * m.twF * t + m.twP));
    uint32_t rgb = (m.warm ? colMoteWarm : colMoteCool).ARGB & 0x00FFFFFFu;
    auto withAlpha = [rgb](double a) { return ui::Color{rgb | uint32_t(std::floor(a + 0.5)) << 24}; };
    dots.push_back({x, y, 3.2 * m.r, withAlpha(36 * g)});  // halo
    dots.push_back({x, y, m.r, withAlpha(200 * g)});       // core
  }
  return dots;
}

}  // namespace app
