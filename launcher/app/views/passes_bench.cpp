// The views' own cost of a pass, on a painter that draws nothing: a full paintUI of the
// home and settings pages, and the repaint of one navigation entry after a hover change.
// What GDI+ adds is timed under Wine by the window pictures' test. Goals at scale 1 with
// drawing: full pass under 10 ms, partial under 2 ms.
#include <benchmark/benchmark.h>

#include "bench/goals.h"
#include "testing/views/null_painter.h"
#include "testing/views/view_fixture.h"

namespace {

void BM_PaintUIFull(benchmark::State& state) {
  testing_support::ViewRig rig;
  rig.v.page = static_cast<ui::Page>(state.range(0));
  rig.SetPhase(app::PhaseReady);
  testing_support::NullPainter p;
  for (auto _ : state) {
    rig.v.paintRect = {};
    rig.v.paintUI(p, true);
  }
  state.counters["hits"] = double(rig.v.hits.size());
}
BENCHMARK(BM_PaintUIFull)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_PaintUINavHover(benchmark::State& state) {
  testing_support::ViewRig rig;
  rig.SetPhase(app::PhaseReady);
  testing_support::NullPainter p;
  rig.v.paintUI(p, true);
  const int id = app::wid::kNavFirst + 5;
  rig.v.paintRect = *rig.v.widgetRect(id);
  int i = 0;
  for (auto _ : state) {
    rig.v.anim(id).Value = (++i % 2) ? 1 : 0;
    rig.v.paintUI(p, true);
  }
}
BENCHMARK(BM_PaintUINavHover)->Unit(benchmark::kMicrosecond);

}  // namespace

// The goals printed beside the figures, in each run's own time unit.
const bench::Goals kGoals = {
    {bench::kAtMost, "BM_PaintUIFull", "time", 10000},
    {bench::kAtMost, "BM_PaintUINavHover", "time", 2000},
};
