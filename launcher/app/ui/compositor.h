// The window's three layers put together: the background, the floating dots drawn over it
// and the UI layer over both.
//
//   ui::Spans spans = ui::ComputeSpans(uiPix, 4 * w, w, h);  // after a full UI repaint
//   comp.Reset(w, h);
//   comp.ComposeWhole(frame, bg, uiPix, spans);               // frame = UI over bg
//   comp.Restore(frame, bg, uiPix, changedRects);             // last frame's dots undone
//   comp.Grains(frame, bg, uiPix, dots, scale);               // this frame's dots
//   for (ui::PxRect cell : ui::CellRects(comp.Dirty(), w, h, 8)) invalidate(cell);
//
// Every buffer is w x h pixels of blue, green, red, alpha bytes, rows top-down without
// gaps: the background opaque, the UI layer premultiplied (transparent where nothing was
// painted). A frame only makes clean again what changed and draws each dot inside its own
// small box. Spans record where the UI layer is transparent, translucent or opaque, so that
// blending skips the transparent pixels and copies opaque runs whole.
//
// Threads: the compositor belongs to the window's thread. The free functions are pure over
// their buffers: the background task blends a snapshot of the UI layer into buffers of its
// own with BlendOver, one band of rows per task. Large pieces of the window thread's work
// (a whole composite, spans of a large rect) go in bands of rows on a base::BandPool; rows
// are independent, so the result is the same to the bit.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/bands.h"
#include "launcher/app/ui/dot.h"
#include "launcher/app/ui/geometry.h"

namespace ui {

// A run X0 <= x < X1 of one row whose pixels all have alpha above 0; Opaque when every one
// has alpha 255.
struct Span {
  int32_t X0 = 0, X1 = 0;
  bool Opaque = false;
  friend bool operator==(const Span&, const Span&) = default;
};

// The runs of every row of a UI layer, left to right, covering exactly its pixels with
// alpha above 0; adjacent runs of a row differ in Opaque.
//
// A row is never changed in place: UpdateRows puts new rows in. Copying a Spans therefore
// copies only the row handles, and the copy stays valid while the original is updated (the
// background task blends with such a copy).
struct Spans {
  using Row = std::shared_ptr<const std::vector<Span>>;
  std::vector<Row> Rows;  // a null row has no runs

  // The runs of row y (none for a null row).
  std::span<const Span> RowSpans(size_t y) const {
    return Rows[y] ? std::span<const Span>(*Rows[y]) : std::span<const Span>();
  }

  // Recomputes the runs inside the pixel rect r (limited to the rows held and to the w
  // pixels of a row) from the layer's pixels after a partial repaint that changed nothing
  // outside r; pix is the whole layer, stride bytes a row. The runs outside r are kept,
  // joined to the new ones where they meet, so that each row reads as ComputeSpans gives it.
  // Large rects go in bands of rows on bands when given.
  void UpdateRows(const uint8_t* pix, int stride, int w, const PxRect& r, base::BandPool* bands = nullptr);
};

// The spans of a whole w x h layer; in bands of rows on bands when given.
Spans ComputeSpans(const uint8_t* pix, int stride, int w, int h, base::BandPool* bands = nullptr);

// Blends the premultiplied source layer over dst inside the pixel rect (x, y, w, h), guided
// by the source's spans: opaque runs are copied, translucent pixels get
// src + (dst·(255 − a) + 127) / 255 per colour channel and alpha 255, the rest keeps dst. Both buffers are addressed at the same positions; rows outside the spans
// are left alone. Given under (dst's stride), dst becomes src over under instead, every
// pixel of the rect written once: under's where src is clear.
void BlendOver(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, const Spans& spans, int x, int y, int w,
               int h, const uint8_t* under = nullptr);

// The summed W·H of the rects.
int64_t Area(std::span<const PxRect> rects);

// The frame's changed rects as runs of marked cells of cell x cell pixels (the window
// invalidates cells of 8): each rect, clamped to the W x H frame, marks the cells it
// touches; every horizontal run of marked cells of a grid row becomes one rect, clipped to
// the frame, and runs with the same ends on grid rows one under the other become one rect
// (a region of fewer rects is cheaper to make). The rects do not overlap; they are ordered
// by their first grid row, then left to right. None for no rects or an empty frame. cell
// must be positive.
std::vector<PxRect> CellRects(std::span<const PxRect> rects, int W, int H, int cell);

// The dots' coverage is held in a fixed buffer: a dot whose box is larger is not drawn.
inline constexpr int kMaxDotBox = 22 * 22;

// The drawing of a frame: the UI layer composited over the background, the dots between
// them. Buffers passed in are W x H; the frame (dst) is the caller's back buffer. There is no
// clean copy of the composite: where a frame must be made clean again (last frame's dot
// boxes, repainted rects) the layer is composited over the background there anew, which for
// such small areas costs less than keeping a whole copy up to date.
class Compositor {
 public:
  // Large composites and blends of the window's thread go in bands of rows on this pool
  // (none: on the caller alone); it must outlive the compositor's use of it.
  void SetBands(base::BandPool* bands) { bands_ = bands; }
  base::BandPool* Bands() const { return bands_; }

  // A new frame size: every list emptied, not full.
  void Reset(int w, int h);
  int W() const { return w_; }
  int H() const { return h_; }

  // Starts a frame: composites ui over bg into dst over last frame's dot boxes and the given
  // non-empty rects (clamped), each added to Dirty as given. Each row of a rect in one pass
  // (CompositeOver), which needs no spans: the layer's may be out of date there. An empty
  // ui is a clear layer.
  void Restore(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui,
               std::span<const PxRect> rects);
  // Starts a frame restored whole into a dst that already holds the composite everywhere but
  // inside the rects (which are composited as Restore does): Dirty is the whole frame.
  void RestoreHeld(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui,
                   std::span<const PxRect> rects);
  // Starts a frame made whole: ui (its spans up to date) over bg into every pixel of dst,
  // each pixel written once; Dirty is the whole frame and the dots of the last frame are
  // forgotten.
  void ComposeWhole(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui,
                    const Spans& spans);
  // Draws the dots into dst, between the background and the UI layer: under opaque UI a
  // dot does not show, under translucent UI it shows through. Their boxes are remembered
  // for the next Restore and, unless the frame was restored whole, added to Dirty.
  void Grains(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui,
              std::span<const Dot> dots, double scale);
  // A frame whose dots did not move: only the given rects are made clean (clamped; they
  // become Dirty) and the dots touching them drawn again. Last frame's dot boxes stay.
  void Patch(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui,
             std::span<const Dot> dots, double scale, std::span<const PxRect> rects);

  // The regions of the frame the current frame changed, valid until the next frame starts.
  const std::vector<PxRect>& Dirty() const { return dirty_; }

 private:
  void composeRect(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui, PxRect r) const;
  void drawDots(std::span<uint8_t> dst, std::span<const uint8_t> bg, std::span<const uint8_t> ui,
                std::span<const Dot> dots, double scale, std::span<const PxRect> clip);
  PxRect clampRect(PxRect r) const;
  // Whether ui is opaque all over the box (inside the frame).
  bool hiddenBox(std::span<const uint8_t> ui, const PxRect& box) const;

  base::BandPool* bands_ = nullptr;
  int w_ = 0, h_ = 0;
  std::vector<PxRect> boxes_;  // the dot boxes of the last frame
  bool full_ = false;
  std::vector<PxRect> dirty_;
};

}  // namespace ui
