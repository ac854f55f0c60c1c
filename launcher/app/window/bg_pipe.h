// The background pipeline: every frame of the window's pixels, the drifting background
// with the UI layer composited over it and the motes drawn between the two.
//
//   bgPipe pipe(post, [](const std::string& msg) { log(msg); });   // one per window
//   pipe.resize(w, h, scale);                                       // before every render
//   pipe.setSource(src.Pix, src.W, src.H);                          // a new art set
//   pipe.setUI(uiPix, &uiSpans);  or  pipe.uiRect(r);               // after UI repaints
//   if (pipe.due(animT)) pipe.schedule(animT, spare);               // the frame clock
//   if (pipe.frameIn(spare)) swap(backBuffer, spare);               // the job wrote it
//   bool whole = pipe.frame(backBuffer, animT, moteDots(animT, 1280, 720), {statusPx});
//   invalidate(whole ? client : CellRects(pipe.comp().Dirty(), w, h, 8));
//
// Warping the oversized background picture to the drift of the moment is the expensive
// step: a background job does it one frame ahead (for t + 1/30 s), and also blends a
// snapshot of the UI layer over the new background. The job has a frame's period for that
// and runs on its own task in one band by default: bands on several threads would finish
// sooner but cost more processor time (waking the threads, which then contend for the
// memory the warp streams through). The window's
// thread adopts the result when it arrives, unless the window was resized, the art changed
// or the UI changed too much meanwhile. Until the first job, after a resize and after a new
// source the frame warps at once, the window's thread waiting for the bands. The job's bands
// write the new composite once, as they go (rows still in the cache): into the spare frame
// buffer given, so that the window swaps buffers instead of copying the whole frame, or
// without one into a buffer of the pipeline's, copied into the next frame. No clean copy of
// the composite is kept: what a frame must make clean again (the motes' boxes, repainted
// rects) is composited from the background and the UI layer there anew. The warp the
// window's thread waits for goes in up to four bands of rows.
//
// A job does not warp the background under the long opaque runs of its UI snapshot: the
// frame shows the UI there, and nothing blends with what lies under it. The background the
// window holds is therefore stale under those runs until the UI changes there: a partial
// repaint (uiRect), a new layer (setUI) or a job adopted over a UI that changed since its
// snapshot warps them anew first (the same pixels the whole warp gives), on the window's
// thread, into the buffer it owns.
//
// Threads: every member function runs on the window's thread. A job owns its frame
// buffers and shares the warp source, the UI snapshot and its span rows, all immutable
// while it runs: the window's thread makes new buffers instead of writing those. The spare
// frame buffer handed to schedule is the job's until its reply has run (or the pipeline is
// gone): nobody else reads or writes it meanwhile. The job
// reports back only through post; a reply that arrives after the pipeline is gone is
// dropped. The destructor waits for a running job and stops the band tasks.
//
// Failures: an exception in a band or a job (running out of memory is the real one) never
// ends the program: onPanic gets "PANIC in background worker: <what>\n" on the window's
// thread and the next due time starts a new job.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/bands.h"
#include "base/weak.h"
#include "launcher/app/ui/compositor.h"
#include "launcher/app/ui/dot.h"
#include "launcher/app/ui/geometry.h"
#include "launcher/app/ui/image.h"
#include "launcher/app/window/frame_clock.h"

namespace ui {
class RowWarp;
}

