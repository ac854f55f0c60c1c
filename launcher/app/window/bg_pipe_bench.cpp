// The background pipeline at 1280 x 720, 1920 x 1080 and 2560 x 1440. Budgets: a job on one
// band (warp and compose) 8 / 18 / 32 ms, so that one band still gives 15 backgrounds a
// second; the window thread's frame after an adopted job (the whole frame copied) 1.5 / 3 /
// 6 ms; a frame where only the motes move 0.3 ms.
#include <benchmark/benchmark.h>

#include "bench/goals.h"
#include "launcher/app/ui/placeholder.h"
#include "launcher/app/window/bg_pipe.h"
#include "launcher/app/window/drift.h"

namespace app {
namespace {

// Jobs run when the benchmark says so, bands one after the other.
class heldTasks final : public bgTasks {
 public:
  std::vector<std::function<void()>> jobs;
  void RunJob(std::function<void()> job) override { jobs.push_back(std::move(job)); }
  void RunBands(int n, const std::function<void(int)>& band) override {
    for (int i = 0; i < n; ++i) band(i);
  }
};

struct scene {
  int w, h;
  warpSource src;
  std::vector<uint8_t> ui;
  ui::Spans spans;
  scene(int width, int height) : w(width), h(height), ui(size_t(w) * h * 4, 0) {
    src = bgraFromRGBA(ui::PlaceholderBackground(int(w * 1.04 * 1.08 + 0.5), int(h * 1.04 * 1.08 + 0.5)));
    // Opaque cards on the left, a translucent panel on the right, clear elsewhere.
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t a) {
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          uint8_t* p = ui.data() + (size_t(y) * w + x) * 4;
          p[0] = p[1] = p[2] = uint8_t(a / 2);
          p[3] = a;
        }
    };
    fill(w / 20, h / 5, w * 2 / 5, h * 3 / 5, 255);
    fill(w * 3 / 5, h / 10, w * 19 / 20, h * 4 / 5, 190);
    fill(0, h * 9 / 10, w, h, 150);
    spans = ui::ComputeSpans(ui.data(), 4 * w, w, h);
  }
};

void Sizes(benchmark::internal::Benchmark* b) { b->Args({1280, 720})->Args({1920, 1080})->Args({2560, 1440}); }

// Args: the size, and whether the job leaves the background out under the opaque cards.
void BM_JobOneBand(benchmark::State& state) {
  scene s(int(state.range(0)), int(state.range(1)));
  warpJob job;
  job.w = s.w;
  job.h = s.h;
  job.src = s.src.Pix;
  job.sw = s.src.W;
  job.sh = s.src.H;
  ui::Rect d = bgDest(19, 1280, 720);
  const double scale = s.w / 1280.0;
  job.dx = d.X * scale, job.dy = d.Y * scale, job.dw = d.W * scale, job.dh = d.H * scale;
  job.bg.resize(s.ui.size());
  job.own.resize(s.ui.size());
  job.out = job.own;
  job.ui = std::make_shared<const std::vector<uint8_t>>(s.ui);
  job.spans = std::make_shared<const ui::Spans>(s.spans);
  job.skipOpaque = state.range(2) != 0;
  for (auto _ : state) {
    job.runBands(nullptr, 1);
    benchmark::DoNotOptimize(job.own.data());
  }
}
BENCHMARK(BM_JobOneBand)
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

struct pipeBench {
  scene s;
  std::vector<std::function<void()>> posted;
  heldTasks* tasks = new heldTasks;
  bgPipe pipe;
  std::vector<uint8_t> frame;
  pipeBench(int w, int h)
      : s(w, h),
        pipe([this](std::function<void()> fn) { posted.push_back(std::move(fn)); }, nullptr, 1,
             std::unique_ptr<bgTasks>(tasks)),
        frame(s.ui.size()) {
    pipe.resize(w, h, w / 1280.0);
    pipe.setSource(s.src.Pix, s.src.W, s.src.H);
    pipe.setUI(s.ui, &s.spans);
  }
  void arrive() {
    for (auto& job : std::exchange(tasks->jobs, {})) job();
    for (auto& fn : std::exchange(posted, {})) fn();
  }
};

void BM_FrameAfterJob(benchmark::State& state) {
  pipeBench b(int(state.range(0)), int(state.range(1)));
  double t = 0;
  b.pipe.frame(b.frame, t, moteDots(t, 1280, 720), {});
  for (auto _ : state) {
    state.PauseTiming();
    b.pipe.schedule(t);
    b.arrive();
    t += 1.0 / 30;
    std::vector<ui::Dot> dots = moteDots(t, 1280, 720);
    state.ResumeTiming();
    b.pipe.frame(b.frame, t, dots, {});
    t += 1.0 / 30;
  }
}
BENCHMARK(BM_FrameAfterJob)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void BM_FrameMotesOnly(benchmark::State& state) {
  pipeBench b(int(state.range(0)), int(state.range(1)));
  double t = 0;
  b.pipe.frame(b.frame, t, moteDots(t, 1280, 720), {});
  for (auto _ : state) {
    state.PauseTiming();
    t += 1.0 / 30;
    std::vector<ui::Dot> dots = moteDots(t, 1280, 720);
    state.ResumeTiming();
    b.pipe.frame(b.frame, t, dots, {});
  }
}
BENCHMARK(BM_FrameMotesOnly)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace app

// The goals printed beside the figures, in each run's own time unit.
const bench::Goals kGoals = {
    {bench::kAtMost, "BM_JobOneBand/1280/720", "time", 8},
    {bench::kAtMost, "BM_JobOneBand/1920/1080", "time", 18},
    {bench::kAtMost, "BM_JobOneBand/2560/1440", "time", 32},
    {bench::kAtMost, "BM_FrameAfterJob/1280/720", "time", 1.5},
    {bench::kAtMost, "BM_FrameAfterJob/1920/1080", "time", 3},
    {bench::kAtMost, "BM_FrameAfterJob/2560/1440", "time", 6},
    {bench::kAtMost, "BM_FrameMotesOnly", "time", 300},
};
