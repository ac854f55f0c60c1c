// Goals of the native benchmarks, printed beside their figures when the benchmarks have run.
// A benchmark file states its goals once, in one table beside the benchmarks they judge:
//
//   const bench::Goals kGoals = {
//       {bench::kAtMost, "BM_ResizeCover/1438/809", "time", 40},          // ms, the run's own unit
//       {bench::kAtLeast, "BM_Verify", "warm_vs_ceiling", 0.9},            // a counter
//       {bench::kRatioAtMost, "BM_Sha256Wrapper", "BM_Sha256Gcrypt", 1.05},  // real times of two runs
//   };
//
// A goal names a benchmark as its runs are named up to the arguments ("BM_Verify" or
// "BM_Verify/16"); it judges every run whose name is that or starts with it and a '/'.
// A figure is "time" (the real time of an iteration in the run's time unit) or the name of
// one of its counters; a ratio's figure names the run whose real time it divides by. The
// main of every native benchmark (goals.cpp) prints the usual console report and then one
// line per goal and run: the figure, the goal, and "met" or "MISSED"; a goal that found no
// run says "no figure". Goals are printed, never asserted.
//
// Tables register while the program starts, before main; nothing here is thread-safe.
#pragma once

#include <initializer_list>
#include <string>

namespace bench {

enum Sense {
  kAtMost,       // figure <= limit
  kAtLeast,      // figure >= limit
  kRatioAtMost,  // the run's real time over that of the run named by figure <= limit
};

struct Goal {
  Sense sense;
  std::string benchmark, figure;
  double limit;
};

// Registers its goals; made once per benchmark file as a static table.
class Goals {
 public:
  Goals(std::initializer_list<Goal> goals);
};

}  // namespace bench
