#include "launcher/app/window/bg_pipe.h"

#include "launcher/app/window/crash.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/background.h"
#include "base/bands.h"
#include "base/sync.h"
#include "launcher/app/ui/warp.h"
#include "launcher/app/window/drift.h"

namespace app {
namespace {

constexpr double kJobAhead = 1.0 / 30;  // a job shows the frame after next
constexpr double kTimeBack = 1.0 / 15;  // a jump back in time larger than this warps anew
constexpr int kMinBandRows = 16;
constexpr int kChunkRows = 8;  // rows warped and composited at a time
constexpr size_t kMaxSinceSnap = 32;
// Rects whose span rows are due kept apart at most.
constexpr size_t kMaxSpansDue = 8;
// A job leaves the background unwarped under opaque runs of the UI at least this long: a
// shorter one (a glyph's stroke, a narrow button) saves less than splitting the row's warp
// there costs.
constexpr int kMinHole = 64;
// Rects warped anew under the UI since the last job, remembered at most (a hover repaints
// the same rect frame after frame).
constexpr size_t kMaxFilled = 16;

// fn(x0, x1) for each run of row y that a job leaves unwarped.
template <class F>
void forHoles(const ui::Spans& spans, int y, F&& fn) {
  if (size_t(y) >= spans.Rows.size()) return;
  for (const ui::Span& s : spans.RowSpans(size_t(y)))
    if (s.Opaque && s.X1 - s.X0 >= kMinHole) fn(s.X0, s.X1);
}

// The smallest rect holding both.
ui::PxRect around(const ui::PxRect& a, const ui::PxRect& b) {
  const int x0 = std::min(a.X, b.X), y0 = std::min(a.Y, b.Y);
  const int x1 = std::max(a.X + a.W, b.X + b.W), y1 = std::max(a.Y + a.H, b.Y + b.H);
  return {x0, y0, x1 - x0, y1 - y0};
}

using steady = std::chrono::steady_clock;

int64_t since(steady::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now() - start).count();
}

// The report of a failed job: what it threw, then the stack of the thread that caught it
// (the worker's own frames: the exception carries no stack of where it was thrown). Called
// in the catch.
std::string panicText(std::exception_ptr e) { return base::FailureText(e) + "\n" + stackText(1); }

// One thread running posted closures in order; the destructor runs what was posted and
// joins it.
class jobThread {
 public:
  jobThread() : thread_([this] { loop(); }) {}
  ~jobThread() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        fn();
      } catch (...) {
        // The closures catch their own failures; nothing may end the thread.
      }
    }
  }

  base::Mutex mu_;
  base::CondVar cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

class pooled final : public bgTasks {
 public:
  // Bands on a pool of its own (workers bands at a time, the caller's thread among them),
  // or on a shared one.
  explicit pooled(int workers) : own_(std::make_unique<base::BandPool>(std::max(workers, 1) - 1)), bands_(*own_) {}
  explicit pooled(base::BandPool& bands) : bands_(bands) {}

  void RunJob(std::function<void()> job) override { jobs_.post(std::move(job)); }
  void RunBands(int n, const std::function<void(int)>& band) override { bands_.Run(n, band); }

 private:
  // Declared first, destroyed last: a job still running uses the bands.
  std::unique_ptr<base::BandPool> own_;
  base::BandPool& bands_;
  jobThread jobs_;
};

}  // namespace

int warpWorkers() {
  static const int workers = std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4);
  return workers;
}

std::unique_ptr<bgTasks> pooledTasks(int workers) { return std::make_unique<pooled>(workers); }
std::unique_ptr<bgTasks> pooledTasks(base::BandPool& bands) { return std::make_unique<pooled>(bands); }

warpSource bgraFromRGBA(ui::Picture picture) {
  const int w = picture.W, h = picture.H;
  std::vector<uint8_t> pix = ui::ToPARGB(std::move(picture));
  // A word at a time, as ToPARGB reorders them.
  for (size_t i = 0; i + 3 < pix.size(); i += 4) {
    uint32_t v;
    std::memcpy(&v, pix.data() + i, 4);
    v |= 0xFF000000u;
    std::memcpy(pix.data() + i, &v, 4);
  }
  return warpSource{std::make_shared<const std::vector<uint8_t>>(std::move(pix)), w, h};
}

