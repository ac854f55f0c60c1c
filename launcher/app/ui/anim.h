// The two animation primitives of the frame clock.
//
//   ui::Anim hover{.Duration = 0.15};
//   hover.Set(1);
//   while (hover.Advance(dt)) paint(hover.Eased());   // linear motion, read eased out
//
//   ui::Approach(scroll, target, 16, dt);              // exponential follow
//
// Plain values; the window's main thread owns them.
#pragma once

namespace ui {

// 0 for t <= 0, 1 for t >= 1, else 1 - (1 - t)^3.
double EaseOutCubic(double t);
// The t in 0..1 whose EaseOutCubic is eased (eased limited to 0..1 first).
double EaseOutCubicInverse(double eased);

// A value that moves linearly toward a target, Duration seconds for a full move from 0 to 1
// (a Duration <= 0 counts as 0.12 s). A zero Anim is at rest at 0.
struct Anim {
  double Value = 0;
  double Target = 0;
  double Duration = 0;

  void Set(double target) { Target = target; }
  // Moves Value toward Target by dt / Duration without passing it; true while it has not
  // arrived. Nothing and false when it is there already.
  bool Step(double dt);
  // Step, and true when Value changed.
  bool Advance(double dt);
  double Eased() const { return EaseOutCubic(Value); }
  // The Value whose Eased reading is eased: what paints a given stage of the motion.
  static double ValueEasedTo(double eased) { return EaseOutCubicInverse(eased); }
};

// Moves p toward target by an exponential follow of the given rate; within 0.25 of the
// target p snaps onto it. True when p changed.
bool Approach(double& p, double target, double rate, double dt);

}  // namespace ui
