// The art set at the window's sizes, one thread: renderArt at 1280 x 720 (the first paint
// waits for it) and 2560 x 1440 from the embedded pictures, the vignette, and the motes of
// one frame. Budgets: 150 ms, 600 ms, 40 ms and 20 µs.
#include <benchmark/benchmark.h>

#include "bench/goals.h"
#include "launcher/app/ui/effects.h"
#include "launcher/app/window/art.h"
#include "launcher/app/window/drift.h"
#include "launcher/assets/assets.h"

namespace {

const app::artSlots& Slots() {
  static const app::artSlots slots = app::loadArt(app::assets::Files()).slots;
  return slots;
}

void BM_RenderArt(benchmark::State& state) {
  const ui::MainLayout lay = ui::Main();
  double scale = double(state.range(0)) / 1280;
  for (auto _ : state)
    benchmark::DoNotOptimize(app::renderArt(Slots(), int(state.range(0)), int(state.range(1)), scale, lay));
}
BENCHMARK(BM_RenderArt)->Args({1280, 720})->Args({2560, 1440})->Unit(benchmark::kMillisecond);

void BM_VignetteLayer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ui::VignetteLayer(1280, 720));
}
BENCHMARK(BM_VignetteLayer)->Unit(benchmark::kMillisecond);

void BM_MoteDots(benchmark::State& state) {
  double t = 0;
  for (auto _ : state) benchmark::DoNotOptimize(app::moteDots(t += 1.0 / 60, 1280, 720));
}
BENCHMARK(BM_MoteDots)->Unit(benchmark::kMicrosecond);

}  // namespace

// The goals printed beside the figures, in each run's own time unit.
const bench::Goals kGoals = {
    {bench::kAtMost, "BM_RenderArt/1280/720", "time", 150},
    {bench::kAtMost, "BM_RenderArt/2560/1440", "time", 600},
    {bench::kAtMost, "BM_VignetteLayer", "time", 40},
    {bench::kAtMost, "BM_MoteDots", "time", 20},
};