std::pair<int64_t, int64_t> warpJob::bandTimed(int y0, int y1) {
  if (bandHookForTesting) bandHookForTesting(y0, y1);
  const size_t stride = 4 * size_t(w);
  const uint8_t flat[4] = {uint8_t(kNoArtColor), uint8_t(kNoArtColor >> 8), uint8_t(kNoArtColor >> 16),
                           uint8_t(kNoArtColor >> 24)};
  std::optional<ui::RowWarp> warper;
  if (src) warper.emplace(w, h, src->data(), sw, sh, dx, dy, dw, dh);
  // A few rows at a time, warped and then composited while they are still in the cache;
  // the composite takes every pixel once, the background's where the snapshot is clear, and
  // goes straight into the frame the window shows.
  int64_t warpDur = 0, compDur = 0;
  std::vector<std::pair<int, int>> ranges;  // a row's columns to warp
  for (int y = y0; y < y1; y += kChunkRows) {
    const int n = std::min(kChunkRows, y1 - y);
    auto start = steady::now();
    if (warper && skipOpaque) {
      for (int r = y; r < y + n; ++r) {
        ranges.clear();
        int x = 0;
        forHoles(*spans, r, [&](int x0, int x1) {
          ranges.emplace_back(x, x0);
          x = x1;
        });
        ranges.emplace_back(x, w);
        warper->Cols(bg.data(), r, r + 1, ranges);
      }
    } else if (warper) {
      warper->Rows(bg.data(), y, y + n);
    } else {
      for (size_t i = y * stride; i < (y + n) * stride; i += 4) std::memcpy(bg.data() + i, flat, 4);
    }
    warpDur += since(start);
    if (ui) {
      start = steady::now();
      ui::BlendOver(out.data(), int(stride), ui->data(), int(stride), *spans, 0, y, w, n, bg.data());
      compDur += since(start);
    }
  }
  return {warpDur, compDur};
}

void warpJob::runBands(bgTasks* tasks, int workers) {
  const int n = std::min(h / kMinBandRows, workers);
  if (n < 2) {
    std::tie(warp, comp) = bandTimed(0, h);
    return;
  }
  std::mutex mu;  // the two maximum durations and the failure slot
  std::string failure;
  bool failed = false;
  tasks->RunBands(n, [&](int i) {
    try {
      auto [warpDur, compDur] = bandTimed(i * h / n, (i + 1) * h / n);
      std::lock_guard lock(mu);
      warp = std::max(warp, warpDur);
      comp = std::max(comp, compDur);
    } catch (...) {
      std::string text = base::FailureText(std::current_exception());
      std::lock_guard lock(mu);
      failure = std::move(text);
      failed = true;
    }
  });
  if (failed) throw std::runtime_error(failure);
}

bgPipe::bgPipe(postFunc post, panicFunc onPanic, int workers, std::unique_ptr<bgTasks> tasks, int jobBands)
    : post_(std::move(post)),
      onPanic_(std::move(onPanic)),
      workers_(std::max(workers, 1)),
      jobBands_(std::max(jobBands, 1)),
      tasks_(tasks ? std::move(tasks) : pooledTasks(workers_)) {}

bgPipe::~bgPipe() {
  // A running job finishes (and posts its reply, which then drops) before anything it
  // could reach goes.
  tasks_.reset();
}

void bgPipe::resize(int w, int h, double scale) {
  if (w == w_ && h == h_ && scale == scale_ && !bg_.empty()) return;
  w_ = w;
  h_ = h;
  scale_ = scale;
  comp_.Reset(w, h);
  bg_.assign(frameBytes(), 0);
  ui_ = {};
  spans_ = nullptr;
  spansDue_.clear();
  snap_.reset();
  snapSpans_.reset();
  spareBg_ = {};
  own_ = {};
  ownHeld_ = false;
  restore_.clear();
  held_ = nullptr;
  holes_.reset();
  filler_.reset();
  ++gen_;
  bgOK_ = false;
  stale_ = true;
  full_ = true;
  dotsOK_ = false;
}

