// hitTest over a full hit list: every group filled as a busy settings page with an open
// notice and news rows would fill it, asked for a point that no hit covers (the longest
// walk). Goal: well under a microsecond.
#include <benchmark/benchmark.h>

#include "bench/goals.h"
#include "launcher/app/core/controller_test_access.h"
#include "testing/views/null_painter.h"
#include "testing/views/view_fixture.h"

namespace {

void BM_HitTestFullList(benchmark::State& state) {
  testing_support::ViewRig rig;
  app::view& v = rig.v;
  v.page = ui::Page::Settings;
  const int perGroup[] = {0, 40, 3, 30, 6, 0, 0, 4};  // by group number
  for (int g = 1; g <= 7; ++g) {
    v.beginHits(g);
    for (int i = 0; i < perGroup[g]; ++i) v.addHit(g * 100 + i, {200.0 + 10 * i, 300, 8, 8});
  }
  double x = 5, y = 700;  // under every fixed rectangle's and hit's reach
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.hitTest(x, y));
    benchmark::ClobberMemory();
  }
  state.counters["hits"] = double(v.hits.size());
}
BENCHMARK(BM_HitTestFullList);

// The status line and bar as the window paints them 30 times a second while the bar
// moves, on a painter that does nothing: the views' own share of a frame, during an update
// with every part of the text (stage, percentage, sizes). Goal: well under 1 ms.
void StatusRig(testing_support::ViewRig& rig) {
  app::ControllerTestAccess::SetPhase(*rig.ctl, app::PhaseUpdating);
  app::ControllerTestAccess::SetProgress(
      *rig.ctl, {.Phase = app::ProgressPhase::kDownload, .Done = 300 << 20, .Total = 1200 << 20});
  rig.v.barShown = 0.25;
}

void BM_PaintHomeStatus(benchmark::State& state) {
  testing_support::ViewRig rig;
  StatusRig(rig);
  testing_support::NullPainter p;
  for (auto _ : state) {
    rig.v.shine = 0.01 * double(state.iterations() % 100);
    rig.v.paintHomeStatus(p);
  }
}
BENCHMARK(BM_PaintHomeStatus)->Unit(benchmark::kMicrosecond);

void BM_PaintPageStatus(benchmark::State& state) {
  testing_support::ViewRig rig;
  StatusRig(rig);
  rig.v.page = ui::Page::Updates;
  testing_support::NullPainter p;
  for (auto _ : state) {
    rig.v.shine = 0.01 * double(state.iterations() % 100);
    rig.v.paintPageStatus(p);
  }
}
BENCHMARK(BM_PaintPageStatus)->Unit(benchmark::kMicrosecond);

}  // namespace

// The goals printed beside the figures, in each run's own time unit.
const bench::Goals kGoals = {
    {bench::kAtMost, "BM_HitTestFullList", "time", 1000},
    {bench::kAtMost, "BM_PaintHomeStatus", "time", 1000},
    {bench::kAtMost, "BM_PaintPageStatus", "time", 1000},
};
