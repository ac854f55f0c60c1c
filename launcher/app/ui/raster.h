// The canvas's own rasteriser, portable: the anti-aliased coverage of rectangles and rounded
// rectangles, the colours of linear gradients, and the covers of drawn shapes. The canvas
// draws with these straight into a buffer of premultiplied BGRA pixels (rows top-down,
// stride 4 x width) whenever its clip lets it, instead of asking GDI+; coordinates here are
// pixels.
//
//   const ui::RoundBox card{10.5f, 20, 110.5f, 60, 6};
//   float edge = ui::Cover(card, 11, 30);      // the part of pixel (11, 30) the card covers
//   ui::RowSpan row = ui::RowOf(card, 30);     // the same for the whole row, as runs
//   ui::FillShape(target, {.Bounds = dirty}, card, nullptr, app::colField, nullptr, &bands);
//
// Every fast path here (row runs, replayed rows, bands) gives what its header states a pixel
// at a time, bit for bit: the tests hold them to that plain rule. Functions of their
// arguments; any thread, the drawing ones writing only the target's pixels under the clip.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/bands.h"
#include "launcher/app/ui/color.h"
#include "launcher/app/ui/geometry.h"

namespace ui {

// A shape's cover of its pixels, 0 to 255 a pixel (stride W), and where it starts: relative
// to the top-left corner of the box it was drawn in, or, placed, in the target's pixels.
struct CoverMask {
  int X = 0, Y = 0, W = 0, H = 0;
  std::vector<uint8_t> A;
};

// A rounded rect in pixels: its edges and the corner radius (0: square corners). The corners
// are quarter circles of that radius touching the edges.
struct RoundBox {
  float L = 0, T = 0, R = 0, B = 0, Radius = 0;
};

// The length of [a, a + 1] inside [lo, hi].
float Overlap(int a, float lo, float hi);

// The part of pixel (x, y) the shape covers, 0..1: exact along straight edges; in a corner,
// one half less the signed distance of the pixel's centre from the arc, which is the area
// for an edge that is straight across the pixel, and never more than the straight edges
// allow.
float Cover(const RoundBox& shape, int x, int y);

// One pixel row of a shape as runs: it covers pixels [X0, X1) and nothing else of the row;
// [A, B) of them by exactly Cover (the row's vertical overlap); the rest take Cover pixel by
// pixel. Every value is Cover's bit for bit.
struct RowSpan {
  int X0 = 0, A = 0, B = 0, X1 = 0;
  float Cover = 0;
  bool Corner = false;  // through a rounded corner: Cover's per-pixel values change row by row
  friend bool operator==(const RowSpan&, const RowSpan&) = default;
};
RowSpan RowOf(const RoundBox& shape, int y);

// A linear gradient along one axis as GDI+'s line brush paints it: C1 at From to C2 at
// From + Length (pixels), clamped beyond; or, when Stops holds as many positions (0..1) as
// Colors holds colours, more than two, those colours at those positions.
struct Shade {
  Color C1, C2;
  bool Vertical = true;
  float From = 0, Length = 1;
  std::span<const Color> Colors;
  std::span<const double> Stops;
  // The colour (straight alpha) of the pixel row (vertical) or column at that index, taken at
  // the pixel's centre.
  Color At(float pixel) const;
};

// The buffer the direct paths draw into: W x H premultiplied BGRA pixels, stride W.
struct RasterTarget {
  uint32_t* Pixels = nullptr;
  int W = 0, H = 0;
};

// The clip the direct paths follow: the pixels within Bounds (whole pixels inside the
// target) and, when one is given, within a rounded rect by its cover or within a polygon by
// its cover (placed: its X, Y the target pixel of its first). At most one of the two.
struct RasterClip {
  PxRect Bounds;
  const RoundBox* Round = nullptr;
  const CoverMask* Polygon = nullptr;
};

// The pixels of the shape's box that lie within bounds: what a fill of it may change (an
// empty rect, W or H at most 0, when none).
PxRect FillArea(const RoundBox& shape, const PxRect& bounds);

// Fills outer less hole (hole lying inside outer, alternate fill), or all of outer without
// one, source-over under the clip: in c, or with a shade in its colour at each pixel's row
// (vertical) or column. A pixel's level is its colour's alpha times its cover (the shape's
// less the hole's, times the clip's) plus one half, cut to an integer; the colour at that
// alpha, premultiplied, is blended as BlendSolid blends. Large fills go in bands of rows on
// bands (none: the calling thread); a ring's rows hold little work and stay on the caller.
void FillShape(const RasterTarget& target, const RasterClip& clip, const RoundBox& outer, const RoundBox* hole,
               Color c, const Shade* shade, base::BandPool* bands);

// A solid fill's shape worked out once: the runs of pixels of one cover (the shape's, less
// the hole's) on each of its rows, for a fill drawn again and again with the same shape (a
// glow or a frame whose colour eases with a hover).
struct ShapeRuns {
  struct Run {
    int X = 0, N = 0;
    float Cover = 0;
  };
  int Top = 0;                   // the first row
  std::vector<uint32_t> Starts;  // row Top + i's runs are [Starts[i], Starts[i + 1])
  std::vector<Run> Runs;
  size_t Bytes() const { return sizeof(*this) + Starts.size() * sizeof(uint32_t) + Runs.size() * sizeof(Run); }
};
// The runs of outer less hole (hole lying inside outer, alternate fill; none: all of outer)
// over all of outer's pixels.
ShapeRuns PlanShape(const RoundBox& outer, const RoundBox* hole);
// What FillShape(target, {.Bounds = bounds}, outer, hole, c, nullptr, nullptr) draws, bit
// for bit, for the runs PlanShape(outer, hole) gives: a pixel's level is c's alpha times its
// run's cover plus one half, cut to an integer.
void FillRuns(const RasterTarget& target, const PxRect& bounds, const ShapeRuns& shape, Color c);
// Premultiplied pixels over the target's within at, source-over under the clip's bounds and
// rounded rect (a clip with a polygon is not followed: the caller does not ask). pixels holds
// the picture's pixel at at's top-left corner, the picture's rows stride pixels apart. Whole
// pixels of a rounded clip blend as BlendOver does; its edge pixels first scale the source
// by their cover (times 255, plus one half, cut to an integer). In bands as FillShape.
void BlendPixels(const RasterTarget& target, const RasterClip& clip, const uint32_t* pixels, int stride,
                 const PxRect& at, base::BandPool* bands);

// The picture's pixels copied over the target's within at and bounds, as BlendPixels's
// pixels are given; in bands as FillShape.
void CopyPixels(const RasterTarget& target, const PxRect& bounds, const uint32_t* pixels, int stride,
                const PxRect& at, base::BandPool* bands);

// CopyPixels, the target's pixels inside any of the holes left as they were.
void CopyPixelsAround(const RasterTarget& target, const PxRect& bounds, const uint32_t* pixels, int stride,
                      const PxRect& at, std::span<const PxRect> holes, base::BandPool* bands);

// The pixels of a cover tinted: the cover's first pixel lies on target pixel (left, top),
// and only its part within cut is tinted, into tinted (stride cut.W; resized to fit). A pixel
// is its colour (c, or with a shade its colour at the pixel's row (vertical) or column) at
// the colour's alpha, premultiplied, then scaled by the cover's byte as ScaleChannels does.
// columns is scratch room for a horizontal shade's colours, kept from call to call.
void TintCover(const CoverMask& cover, int left, int top, const PxRect& cut, Color c, const Shade* shade,
               std::vector<uint32_t>& tinted, std::vector<uint32_t>& columns);

}  // namespace ui