void bgPipe::setSource(pixelBuffer src, int sw, int sh) {
  src_ = std::move(src);
  sw_ = sw;
  sh_ = sh;
  invalidateBg();
}

void bgPipe::invalidateBg() {
  ++gen_;
  holes_.reset();
  filler_.reset();
  bgOK_ = false;
  held_ = nullptr;
  ownHeld_ = false;
}

void bgPipe::setUI(std::span<const uint8_t> ui, ui::Spans* spans) {
  ui_ = spans ? ui : std::span<const uint8_t>();
  spans_ = spans;
  fillHoles(nullptr);
  spansDue_.clear();
  ++uiGen_;
  stale_ = true;
  held_ = nullptr;
  ownHeld_ = false;
  restore_.clear();
  snapFull_ = true;
}

void bgPipe::uiRect(ui::PxRect r) {
  ++uiGen_;
  fillHoles(&r);
  if (hasUI() && std::ranges::none_of(spansDue_, [&](const ui::PxRect& due) { return due.Intersect(r) == r; })) {
    // A hover repaints the same rect frame after frame: a few rects are kept apart, more
    // become the one rect around them all (rows recomputed where nothing changed come out
    // as they were).
    if (spansDue_.size() >= kMaxSpansDue) {
      for (const ui::PxRect& due : spansDue_) r = around(r, due);
      spansDue_.clear();
    }
    spansDue_.push_back(r);
  }
  if (!snapFull_) {
    if (sinceSnap_.size() < kMaxSinceSnap) {
      sinceSnap_.push_back(r);
    } else {
      snapFull_ = true;
      sinceSnap_.clear();
    }
  }
  // The next frame composites the rect anew.
  if (bgOK_ && !stale_ && hasUI()) restore_.push_back(r);
}

bool bgPipe::due(double t) const {
  return !busy_ && bgOK_ && hasUI() && (t - bgT_ >= kJobAhead || t < bgT_ - kTimeBack);
}

ui::Rect bgPipe::dest(double t) const {
  ui::Rect d = bgDest(t, ui::kDesignW, ui::kDesignH);
  return ui::Rect{d.X * scale_, d.Y * scale_, d.W * scale_, d.H * scale_};
}

std::shared_ptr<warpJob> bgPipe::newJob(double t, std::vector<uint8_t> buffer) const {
  auto job = std::make_shared<warpJob>();
  job->gen = gen_;
  job->t = t;
  job->w = w_;
  job->h = h_;
  job->src = src_;
  job->sw = sw_;
  job->sh = sh_;
  ui::Rect d = dest(t);
  job->dx = d.X;
  job->dy = d.Y;
  job->dw = d.W;
  job->dh = d.H;
  job->bg = std::move(buffer);
  job->bg.resize(frameBytes());
  job->bandHookForTesting = bandHook_;
  return job;
}

void bgPipe::warpNow(double t) {
  std::shared_ptr<warpJob> job = newJob(t, std::move(bg_));
  job->runBands(tasks_.get(), workers_);
  bg_ = std::move(job->bg);
  bgT_ = t;
  bgOK_ = true;
  stale_ = true;
  holes_.reset();
  filler_.reset();
  ++st_.sync;
  st_.syncDur += job->warp;
}

