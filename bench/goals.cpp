// The main of the native benchmarks: Google Benchmark's own console report, then the goals
// of goals.h judged on what the runs reported.
#include "bench/goals.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {
namespace {

// A function-local static is built on first use, so tables in other source files can register
// during start-up whatever order their initialisers run in.
std::vector<Goal>& goals() {
  static std::vector<Goal> all;
  return all;
}

// What a run reported that a goal can read.
struct runFigures {
  std::string name;  // the run's name, e.g. "BM_Verify/16/iterations:2/manual_time"
  std::string unit;  // of time
  double time = 0;
  std::vector<std::pair<std::string, double>> counters;
};

// The name must end where the run's name ends or at a '/', so "BM_Verify/16" takes
// "BM_Verify/16/iterations:2" but not "BM_Verify/160". Comparing sizes first keeps the index in
// range.
bool names(std::string_view benchmark, std::string_view run) {
  return run.starts_with(benchmark) && (run.size() == benchmark.size() || run[benchmark.size()] == '/');
}

// The console report, keeping each run's figures.
class recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& r : reports) {
      // Failed runs have no usable figures, and aggregates such as the mean of repetitions would
      // be judged as if they were runs.
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      runFigures f{.name = r.benchmark_name(), .unit = benchmark::GetTimeUnitString(r.time_unit),
                   .time = r.GetAdjustedRealTime()};
      for (const auto& [name, counter] : r.counters) f.counters.emplace_back(name, counter.value);
      runs.push_back(std::move(f));
    }
  }
  std::vector<runFigures> runs;
};

// "time" takes precedence over a counter of that name; an unknown figure gives nullopt.
std::optional<double> figureOf(const runFigures& run, const std::string& figure) {
  if (figure == "time") return run.time;
  for (const auto& [name, value] : run.counters)
    if (name == figure) return value;
  return std::nullopt;
}

void printGoals(const std::vector<runFigures>& runs) {
  if (goals().empty()) return;
  std::printf("Goals:\n");
  for (const Goal& g : goals()) {
    const char* op = g.sense == kAtLeast ? ">=" : "<=";
    bool found = false;
    for (const runFigures& run : runs) {
      if (!names(g.benchmark, run.name)) continue;
      std::optional<double> value;
      std::string what = g.figure, unit;
      if (g.sense == kRatioAtMost) {
        // Times are divided as reported, so both runs must share a unit, and a zero divisor is
        // passed over. If several runs match, the last one counts.
        for (const runFigures& base : runs)
          if (names(g.figure, base.name) && base.time > 0 && base.unit == run.unit) value = run.time / base.time;
        what = "time / " + g.figure + "'s";
      } else {
        value = figureOf(run, g.figure);
        if (g.figure == "time") unit = " " + run.unit;
      }
      if (!value) continue;
      found = true;
      // The unrounded value is judged but four significant digits are printed, so 1.05004 against
      // a limit of 1.05 shows as 1.05 and MISSED.
      const bool met = g.sense == kAtLeast ? *value >= g.limit : *value <= g.limit;
      std::printf("  %s %s: %s%s (goal %s %s%s: %s)\n", run.name.c_str(), what.c_str(), fmt::format("{:.4g}", *value).c_str(),
                  unit.c_str(), op, fmt::format("{:g}", g.limit).c_str(), unit.c_str(), met ? "met" : "MISSED");
    }
    if (!found)
      std::printf("  %s %s: no figure (goal %s %s)\n", g.benchmark.c_str(), g.figure.c_str(), op,
                  fmt::format("{:g}", g.limit).c_str());
  }
}

}  // namespace

// Copies the table into the shared list; the object itself keeps nothing.
Goals::Goals(std::initializer_list<Goal> table) { goals().insert(goals().end(), table.begin(), table.end()); }

}  // namespace bench

int main(int argc, char** argv) {
  // Initialize removes the flags it knows from argv, so whatever is left is unrecognised and ends
  // the program before a run.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::recorder report;
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  // Goals wait until every run is recorded, since a ratio may divide by a later one. A missed goal
  // leaves the exit status at 0.
  bench::printGoals(report.runs);
  return 0;
}
