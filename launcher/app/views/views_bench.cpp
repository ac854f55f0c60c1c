// hitTest over a full hit list: every group filled as a busy settings page with an open
// notice and news rows would fill it, asked for a point that no hit covers (the longest
// walk). Goal: well under a microsecond.
#include <benchmark/benchmark.h>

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

}  // namespace