void bgPipe::schedule(double t, std::span<uint8_t> spare) {
  if (busy_ || !hasUI() || !post_) return;
  // The spare buffer is the job's from here on, whatever it held; so is own_.
  held_ = nullptr;
  ownHeld_ = false;
  const size_t bytes = frameBytes();
  if (snapGen_ != uiGen_ || !snap_ || snap_->size() != bytes) {
    // A buffer a job may still read is never written: a new one is made then.
    if (!snap_ || snap_.use_count() > 1 || snap_->size() != bytes) {
      snap_ = std::make_shared<std::vector<uint8_t>>(ui_.begin(), ui_.end());
    } else {
      std::copy(ui_.begin(), ui_.end(), snap_->begin());
    }
    syncSpans();
    snapSpans_ = std::make_shared<const ui::Spans>(*spans_);
    snapGen_ = uiGen_;
    sinceSnap_.clear();
    snapFull_ = false;
  }
  if (spareBg_.size() != bytes) spareBg_.assign(bytes, 0);

  std::shared_ptr<warpJob> job = newJob(t + kJobAhead, std::exchange(spareBg_, {}));
  job->ui = snap_;
  job->spans = snapSpans_;
  job->uiGen = snapGen_;
  job->skipOpaque = !warpAll_ && src_ != nullptr;
  if (spare.size() == bytes) {
    job->out = spare;
  } else {
    job->own = std::exchange(own_, {});
    job->own.resize(bytes);
    job->out = job->own;
  }
  busy_ = true;

  auto onDone = anchor_.Bind([this](const std::shared_ptr<warpJob>& done) { adopt(done); });
  auto onFail = anchor_.Bind([this](const std::string& message) {
    busy_ = false;
    if (onPanic_) onPanic_(message);
  });
  tasks_->RunJob([job = std::move(job), tasks = tasks_.get(), workers = jobBands_, post = post_, onDone,
                  onFail]() mutable {
    try {
      job->runBands(tasks, workers);
      post([onDone, job]() mutable { onDone(job); });
    } catch (...) {
      std::string message = "PANIC in background worker: " + panicText(std::current_exception());
      job.reset();  // its buffers go now, not when the reply runs
      post([onFail, message]() mutable { onFail(message); });
    }
  });
}

void bgPipe::adopt(const std::shared_ptr<warpJob>& job) {
  busy_ = false;
  const bool own = !job->own.empty();
  if (own) own_ = std::move(job->own);
  if (job->gen != gen_) {
    ++st_.dropped;
    return;
  }
  spareBg_ = std::exchange(bg_, std::move(job->bg));
  bgT_ = job->t;
  bgOK_ = true;
  holes_ = job->skipOpaque ? job->spans : nullptr;
  filled_.clear();
  filler_.reset();
  if (job->uiGen != uiGen_) {
    // The UI changed since the snapshot: under the rects recorded since, or anywhere.
    if (snapFull_ || job->uiGen != snapGen_) {
      fillHoles(nullptr);
    } else {
      for (const ui::PxRect& r : sinceSnap_) fillHoles(&r);
    }
  }
  // Where the job's composite is: the spare frame the caller shows next, or own_, copied
  // into the next frame.
  auto take = [&] {
    if (own) {
      ownHeld_ = true;
    } else {
      held_ = job->out.data();
    }
  };
  if (job->uiGen == uiGen_ && !stale_) {
    restore_.clear();
    take();
  } else if (stale_ || snapFull_ || job->uiGen != snapGen_) {
    stale_ = true;
    ++st_.staleSwaps;
  } else {
    // The UI changed since the snapshot only inside the recorded rects: a frame over the
    // job's composite makes those anew (a whole composite needs none).
    restore_ = sinceSnap_;
    take();
    ++st_.staleSwaps;
    ++st_.patched;
  }
  full_ = true;
  ++st_.jobs;
  st_.warp += job->warp;
  st_.compose += job->comp;
  st_.warpMax = std::max(st_.warpMax, job->warp);
}

