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

#include "base/background.h"
#include "base/bands.h"
#include "base/log.h"
#include "launcher/app/ui/canvas.h"
#include "launcher/app/win32/gdi.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/crash.h"
#include "launcher/app/window/drift.h"
#include "launcher/app/window/window.h"
#include "launcher/assets/assets.h"

namespace app {
namespace {

using clock_type = std::chrono::steady_clock;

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

}  // namespace

void window::requestRender() {
  if (!hwnd || destroyed || renderPosted) return;
  renderPosted = true;
  win32::PostMessage(hwnd, kMsgRender, 0, 0);
}

void window::invalidateAll() {
  uiFull = true;
  requestRender();
}

void window::invalidateUIRect(const ui::Rect& r) { uiDirtyR = uiDirtyR.Union(r); }

void window::render() {
  renderPosted = false;
  if (!hwnd || destroyed || cw <= 0 || ch <= 0) return;
  if (minimized || HiddenInTray() || win32::IsIconic(hwnd)) {
    // Nobody sees it: the first paint after showing composes.
    needCompose = true;
    return;
  }
  const auto t0 = clock_type::now();
  composeTimes times = compose();
  if (!times.ok) return;
  const auto t1 = clock_type::now();
  const int64_t n = invalidateDirty();
  if (n > 0) win32::UpdateWindow(hwnd);
  const auto t2 = clock_type::now();
  lastPresent = t2 - t1;
  lastUI = times.ui;
  lastComp = t1 - t0 - times.ui;
  ++renders;
  if (n >= 1 && (bgAnimating() || SelfTest() || dynOn)) {
    stats.uiT += nanos(times.ui);
    stats.compT += nanos(times.comp);
    stats.grainT += nanos(times.grain);
    stats.dynT += nanos(times.dyn);
    stats.presentT += nanos(t2 - t1);
    stats.dirtyPx += n;
    if (frameFull) ++stats.fullFrame;
    if (times.whole) ++stats.uiFull;
    if (times.part) ++stats.uiPartial;
    stats.add(t2 - t0, t2);
  }
}

void window::flushRender() {
  if (renderPosted || needCompose || uiFull || uiDirtyR.W > 0 || !bb.G()) render();
}

ui::Rect window::dynRegion() const { return v ? v->barRegion().Inset(-6) : ui::Rect{}; }

bool window::dynamicActive() const {
  if (!v || !ctl) return false;
  if (v->modalOpen || v->modalAnim.Eased() > 0) return false;
  return ctl->BarState().active || clock.barMoving;
}

window::composeTimes window::compose() {
  composeTimes out;
  for (ui::Backbuffer* buf : {&bb, &uiBuf}) {
    base::Result<bool> made = ensureBuf(*buf, cw, ch);
    if (!made) {
      base::Log().Logf("backbuffer: {}", made.error().text());
      return out;
    }
    if (*made) uiFull = true;
  }
  if (pipe->comp().W() != cw || pipe->comp().H() != ch) uiFull = true;  // the pipeline drops its UI layer
  pipe->resize(cw, ch, scale);
  needCompose = false;

  v->focusLogin = focusedEdit && focusedEdit == editLogin;
  v->focusPass = focusedEdit && focusedEdit == editPass;
  v->focusServer = focusedEdit && focusedEdit == editServer;
  in->syncEdits();

  if (const bool active = dynamicActive(); active != dynOn) {
    dynOn = active;
    invalidateUIRect(dynRegion());
  }

  // The clock's eased bar and sweep, and its background time, for this frame's painting.
  v->barShown = clock.barShown;
  v->shine = clock.shine;
  v->animT = clock.animT;
  auto t = clock_type::now();
  std::tie(out.whole, out.part) = renderUI();
  out.ui = clock_type::now() - t;

  std::vector<ui::PxRect> dyn;
  if (dynOn) dyn.push_back(dynRegion().ToPx(scale).Intersect(ui::PxRect{0, 0, cw, ch}));

  const std::vector<ui::Dot> motes = moteDots(clock.animT, 1280, 720);
  frameFull = pipe->frame(bb.Pixels(), clock.animT, motes, dyn);
  out.comp = std::chrono::nanoseconds(pipe->lastRestore());
  out.grain = std::chrono::nanoseconds(pipe->lastGrn());

  if (!dyn.empty() && dyn.front().W > 0) {
    t = clock_type::now();
    ui::Canvas canvas = layerCanvas(bb, dyn.front(), scale, fonts);
    v->paintRect = {};
    v->paintDynamic(canvas);
    bb.Flush();
    out.dyn = clock_type::now() - t;
  }
  out.ok = true;
  return out;
}

std::pair<bool, bool> window::renderUI() {
  bool part = false;
  lastUIRect = {};
  if (!uiFull && uiDirtyR.W > 0 && uiDirtyR.H > 0) {
    const uiRepaint plan = planUIRepaint(uiDirtyR, scale, cw, ch);
    if (plan.full) {
      uiFull = true;
    } else if (plan.r.W > 0) {
      const ui::PxRect& r = plan.r;
      clearRect(uiBuf, r);
      ui::Canvas canvas = layerCanvas(uiBuf, r, scale, fonts, bands.get());
      v->paintRect = {r.X / scale, r.Y / scale, r.W / scale, r.H / scale};
      v->paintUI(canvas, !dynOn);
      v->paintRect = {};
      uiBuf.Flush();
      uiSpans.UpdateRows(uiBuf.Pixels().data(), 4 * cw, cw, r, bands.get());
      pipe->uiRect(r);
      lastUIRect = r;
      part = true;
    }
  }
  const bool whole = uiFull;
  if (whole) {
    clearRect(uiBuf, {0, 0, cw, ch}, bands.get());
    const std::span<uint8_t> pix = uiBuf.Pixels();
    ui::Canvas canvas = layerCanvas(uiBuf, {0, 0, cw, ch}, scale, fonts, bands.get());
    v->paintRect = {};
    v->paintUI(canvas, !dynOn);
    uiBuf.Flush();
    uiSpans = ui::ComputeSpans(pix.data(), 4 * cw, cw, ch, bands.get());
    pipe->setUI(uiBuf.Pixels(), &uiSpans);
    lastUIRect = {0, 0, cw, ch};
    part = false;
  }
  uiFull = false;
  uiDirtyR = {};
  lastUIWhole = whole;
  lastUIPart = part;
  return {whole, part};
}

int64_t window::invalidateDirty() {
  if (frameFull) {
    win32::InvalidateRect(hwnd, nullptr, false);
    return int64_t(cw) * ch;
  }
  const std::vector<ui::PxRect> cells = ui::CellRects(pipe->comp().Dirty(), cw, ch, 8);
  if (cells.empty()) return 0;
  rectBuf.clear();
  for (const ui::PxRect& c : cells) rectBuf.insert(rectBuf.end(), {c.X, c.Y, c.W, c.H});
  win32::InvalidateRects(hwnd, rectBuf);
  return ui::Area(cells);
}

void window::composeIfStale() {
  if (cw > 0 && ch > 0 && (!bb.G() || bb.W() != cw || bb.H() != ch || needCompose || uiFull)) {
    if (compose().ok) invalidateDirty();
  }
}

void window::onPaint() {
  composeIfStale();
  PAINTSTRUCT ps{};
  HDC dc = win32::BeginPaint(hwnd, &ps);
  if (!dc) return;
  if (bb.DIB() && bb.W() == cw && bb.H() == ch) {
    RECT r = ps.rcPaint;
    if (r.right <= r.left || r.bottom <= r.top) r = RECT{0, 0, cw, ch};
    win32::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, bb.DIB()->DC, r.left, r.top, SRCCOPY);
  }
  win32::EndPaint(hwnd, &ps);
}

