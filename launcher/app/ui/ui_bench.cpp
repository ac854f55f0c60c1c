// The toolkit's picture work at the window's sizes: covering a 2560 x 1440 background to the
// window at scale 1.12 and 2.25, the placeholder landscape, and the conversion for GDI+.
// Budgets: cover 40 ms and 120 ms, placeholder 100 ms, conversion 2 ms.
#include <benchmark/benchmark.h>

#include "launcher/app/ui/image.h"
#include "launcher/app/ui/placeholder.h"

namespace {

const ui::Picture& Source() {
  static const ui::Picture src = ui::PlaceholderBackground(2560, 1440);
  return src;
}

void BM_ResizeCover(benchmark::State& state) {
  const ui::Picture& src = Source();
  for (auto _ : state) benchmark::DoNotOptimize(ui::ResizeCover(src, int(state.range(0)), int(state.range(1)), 0.5, 0.5));
}
BENCHMARK(BM_ResizeCover)->Args({1438, 809})->Args({2875, 1617})->Unit(benchmark::kMillisecond);

void BM_PlaceholderBackground(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ui::PlaceholderBackground(1438, 809));
}
BENCHMARK(BM_PlaceholderBackground)->Unit(benchmark::kMillisecond);

void BM_ToPARGB(benchmark::State& state) {
  const ui::Picture pic = ui::PlaceholderBackground(1280, 720);
  for (auto _ : state) benchmark::DoNotOptimize(ui::ToPARGB(pic));
}
BENCHMARK(BM_ToPARGB)->Unit(benchmark::kMicrosecond);

}  // namespace