namespace app {

// The number of bands a warp the window waits for may use: half the processors, 1 to 4,
// fixed at start.
int warpWorkers();

// The flat colour of the background until the art set is installed (blue, green, red,
// alpha bytes 27, 19, 6, 255).
inline constexpr uint32_t kNoArtColor = 0xFF06131B;

using pixelBuffer = std::shared_ptr<const std::vector<uint8_t>>;

// A warp source: the background element as blue, green, red bytes with alpha 255.
struct warpSource {
  pixelBuffer Pix;
  int W = 0, H = 0;
};
// The picture's pixels reordered for the compositor, alpha 255.
warpSource bgraFromRGBA(ui::Picture picture);

// Where background jobs and their bands run.
class bgTasks {
 public:
  virtual ~bgTasks() = default;
  // Runs job on a background task; returns at once.
  virtual void RunJob(std::function<void()> job) = 0;
  // Runs band(0) .. band(n − 1), each on a task of its own, and returns when all have
  // finished. band does not throw.
  virtual void RunBands(int n, const std::function<void(int)>& band) = 0;
};

// One task for the jobs and a pool of workers for their bands (workers at a time, the
// caller among them), started once; or the bands on a pool shared with others, which must
// outlive the tasks. Its destructor waits for the work handed to it.
std::unique_ptr<bgTasks> pooledTasks(int workers);
std::unique_ptr<bgTasks> pooledTasks(base::BandPool& bands);

// One background frame to produce.
struct warpJob {
  uint64_t gen = 0;    // the pipeline's generation it was made for
  int64_t uiGen = 0;   // the UI snapshot's generation
  double t = 0;        // the animation time it shows
  int w = 0, h = 0;
  pixelBuffer src;     // none: the flat colour
  int sw = 0, sh = 0;
  double dx = 0, dy = 0, dw = 0, dh = 0;  // the source's destination rect, pixels
  std::vector<uint8_t> bg;   // warped into
  std::vector<uint8_t> own;  // the composite's buffer when the window gave no spare frame
  pixelBuffer ui;            // the UI snapshot; none for a warp alone
  bool skipOpaque = false;   // with a snapshot and a source: bg left out under its long opaque runs
  std::span<uint8_t> out;    // with a snapshot: gets the composite (the window's spare frame or own)
  std::shared_ptr<const ui::Spans> spans;
  int64_t warp = 0, comp = 0;  // measured, nanoseconds (the slowest band's)
  std::function<void(int y0, int y1)> bandHookForTesting;  // runs as a band starts

  // Warps (and composites) the whole frame in min(h / 16, workers) bands, on tasks when
  // there are two or more. A band that throws still finishes the others; its text is
  // thrown again here once all have finished.
  void runBands(bgTasks* tasks, int workers);
  // Rows y0..y1 − 1; the warp and compositing durations.
  std::pair<int64_t, int64_t> bandTimed(int y0, int y1);
};

class bgPipe {
 public:
  using postFunc = std::function<void(std::function<void()>)>;
  using panicFunc = std::function<void(const std::string&)>;

  // post runs a closure on the window's thread (none: no background jobs). workers: the
  // bands of a warp the window waits for; jobBands: a background job's. tasks: where jobs
  // and bands run, pooledTasks(workers) when none.
  bgPipe(postFunc post, panicFunc onPanic, int workers = warpWorkers(), std::unique_ptr<bgTasks> tasks = nullptr,
         int jobBands = 1);
  ~bgPipe();
  bgPipe(const bgPipe&) = delete;
  bgPipe& operator=(const bgPipe&) = delete;

  // A new frame size or scale empties every buffer; the next frame warps at once.
  void resize(int w, int h, double scale);
  // A new warp source (never changed afterwards), then invalidateBg.
  void setSource(pixelBuffer src, int sw, int sh);
  // The background is warped anew by the next frame; jobs under way are dropped.
  void invalidateBg();
  // After a full repaint of the UI layer: its w·h·4 premultiplied bytes and its spans,
  // both the window's, kept alive until the next setUI or resize; the layer changes only
  // by partial repaints reported to uiRect, and the spans only here.
  void setUI(std::span<const uint8_t> ui, ui::Spans* spans);
  // After a partial repaint of the UI layer inside r. The span rows of r are brought up to
  // date (UpdateRows) only when the pipeline next reads them: a job's snapshot or a whole
  // composite; a hover's frames need none.
  void uiRect(ui::PxRect r);
  // Whether a new background should be scheduled for animation time t.
  bool due(double t) const;
  // Starts a background job for t + 1/30 s. spare: a frame buffer (w·h·4 bytes) that
  // nobody reads or writes until the job's reply has run; the job writes its composite
  // there too (see frameIn). Ignored when empty or of another size.
  void schedule(double t, std::span<uint8_t> spare = {});
  // Whether the next frame's composite is already in spare, the buffer given to the job
  // adopted last: the caller then shows that buffer and passes it to frame, which makes
  // clean only what changed since instead of copying or compositing the whole frame.
  bool frameIn(std::span<const uint8_t> spare) const {
    return held_ != nullptr && spare.data() == held_ && spare.size() == frameBytes();
  }
  // Produces the frame in dst (w·h·4 bytes) for animation time t with the motes; rects are
  // regions the caller repaints itself after the call, restored from the composite first.
  // True when the whole frame changed; else comp().Dirty() holds what did.
  bool frame(std::span<uint8_t> dst, double t, std::span<const ui::Dot> dots, std::span<const ui::PxRect> rects);
  // Where the warp source lies at time t, in pixels.
  ui::Rect dest(double t) const;