// ---- Art ---------------------------------------------------------------------------------

void window::installArt(artLayers layers, ui::PxSize size, double artScale) {
  // Layer 0 is the background pipeline's source, not a picture of the views.
  warpSource src = bgraFromRGBA(std::move(layers[0]));
  for (int i = 1; i < kLayerCount; ++i) {
    if (layers[i].Pix.empty()) {
      // This build has nothing there (the play picture went): the old picture goes too.
      imgs[i] = ui::Image();
      v->layers[i] = {};
      continue;
    }
    base::Result<ui::Image> img = ui::NewImage(std::move(layers[i]));
    if (!img) {
      base::Log().Logf("art layer {}: {}", i, img.error().text());
      continue;
    }
    imgs[i] = std::move(*img);
    v->layers[i] = imgs[i].Ref();
  }
  if (src.Pix) pipe->setSource(src.Pix, src.W, src.H);
  pipe->invalidateBg();
  (void)size;
  (void)artScale;
  invalidateAll();
}

void window::warmUpUI() {
  if (cw < 1 || ch < 1 || !v) return;
  // The frame's buffers are made now too, so the first compose only draws. Fresh memory
  // costs a fault a page when first written: the back buffer's and the pipeline's pages
  // are written on another thread while this one paints (nothing else uses them until it
  // has finished), so that the first frame's copies do not wait for them.
  if (!ensureBuf(bb, cw, ch)) return;
  base::Result<bool> made = ensureBuf(uiBuf, cw, ch);
  if (!made) return;
  std::future<void> touched = std::async(std::launch::async, [this] {
    std::memset(bb.Pixels().data(), 0, bb.Pixels().size());
    if (pipe) pipe->resize(cw, ch, scale);
  });
  std::memset(uiBuf.Pixels().data(), 0, uiBuf.Pixels().size());
  ui::Canvas canvas = layerCanvas(uiBuf, {0, 0, cw, ch}, scale, fonts);
  v->paintRect = {};
  v->paintUI(canvas, true);
  uiBuf.Flush();
  touched.get();
  // The first compose paints the layer again, with the art.
  uiFull = true;
}

