// The window's render pipeline: the UI layer painted where it changed, the background
// pipeline composing the frame, the changed 8-pixel cells invalidated, WM_PAINT copying the
// back buffer; and the art set built for the window's size.
#include <windows.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <utility>

#include "base/background.h"
#include "base/bands.h"
#include "base/log.h"
#include "base/parallel.h"
#include "launcher/app/ui/canvas.h"
#include "launcher/app/ui/paint_trace.h"
#include "launcher/app/win32/gdi.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/crash.h"
#include "launcher/app/window/drift.h"
#include "launcher/app/window/window.h"
#include "launcher/assets/assets.h"

namespace app {
namespace {

using clock_type = std::chrono::steady_clock;

// Threads converting the rendered art layers for GDI+ and the pipeline.
constexpr size_t kPrepareWorkers = 3;

int64_t nanos(base::Duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

// Keeps a buffer of w x h; else a new one, reported as new. A failure leaves none.
base::Result<bool> ensureBuf(ui::Backbuffer& buf, int w, int h) {
  if (buf.G() && buf.W() == w && buf.H() == h) return false;
  buf.Close();
  base::Result<ui::Backbuffer> made = ui::NewBackbuffer(w, h);
  if (!made) return std::unexpected(made.error());
  buf = std::move(*made);
  return true;
}

// Clears the pixels of r (inside the buffer) before a pass paints them, as memory: Wine's
// GDI+ takes longer to clear the layer than to paint it. Clearing memory is no dearer on
// Windows, so this stays whatever Wine's GDI+ becomes. Given a pool, a large r goes in bands.
void clearRect(ui::Backbuffer& buf, const ui::PxRect& r, base::BandPool* pool = nullptr) {
  const std::span<uint8_t> pix = buf.Pixels();
  base::BandPool::Rows(pool, r.H, r.W, [&](int from, int to) {
    for (int y = r.Y + from; y < r.Y + to; ++y)
      std::memset(pix.data() + (size_t(y) * buf.W() + r.X) * 4, 0, size_t(r.W) * 4);
  });
}

// A canvas over the layer that paints the pixels of r only, its large direct fills in bands
// on the pool (none: on this thread). The layer, the fonts and the pool outlive it.
ui::Canvas layerCanvas(const ui::Backbuffer& layer, const ui::PxRect& r, double scale, ui::Fonts& fonts,
                       base::BandPool* pool = nullptr) {
  ui::Canvas canvas(layer, scale, fonts);
  canvas.SetBands(pool);
  canvas.SetBaseClip(r.X, r.Y, r.W, r.H);
  return canvas;
}

// A trace of a pass that the canvas would draw, its texts measured by the canvas.
ui::PaintTrace measuringTrace(ui::Canvas& canvas) {
  return ui::PaintTrace([&canvas](std::string_view text, const ui::Font& font) { return canvas.Measure(text, font); });
}

}  // namespace

void window::requestRender() {
  if (!hwnd || destroyed || rendering.renderPosted) return;
  rendering.renderPosted = true;
  win32::PostMessage(hwnd, kMsgRender, 0, 0);
}

void window::invalidateAll() {
  rendering.uiFull = true;
  requestRender();
}

void window::invalidateUIRect(const ui::Rect& r) { rendering.uiDirtyR = rendering.uiDirtyR.Union(r); }

void window::render() {
  rendering.renderPosted = false;
  if (!hwnd || destroyed || cw <= 0 || ch <= 0) return;
  if (minimized || HiddenInTray() || win32::IsIconic(hwnd)) {
    // Nobody sees it: the first paint after showing composes.
    rendering.needCompose = true;
    return;
  }
  const auto t0 = clock_type::now();
  composeTimes times = compose();
  if (!times.ok) return;
  const auto t1 = clock_type::now();
  const int64_t n = invalidateDirty();
  if (n > 0) win32::UpdateWindow(hwnd);
  const auto t2 = clock_type::now();
  renderStats.lastPresent = t2 - t1;
  renderStats.lastUI = times.ui;
  renderStats.lastComp = t1 - t0 - times.ui;
  ++renderStats.renders;
  if (n >= 1 && (bgAnimating() || SelfTest() || rendering.dynOn)) {
    renderStats.stats.uiT += nanos(times.ui);
    renderStats.stats.compT += nanos(times.comp);
    renderStats.stats.grainT += nanos(times.grain);
    renderStats.stats.dynT += nanos(times.dyn);
    renderStats.stats.presentT += nanos(t2 - t1);
    renderStats.stats.dirtyPx += n;
    if (rendering.frameFull) ++renderStats.stats.fullFrame;
    if (times.whole) ++renderStats.stats.uiFull;
    if (times.part) ++renderStats.stats.uiPartial;
    renderStats.stats.add(t2 - t0, t2);
  }
}

void window::scheduleBackground() {
  // No job runs (the pipeline is due only then): the spare frame may be made anew. Without
  // one the job still runs, and its frame is copied.
  const bool spare = ensureBuf(rendering.spare, cw, ch).has_value();
  rendering.pipe->schedule(clock.animT, spare ? rendering.spare.Pixels() : std::span<uint8_t>());
}

void window::flushRender() {
  if (rendering.renderPosted || rendering.needCompose || rendering.uiFull || rendering.uiDirtyR.W > 0 ||
      !rendering.bb.G()) {
    render();
  }
}

ui::Rect window::dynRegion() const { return views ? views->barRegion().Inset(-6) : ui::Rect{}; }

bool window::dynamicActive() const {
  if (!views || !ctl) return false;
  if (views->modalOpen || views->modalAnim.Eased() > 0) return false;
  return ctl->BarState().active || clock.barMoving;
}

window::composeTimes window::compose() {
  composeTimes out;
  finishArt();
  if (!prepareUI(out)) return out;
  rendering.needCompose = false;

  std::vector<ui::PxRect> dyn;
  if (rendering.dynOn) dyn.push_back(dynRegion().ToPx(scale).Intersect(ui::PxRect{0, 0, cw, ch}));

  if (rendering.motesT != clock.animT) {
    rendering.motes = moteDots(clock.animT, 1280, 720);
    rendering.motesT = clock.animT;
  }
  const std::vector<ui::Dot>& motes = rendering.motes;
  // The adopted job wrote its composite into the spare frame: that one is shown from now on.
  if (rendering.spare.W() == cw && rendering.spare.H() == ch && rendering.pipe->frameIn(rendering.spare.Pixels()))
    std::swap(rendering.bb, rendering.spare);
  rendering.frameFull = rendering.pipe->frame(rendering.bb.Pixels(), clock.animT, motes, dyn);
  out.comp = std::chrono::nanoseconds(rendering.pipe->lastRestore());
  out.grain = std::chrono::nanoseconds(rendering.pipe->lastGrn());

  if (!dyn.empty() && dyn.front().W > 0) {
    const auto t = clock_type::now();
    ui::Canvas canvas = layerCanvas(rendering.bb, dyn.front(), scale, rendering.fonts);
    views->paintRect = {};
    views->paintDynamic(canvas);
    rendering.bb.Flush();
    out.dyn = clock_type::now() - t;
  }
  out.ok = true;
  return out;
}

bool window::prepareUI(composeTimes& out) {
  for (ui::Backbuffer* buf : {&rendering.bb, &rendering.uiBuf}) {
    base::Result<bool> made = ensureBuf(*buf, cw, ch);
    if (!made) {
      base::Log().Logf("backbuffer: {}", made.error().text());
      return false;
    }
    if (*made) rendering.uiFull = true;
  }
  if (rendering.pipe->comp().W() != cw || rendering.pipe->comp().H() != ch)
    rendering.uiFull = true;  // the pipeline drops its UI layer
  rendering.pipe->resize(cw, ch, scale);

  views->focusLogin = edits.focusedEdit && edits.focusedEdit == edits.editLogin;
  views->focusPass = edits.focusedEdit && edits.focusedEdit == edits.editPass;
  views->focusServer = edits.focusedEdit && edits.focusedEdit == edits.editServer;
  userInput->syncEdits();

  if (const bool active = dynamicActive(); active != rendering.dynOn) {
    rendering.dynOn = active;
    invalidateUIRect(dynRegion());
  }

  // The clock's eased bar and sweep, and its background time, for this frame's painting.
  views->barShown = clock.barShown;
  views->shine = clock.shine;
  views->animT = clock.animT;
  const auto t = clock_type::now();
  std::tie(out.whole, out.part) = renderUI();
  out.ui = clock_type::now() - t;
  return true;
}

std::pair<bool, bool> window::renderUI() {
  bool part = false;
  renderStats.lastUIRect = {};
  if (!rendering.uiFull && rendering.uiDirtyR.W > 0 && rendering.uiDirtyR.H > 0) {
    const uiRepaint plan = planUIRepaint(rendering.uiDirtyR, scale, cw, ch);
    if (plan.full) {
      rendering.uiFull = true;
    } else if (plan.r.W > 0) {
      const ui::PxRect& r = plan.r;
      ui::Canvas canvas = layerCanvas(rendering.uiBuf, r, scale, rendering.fonts, rendering.bands.get());
      // The pass copies the vignette over the whole window first: where the canvas copies
      // it over all of r, clearing r before would only be overwritten.
      if (!views->layers[1] || !canvas.CopyReplacesClip(views->layers[1], ui::kDesignRect)) clearRect(rendering.uiBuf, r);
      views->paintRect = {r.X / scale, r.Y / scale, r.W / scale, r.H / scale};
      views->paintUI(canvas, !rendering.dynOn);
      views->paintRect = {};
      rendering.uiBuf.Flush();
      rendering.pipe->uiRect(r);
      renderStats.lastUIRect = r;
      part = true;
    }
  }
  const bool whole = rendering.uiFull;
  if (whole) {
    const std::span<uint8_t> pix = rendering.uiBuf.Pixels();
    ui::Canvas canvas = layerCanvas(rendering.uiBuf, {0, 0, cw, ch}, scale, rendering.fonts, rendering.bands.get());
    views->paintRect = {};
    // Once pages are kept the pass is traced first (the views' own work, which also
    // registers the hits): when this page's last full paint made the same calls, its
    // pixels are taken instead of painting them.
    ui::PaintTrace trace = measuringTrace(canvas);
    const int page = static_cast<int>(views->page);
    layerCache& kept = rendering.pageLayers;
    const layerCache::layer* same = nullptr;
    if (kept.started()) {
      views->paintUI(trace, !rendering.dynOn);
      kept.setSize(cw, ch, scale);
      same = kept.find(page, trace.Bytes());
    }
    if (same) {
      kept.copyTo(*same, pix, rendering.bands.get());
      rendering.uiSpans = same->spans;
    } else {
      clearRect(rendering.uiBuf, {0, 0, cw, ch}, rendering.bands.get());
      views->paintUI(canvas, !rendering.dynOn);
      rendering.uiBuf.Flush();
      rendering.uiSpans = ui::ComputeSpans(pix.data(), 4 * cw, cw, ch, rendering.bands.get());
      kept.keep(page, trace, pix, rendering.uiSpans, rendering.bands.get());
    }
    rendering.pipe->setUI(rendering.uiBuf.Pixels(), &rendering.uiSpans);
    renderStats.lastUIRect = {0, 0, cw, ch};
    part = false;
  }
  rendering.uiFull = false;
  rendering.uiDirtyR = {};
  renderStats.lastUIWhole = whole;
  renderStats.lastUIPart = part;
  return {whole, part};
}

int64_t window::invalidateDirty() {
  if (rendering.frameFull) {
    win32::InvalidateRect(hwnd, nullptr, false);
    return int64_t(cw) * ch;
  }
  const std::vector<ui::PxRect> cells = ui::CellRects(rendering.pipe->comp().Dirty(), cw, ch, 8);
  if (cells.empty()) return 0;
  rendering.rectBuf.clear();
  for (const ui::PxRect& c : cells) rendering.rectBuf.insert(rendering.rectBuf.end(), {c.X, c.Y, c.W, c.H});
  win32::InvalidateRects(hwnd, rendering.rectBuf);
  return ui::Area(cells);
}

void window::composeIfStale() {
  if (cw > 0 && ch > 0 &&
      (!rendering.bb.G() || rendering.bb.W() != cw || rendering.bb.H() != ch || rendering.needCompose ||
       rendering.uiFull)) {
    if (compose().ok) invalidateDirty();
  }
}

void window::onPaint() {
  composeIfStale();
  PAINTSTRUCT ps{};
  HDC dc = win32::BeginPaint(hwnd, &ps);
  if (!dc) return;
  if (rendering.bb.DIB() && rendering.bb.W() == cw && rendering.bb.H() == ch) {
    RECT r = ps.rcPaint;
    if (r.right <= r.left || r.bottom <= r.top) r = RECT{0, 0, cw, ch};
    win32::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, rendering.bb.DIB()->DC, r.left, r.top,
                  SRCCOPY);
  }
  win32::EndPaint(hwnd, &ps);
}

// ---- Art ---------------------------------------------------------------------------------

readyArt prepareArt(artLayers layers) {
  readyArt out;
  // Layer 0 is the background pipeline's source, not a picture of the views. The layers are
  // independent: the source, the longest, on one thread while others take the rest.
  auto prepare = [&](const base::Context&, size_t i, size_t) -> base::Error {
    if (i == 0) {
      if (!layers[0].Empty()) out.source = bgraFromRGBA(std::move(layers[0]));
    } else if (!layers[i].Pix.empty()) {
      out.layers[i] = ui::PreparePARGB(std::move(layers[i]));
    }
    return {};
  };
  // The items cannot fail and the background context never ends.
  (void)base::ParallelFor(base::Context::Background(), kLayerCount, kPrepareWorkers, prepare);
  return out;
}

void window::installArt(readyArt art, ui::PxSize size, double artScale) {
  installViewLayers(std::move(art.layers));
  installSource(art.source);
  (void)size;
  (void)artScale;
}

void window::installViewLayers(std::array<ui::PARGBPicture, kLayerCount> layers) {
  for (int i = 1; i < kLayerCount; ++i) {
    if (layers[i].Pix.empty()) {
      // This build has nothing there (the play picture went): the old picture goes too.
      rendering.imgs[i] = ui::Image();
      views->layers[i] = {};
      continue;
    }
    base::Result<ui::Image> img = ui::NewImage(std::move(layers[i]));
    if (!img) {
      base::Log().Logf("art layer {}: {}", i, img.error().text());
      continue;
    }
    rendering.imgs[i] = std::move(*img);
    views->layers[i] = rendering.imgs[i].Ref();
  }
  // The kept pages drew the old pictures (whose handles a new picture may reuse).
  rendering.pageLayers.clear();
  invalidateAll();
}

void window::installSource(const warpSource& src) {
  if (src.Pix) rendering.pipe->setSource(src.Pix, src.W, src.H);
  rendering.pipe->invalidateBg();
}

void window::warmUpUI() {
  if (cw < 1 || ch < 1 || !views) return;
  // The frame's buffers are made now too, so the first compose only draws. Fresh memory
  // costs a fault a page when first written: the back buffer's and the pipeline's pages
  // are written on another thread while this one paints (nothing else uses them until it
  // has finished), so that the first frame's copies do not wait for them; the UI layer's,
  // which this one paints next, in bands on the pool (the faults take longer than the
  // writing: a thread alone takes several milliseconds over a 1080p layer).
  if (!ensureBuf(rendering.bb, cw, ch)) return;
  base::Result<bool> made = ensureBuf(rendering.uiBuf, cw, ch);
  if (!made) return;
  std::future<void> touched = std::async(std::launch::async, [this] {
    std::memset(rendering.bb.Pixels().data(), 0, rendering.bb.Pixels().size());
    if (rendering.pipe) rendering.pipe->resize(cw, ch, scale);
  });
  clearRect(rendering.uiBuf, {0, 0, cw, ch}, rendering.bands.get());
  ui::Canvas canvas = layerCanvas(rendering.uiBuf, {0, 0, cw, ch}, scale, rendering.fonts);
  views->paintRect = {};
  views->artPending = artViews_.valid();
  views->paintUI(canvas, true);
  views->artPending = false;
  rendering.uiBuf.Flush();
  touched.get();
  // The layer is painted again with the art, as soon as the views' layers are in.
  rendering.uiFull = true;
}

void window::warmPages(int from) {
  if (destroyed || !views || cw < 1 || ch < 1) return;
  // From here on full paints keep their layers (the first frame's did not wait for that).
  rendering.pageLayers.start();
  const int page = from;
  if (page >= ui::kPageCount) {
    queue_->Post([this] { warmHovers(); });
    return;
  }
  if (!ensureBuf(rendering.warmBuf, cw, ch)) return;
  std::memset(rendering.warmBuf.Pixels().data(), 0, rendering.warmBuf.Pixels().size());
  view other(*views);
  other.page = static_cast<ui::Page>(page);
  other.paintRect = {};
  ui::Canvas canvas = layerCanvas(rendering.warmBuf, {0, 0, cw, ch}, scale, rendering.fonts);
  ui::PaintTrace trace = measuringTrace(canvas);
  other.paintUI(trace, true);
  other.paintUI(canvas, true);
  ui::Backbuffer& warm = rendering.warmBuf;
  warm.Flush();
  // Kept as the page's layer: a first visit in the same state takes it whole.
  rendering.pageLayers.setSize(cw, ch, scale);
  rendering.pageLayers.keep(page, trace, warm.Pixels(),
                            ui::ComputeSpans(warm.Pixels().data(), 4 * cw, cw, ch, rendering.bands.get()),
                            rendering.bands.get());
  queue_->Post([this, next = page + 1] { warmPages(next); });
}

void window::warmHovers(int step) {
  if (destroyed || !views || cw < 1 || ch < 1) return;
  // Steps of the eased hover small enough that a card chevron's slide of 1.5 units (2, with
  // room) passes every place the canvas keeps a cover for.
  constexpr double kSlideRoom = 2;
  const int steps = static_cast<int>(std::ceil(kSlideRoom / ui::Canvas::kPlacingQuantum * std::max(1.0, scale)));
  if (step > steps || !ensureBuf(rendering.warmBuf, cw, ch)) {
    rendering.warmBuf.Close();
    return;
  }
  const double eased = static_cast<double>(step) / steps;
  view other(*views);
  other.page = ui::Page::Home;
  const std::pair<int, ui::Rect> cards[] = {
      {wid::kCardNews, other.lay.CardNews}, {wid::kCardShop, other.lay.CardShop}, {wid::kCardGuide, other.lay.CardGuide}};
  for (const auto& [id, rect] : cards) {
    other.anims[id] = ui::Anim{.Value = ui::Anim::ValueEasedTo(eased), .Target = 1};
    const ui::PxRect r = rect.ToPx(scale).Intersect(ui::PxRect{0, 0, cw, ch});
    if (r.W <= 0 || r.H <= 0) continue;
    clearRect(rendering.warmBuf, r);
    ui::Canvas canvas = layerCanvas(rendering.warmBuf, r, scale, rendering.fonts);
    other.paintRect = rect;
    other.paintUI(canvas, true);
  }
  queue_->Post([this, next = step + 1] { warmHovers(next); });
}

void window::buildBackgroundNow() {
  if (cw < 1 || ch < 1) return;
  const auto started = clock_type::now();
  installBuiltArt(prepareArt(renderArt(rendering.art.slots, cw, ch, scale, views->lay)), started);
}

void window::installBuiltArt(readyArt art, std::chrono::steady_clock::time_point started) {
  installArt(std::move(art), {cw, ch}, scale);
  noteArtBuilt(started);
}

void window::noteArtBuilt(std::chrono::steady_clock::time_point started) {
  rendering.builds.builtNow({cw, ch}, scale);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - started).count();
  base::Log().Logf("art rendered in {}ms ({}x{})", ms, cw, ch);
}

void window::rebuildBackground() {
  const ui::PxSize target = cw > 0 && ch > 0 ? ui::PxSize{cw, ch} : ui::WindowSize(scale);
  std::optional<uint64_t> gen = rendering.builds.start(target, scale, true);
  if (!gen) return;
  // The task reads only its copies; the reply finds the window through the queue, which
  // drops it once the window is gone.
  // The task holds only its copies and the queue: a reply runs on the window's thread while
  // the window lives, and is dropped once the queue is closed.
  base::StartBackground("art rendering", [self = this, queue = queue_, g = *gen, target, buildScale = scale,
                                          layout = views->lay, slots = rendering.art.slots] {
    try {
      auto art = std::make_shared<readyArt>(prepareArt(renderArt(slots, target.W, target.H, buildScale, layout)));
      queue->Post([self, g, target, buildScale, art] {
        if (self->rendering.builds.accept(g, target, buildScale))
          self->installArt(std::move(*art), target, buildScale);
      });
    } catch (const std::exception& e) {
      base::Log().Logf("PANIC rendering art: {}\n{}", e.what(), stackText(1));
      // The size may be asked for again (no retry of its own).
      queue->Post([self, g] { self->rendering.builds.failed(g); });
    }
  });
}

}  // namespace app