void bgPipe::fillHoles(const ui::PxRect* r) {
  if (!holes_) return;
  if (!bgOK_ || !src_) {
    // The next frame warps the whole background.
    holes_.reset();
    return;
  }
  const ui::PxRect area = r ? r->Intersect({0, 0, w_, h_}) : ui::PxRect{0, 0, w_, h_};
  if (area.W <= 0 || area.H <= 0) return;
  if (std::ranges::any_of(filled_, [&](const ui::PxRect& done) { return done.Intersect(area) == area; })) return;
  if (!filler_) {
    const ui::Rect d = dest(bgT_);
    filler_ = std::make_unique<ui::RowWarp>(w_, h_, src_->data(), sw_, sh_, d.X, d.Y, d.W, d.H);
  }
  // Where the UI is opaque now nothing shows the background yet: those pixels stay holes,
  // for the next change there (a hover mostly repaints an opaque button opaque again).
  const uint8_t* layer = ui_.size() == frameBytes() ? ui_.data() : nullptr;
  bool whole = true;  // every hole of the area warped
  for (int y = area.Y; y < area.Y + area.H; ++y) {
    const uint8_t* row = layer ? layer + size_t(y) * 4 * w_ : nullptr;
    forHoles(*holes_, y, [&](int x0, int x1) {
      x0 = std::max(x0, area.X);
      x1 = std::min(x1, area.X + area.W);
      if (!row) {
        filler_->Cols(bg_.data(), y, y + 1, x0, x1);
        return;
      }
      for (int x = x0; x < x1;) {
        const int opaque = x;
        while (x < x1 && row[4 * x + 3] == 255) ++x;
        whole = whole && x == opaque;
        const int from = x;
        while (x < x1 && row[4 * x + 3] != 255) ++x;
        filler_->Cols(bg_.data(), y, y + 1, from, x);
      }
    });
  }
  if (!r && whole) {
    holes_.reset();
    filled_.clear();
  } else if (whole && filled_.size() < kMaxFilled) {
    filled_.push_back(area);
  }
}

void bgPipe::syncSpans() {
  for (const ui::PxRect& r : spansDue_) spans_->UpdateRows(ui_.data(), 4 * w_, w_, r, comp_.Bands());
  spansDue_.clear();
}

std::span<const uint8_t> bgPipe::compUI() {
  if (hasUI()) return ui_;
  if (!snap_ || snapGen_ != -1 || snap_.use_count() > 1 || snap_->size() != frameBytes()) {
    snap_ = std::make_shared<std::vector<uint8_t>>(frameBytes(), 0);
    snapGen_ = -1;
  }
  return *snap_;
}

bool bgPipe::frame(std::span<uint8_t> dst, double t, std::span<const ui::Dot> dots, std::span<const ui::PxRect> rects) {
  const auto start = steady::now();
  if (!bgOK_) warpNow(t);
  // A new background whose composite is neither in dst nor in own_ (the caller showed
  // another buffer) is composited anew.
  if (full_ && !stale_ && !ownHeld_ && !frameIn(dst)) stale_ = true;
  std::span<const uint8_t> layer = compUI();
  // A composite made anew is the whole frame.
  const bool restored = stale_;
  if (stale_) {
    if (hasUI()) syncSpans();
    comp_.ComposeWhole(dst, bg_, hasUI() ? ui_ : std::span<const uint8_t>(), hasUI() ? *spans_ : ui::Spans{});
    stale_ = false;
    full_ = true;
    restore_.clear();
  }
  restore_.insert(restore_.end(), rects.begin(), rects.end());
  const bool whole = full_;
  if (full_ || !dotsOK_ || t != dotsT_) {
    if (!restored) {
      if (full_) {
        if (ownHeld_ && own_.size() == dst.size() && !frameIn(dst)) {
          base::BandPool::Rows(comp_.Bands(), h_, w_, [&](int y0, int y1) {
            const size_t stride = 4 * size_t(w_);
            std::memcpy(dst.data() + y0 * stride, own_.data() + y0 * stride, (y1 - y0) * stride);
          });
        }
        comp_.RestoreHeld(dst, bg_, layer, restore_);
      } else {
        comp_.Restore(dst, bg_, layer, restore_);
      }
    }
    lastRestore_ = since(start);
    const auto grains = steady::now();
    comp_.Grains(dst, bg_, layer, dots, scale_);
    lastGrn_ = since(grains);
  } else {
    comp_.Patch(dst, bg_, layer, dots, scale_, restore_);
    lastRestore_ = since(start);
    lastGrn_ = 0;
  }
  dotsT_ = t;
  dotsOK_ = true;
  full_ = false;
  held_ = nullptr;
  ownHeld_ = false;
  restore_.clear();
  return whole;
}

}  // namespace app