void window::warmPages(int from) {
  if (destroyed || !v || cw < 1 || ch < 1) return;
  int page = from;
  if (page == static_cast<int>(v->page)) ++page;
  if (page >= ui::kPageCount) {
    queue_->Post([this] { warmHovers(); });
    return;
  }
  if (!ensureBuf(warmBuf, cw, ch)) return;
  std::memset(warmBuf.Pixels().data(), 0, warmBuf.Pixels().size());
  view other(*v);
  other.page = static_cast<ui::Page>(page);
  other.paintRect = {};
  ui::Canvas canvas = layerCanvas(warmBuf, {0, 0, cw, ch}, scale, fonts);
  other.paintUI(canvas, true);
  queue_->Post([this, next = page + 1] { warmPages(next); });
}

void window::warmHovers(int step) {
  if (destroyed || !v || cw < 1 || ch < 1) return;
  // Steps of the eased hover small enough that a card chevron's slide of 1.5 units (2, with
  // room) passes every place the canvas keeps a cover for.
  constexpr double kSlideRoom = 2;
  const int steps = static_cast<int>(std::ceil(kSlideRoom / ui::Canvas::kPlacingQuantum * std::max(1.0, scale)));
  if (step > steps || !ensureBuf(warmBuf, cw, ch)) {
    warmBuf.Close();
    return;
  }
  const double eased = static_cast<double>(step) / steps;
  view other(*v);
  other.page = ui::Page::Home;
  const std::pair<int, ui::Rect> cards[] = {
      {wid::kCardNews, other.lay.CardNews}, {wid::kCardShop, other.lay.CardShop}, {wid::kCardGuide, other.lay.CardGuide}};
  for (const auto& [id, rect] : cards) {
    other.anims[id] = ui::Anim{.Value = ui::Anim::ValueEasedTo(eased), .Target = 1};
    const ui::PxRect r = rect.ToPx(scale).Intersect(ui::PxRect{0, 0, cw, ch});
    if (r.W <= 0 || r.H <= 0) continue;
    clearRect(warmBuf, r);
    ui::Canvas canvas = layerCanvas(warmBuf, r, scale, fonts);
    other.paintRect = rect;
    other.paintUI(canvas, true);
  }
  queue_->Post([this, next = step + 1] { warmHovers(next); });
}

void window::buildBackgroundNow() {
  if (cw < 1 || ch < 1) return;
  const auto started = clock_type::now();
  installBuiltArt(renderArt(art.slots, cw, ch, scale, v->lay), started);
}

void window::installBuiltArt(artLayers layers, std::chrono::steady_clock::time_point started) {
  installArt(std::move(layers), {cw, ch}, scale);
  builds.builtNow({cw, ch}, scale);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - started).count();
  base::Log().Logf("art rendered in {}ms ({}x{})", ms, cw, ch);
}

void window::rebuildBackground() {
  const ui::PxSize target = cw > 0 && ch > 0 ? ui::PxSize{cw, ch} : ui::WindowSize(scale);
  std::optional<uint64_t> gen = builds.start(target, scale, true);
  if (!gen) return;
  // The task reads only its copies; the reply finds the window through the queue, which
  // drops it once the window is gone.
  // The task holds only its copies and the queue: a reply runs on the window's thread while
  // the window lives, and is dropped once the queue is closed.
  base::StartBackground("art rendering", [self = this, queue = queue_, g = *gen, target, buildScale = scale,
                                          layout = v->lay, slots = art.slots] {
    try {
      auto layers = std::make_shared<artLayers>(renderArt(slots, target.W, target.H, buildScale, layout));
      queue->Post([self, g, target, buildScale, layers] {
        if (self->builds.accept(g, target, buildScale)) self->installArt(std::move(*layers), target, buildScale);
      });
    } catch (const std::exception& e) {
      base::Log().Logf("PANIC rendering art: {}\n{}", e.what(), stackText(1));
      // The size may be asked for again (no retry of its own).
      queue->Post([self, g] { self->builds.failed(g); });
    }
  });
}

}  // namespace app
