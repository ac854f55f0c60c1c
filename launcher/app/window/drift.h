// The background's slow drift and the floating motes: pure functions of the animation time,
// called on the main thread when the background pipeline prepares a frame.
//
//   ui::Rect dest = app::bgDest(animT, 1280, 720);          // then times the scale
//   std::vector<ui::Dot> dots = app::moteDots(animT, 1280, 720);
//
// The drift is a 76-second cycle: 38 s zooming in from 1.02 to 1.10 about a point right of
// and above the centre while panning left and up, 38 s back, eased in and out. The motes are
// 64 dots rising slowly, swaying and twinkling, fading out toward the top of the window.
#pragma once

#include <array>
#include <vector>

#include "launcher/app/ui/dot.h"
#include "launcher/app/ui/geometry.h"

namespace app {

// The y of the cubic Bezier curve from (0, 0) to (1, 1) with the control points (x1, y1)
// and (x2, y2) at the given x (the CSS timing function): 0 for x <= 0, 1 for x >= 1.
double cubicBezier(double x1, double y1, double x2, double y2, double x);

// The drift's eased progress 0..1 at time t in seconds (any t, negative included):
// 0 at t = 0, 1 at t = 38, back to 0 at t = 76.
double driftProgress(double t);

// Where the background element lies at time t, in design units of a W x H window (the
// window passes 1280 x 720 and multiplies by its scale). The element is 1.04 times the
// window, centred, then zoomed and panned along the drift.
ui::Rect bgDest(double t, double W, double H);

// One floating mote, in design units and seconds.
struct mote {
  double x;      // horizontal rest position
  double y0;     // vertical position at time 0
  double vy;     // rising speed, units a second
  double sway;   // horizontal amplitude
  double swayF;  // sway frequency, Hz
  double phase;  // sway phase, radians
  double r;      // core radius
  double twF;    // twinkle frequency, Hz
  double twP;    // twinkle phase, radians
  bool warm;     // warm gold, else cool pale teal
};

inline constexpr int kMoteCount = 64;

// The fixed table of motes, made once from a seeded generator: the same on every run.
const std::array<mote, kMoteCount>& motes();

// The motes at time t for a W x H design window (the window passes 1280 x 720): a halo and
// a core dot for every visible mote, never more than 2 * kMoteCount dots. Motes off the
// window's sides, above or below it, or in its top 2 % give none.
std::vector<ui::Dot> moteDots(double t, double W, double H);

}  // namespace app