  // The pool for the large copies and composites of frame() (none: on the window's thread
  // alone); it must outlive the pipeline.
  void setBands(base::BandPool* bands) { comp_.SetBands(bands); }
  const ui::Compositor& comp() const { return comp_; }
  // Running counters since the pipeline started; the longest warp since resetMaxStats.
  const warpStats& stats() const { return st_; }
  void resetMaxStats() { st_.warpMax = 0; }
  bool busy() const { return busy_; }
  int jobBands() const { return jobBands_; }
  // Durations of the last frame's restore and dot drawing, nanoseconds.
  int64_t lastRestore() const { return lastRestore_; }
  int64_t lastGrn() const { return lastGrn_; }
  // Runs at the start of every band of every later job (tests make bands fail with it).
  void setBandHookForTesting(std::function<void(int y0, int y1)> hook) { bandHook_ = std::move(hook); }
  // Later jobs warp the background under opaque UI too (the plain pipeline tests compare with).
  void setWarpAllForTesting(bool on) { warpAll_ = on; }

 private:
  bool hasUI() const { return !ui_.empty(); }
  std::shared_ptr<warpJob> newJob(double t, std::vector<uint8_t> buffer) const;
  void warpNow(double t);
  void adopt(const std::shared_ptr<warpJob>& job);
  std::span<const uint8_t> compUI();
  // The span rows of the rects repainted since they were last brought up to date.
  void syncSpans();
  // Warps anew what the last job left out of bg_ inside r, or in the whole frame when none.
  void fillHoles(const ui::PxRect* r);
  size_t frameBytes() const { return size_t(w_) * h_ * 4; }

  int w_ = 0, h_ = 0;
  double scale_ = 1;
  pixelBuffer src_;
  int sw_ = 0, sh_ = 0;
  uint64_t gen_ = 0;
  std::vector<uint8_t> bg_;
  double bgT_ = 0;
  bool bgOK_ = false;
  bool stale_ = false;
  bool full_ = false;
  ui::Compositor comp_;
  std::span<const uint8_t> ui_;
  ui::Spans* spans_ = nullptr;
  std::vector<ui::PxRect> spansDue_;  // repainted, their span rows not yet updated
  int64_t uiGen_ = 0;
  std::vector<ui::PxRect> restore_;
  std::shared_ptr<std::vector<uint8_t>> snap_;
  std::shared_ptr<const ui::Spans> snapSpans_;
  int64_t snapGen_ = -1;
  std::vector<ui::PxRect> sinceSnap_;
  bool snapFull_ = false;
  bool busy_ = false;
  std::vector<uint8_t> spareBg_;
  // bg_ is stale under the long opaque runs of these spans (the adopted job's snapshot) but
  // inside the rects of filled_; filler_ warps there, made for bg_ when first needed.
  std::shared_ptr<const ui::Spans> holes_;
  std::vector<ui::PxRect> filled_;
  std::unique_ptr<ui::RowWarp> filler_;
  bool warpAll_ = false;
  const uint8_t* held_ = nullptr;  // the spare buffer holding the adopted composite (frameIn)
  std::vector<uint8_t> own_;       // a job's composite when it had no spare frame
  bool ownHeld_ = false;           // own_ holds the adopted composite, for the next frame
  double dotsT_ = 0;
  bool dotsOK_ = false;
  postFunc post_;
  warpStats st_;
  int64_t lastRestore_ = 0, lastGrn_ = 0;
  panicFunc onPanic_;
  int workers_ = 1;
  int jobBands_ = 1;
  std::function<void(int, int)> bandHook_;
  std::unique_ptr<bgTasks> tasks_;
  base::WeakAnchor anchor_;  // last: replies to a dead pipeline drop
};

}  // namespace app
