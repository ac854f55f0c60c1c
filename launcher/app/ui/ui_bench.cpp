// The toolkit's picture work at the window's sizes: covering a 2560 x 1440 background to the
// window at scale 1.12 and 2.25, the placeholder landscape, and the conversion for GDI+.
// Budgets: cover 40 ms and 120 ms, placeholder 100 ms, conversion 2 ms.
#include <benchmark/benchmark.h>

#include "bench/goals.h"
#include "launcher/app/ui/compositor.h"
#include "launcher/app/ui/image.h"
#include "launcher/app/ui/placeholder.h"
#include "launcher/app/ui/warp.h"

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

// The background's per-frame work at 1280 x 720, 1920 x 1080 and 2560 x 1440. Budgets: the
// warp of a whole frame on one thread 5 / 11 / 20 ms, spans 1 / 2 / 4 ms, the composite
// rebuilt 3 / 6 / 11 ms.
namespace {

// The warp source for a w x h window: the background element, 1.04 · 1.08 times the window.
std::vector<uint8_t> WarpSource(int w, int h, int& sw, int& sh) {
  sw = int(w * 1.04 * 1.08 + 0.5);
  sh = int(h * 1.04 * 1.08 + 0.5);
  std::vector<uint8_t> pix = ui::ToPARGB(ui::PlaceholderBackground(sw, sh));
  for (size_t i = 3; i < pix.size(); i += 4) pix[i] = 255;
  return pix;
}

// A UI layer like the window's: opaque cards on the left, a translucent panel on the right,
// a translucent bar at the bottom and text-like speckles, clear elsewhere.
std::vector<uint8_t> UILayer(int w, int h) {
  std::vector<uint8_t> pix(size_t(w) * h * 4, 0);
  auto fill = [&](int x0, int y0, int x1, int y1, uint8_t a) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        uint8_t* p = pix.data() + (size_t(y) * w + x) * 4;
        p[0] = p[1] = p[2] = uint8_t(a / 2);
        p[3] = a;
      }
  };
  fill(w / 20, h / 5, w * 2 / 5, h * 3 / 5, 255);
  fill(w * 3 / 5, h / 10, w * 19 / 20, h * 4 / 5, 190);
  fill(0, h * 9 / 10, w, h, 150);
  for (int y = h / 10; y < h * 4 / 5; y += 3)
    for (int x = w * 3 / 5; x < w * 19 / 20; x += 7) fill(x, y, x + 2, y + 1, 255);
  return pix;
}

void Sizes(benchmark::internal::Benchmark* b) { b->Args({1280, 720})->Args({1920, 1080})->Args({2560, 1440}); }

void BM_WarpRows(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  int sw, sh;
  const std::vector<uint8_t> src = WarpSource(w, h, sw, sh);
  std::vector<uint8_t> dst(size_t(w) * h * 4);
  // The drift's middle: zoomed 1.06 times, shifted up and left.
  const double dw = w * 1.04 * 1.06, dh = h * 1.04 * 1.06;
  for (auto _ : state) {
    ui::WarpRows(dst.data(), w, h, src.data(), sw, sh, -0.05 * w, -0.04 * h, dw, dh, 0, h);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_WarpRows)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void BM_ComputeSpans(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const std::vector<uint8_t> layer = UILayer(w, h);
  for (auto _ : state) benchmark::DoNotOptimize(ui::ComputeSpans(layer.data(), 4 * w, w, h));
}
BENCHMARK(BM_ComputeSpans)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void BM_ComposeWhole(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  int sw, sh;
  const std::vector<uint8_t> src = WarpSource(w, h, sw, sh);
  std::vector<uint8_t> bg(size_t(w) * h * 4);
  ui::WarpRows(bg.data(), w, h, src.data(), sw, sh, 0, 0, w, h, 0, h);
  const std::vector<uint8_t> layer = UILayer(w, h);
  const ui::Spans spans = ui::ComputeSpans(layer.data(), 4 * w, w, h);
  ui::Compositor comp;
  comp.Reset(w, h);
  std::vector<uint8_t> frame(bg.size());
  for (auto _ : state) {
    comp.ComposeWhole(frame, bg, layer, spans);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_ComposeWhole)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace

// A card's hover repaint at 1920x1080: the rect around an opaque card on a layer that is
// translucent everywhere else (the vignette).
void BM_UpdateRowsCard(benchmark::State& state) {
  const int w = 1920, h = 1080;
  std::vector<uint8_t> layer(size_t(w) * h * 4, 0);
  for (size_t i = 0; i < layer.size(); i += 4) layer[i + 3] = 40, layer[i] = 20;
  for (int y = 376; y < 376 + 198; ++y)
    for (int x = 1425; x < 1425 + 459; ++x) layer[(size_t(y) * w + x) * 4 + 3] = 255;
  ui::Spans spans = ui::ComputeSpans(layer.data(), 4 * w, w, h);
  const ui::PxRect r{1404, 354, 503, 242};
  for (auto _ : state) {
    spans.UpdateRows(layer.data(), 4 * w, w, r);
    benchmark::DoNotOptimize(spans.Rows.data());
  }
}
BENCHMARK(BM_UpdateRowsCard)->Unit(benchmark::kMicrosecond);

// The goals printed beside the figures, in each run's own time unit.
const bench::Goals kGoals = {
    {bench::kAtMost, "BM_ResizeCover/1438/809", "time", 40},
    {bench::kAtMost, "BM_ResizeCover/2875/1617", "time", 120},
    {bench::kAtMost, "BM_PlaceholderBackground", "time", 100},
    {bench::kAtMost, "BM_ToPARGB", "time", 2000},
    {bench::kAtMost, "BM_WarpRows/1280/720", "time", 5},
    {bench::kAtMost, "BM_WarpRows/1920/1080", "time", 11},
    {bench::kAtMost, "BM_WarpRows/2560/1440", "time", 20},
    {bench::kAtMost, "BM_ComputeSpans/1280/720", "time", 1},
    {bench::kAtMost, "BM_ComputeSpans/1920/1080", "time", 2},
    {bench::kAtMost, "BM_ComputeSpans/2560/1440", "time", 4},
    {bench::kAtMost, "BM_ComposeWhole/1280/720", "time", 3},
    {bench::kAtMost, "BM_ComposeWhole/1920/1080", "time", 6},
    {bench::kAtMost, "BM_ComposeWhole/2560/1440", "time", 11},
};
