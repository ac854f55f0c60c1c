// The Painter over GDI+ (Windows only). A canvas lives for one paint: it draws into a
// graphics object (a Backbuffer's), multiplies every design coordinate by the window scale,
// and makes and deletes its own brushes, pens and paths within each call; only the fonts
// and string formats of the shared Fonts cache are kept. GDI+ statuses are not looked at
// (the bindings count failures).
//
// The canvas keeps the bounds of its clip in pixels and skips any drawing whose bounds lie
// wholly outside them: GDI+ under Wine pays for a shape's whole area even where the clip
// hides all of it, and a repaint of one widget runs the whole pass under a small clip.
//
// Made on a Backbuffer, it fills solid rects, rounded rects and the bands between two
// itself, straight into the buffer's premultiplied pixels, while the clip is a rectangle of
// whole pixels (or one rounded rect or polygon within one): the portable raster unit
// (raster.h) does the arithmetic; the canvas decides what goes there, culls, places covers
// and keeps every GDI+ fallback. GDI+ under Wine pays about 20 ns a pixel for a
// translucent fill (and fills by pixel centres, without anti-aliasing); these large solid
// fills are most of a pass's area. GDI+ is flushed before each such fill, so nothing it has
// pending lands over it. Under any other clip (a polygon, a rounded rect, fractional edges)
// they go to GDI+ as before. The canvas owns the graphics' clip and transform while it
// lives: nobody else may change them.
//
//   ui::Canvas canvas(frame, scale, fonts);
//   canvas.SetBaseClip(dirty.X, dirty.Y, dirty.W, dirty.H);
//   views.Paint(canvas);
//
// Main thread only.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bands.h"
#include "launcher/app/ui/fonts.h"
#include "launcher/app/ui/painter.h"
#include "launcher/app/ui/raster.h"
#include "launcher/app/ui/surface.h"
#include "launcher/app/win32/gdiplus.h"

namespace ui {

class Canvas final : public Painter {
 public:
  // Sets the font cache to the scale first, so its fonts are made in this paint's pixels.
  // The buffer and the cache must outlive the canvas.
  Canvas(const Backbuffer& target, double scale, Fonts& fonts);
  // The same over a bare graphics object, whose pixels the canvas cannot reach: everything
  // goes through GDI+.
  Canvas(win32::GpGraphics* graphics, double scale, Fonts& fonts);

  // Replaces the clip with that rectangle (device pixels) and keeps it as the clip that
  // ResetClip returns to.
  void SetBaseClip(int x, int y, int w, int h);
  // Large fills and pictures drawn straight into the buffer's pixels go in bands of rows on
  // this pool (none: on the calling thread); it must outlive the canvas.
  void SetBands(base::BandPool* bands) { bands_ = bands; }

  // What the canvas keeps between paints, for whoever warms its caches. A shape's cover is
  // kept for its first point moved onto the nearest multiple of this many pixels (by at
  // most half of it): a shape that slides finds one of 1 / kPlacingQuantum covers a pixel
  // of slide, each drawn once.
  static constexpr double kPlacingQuantum = 1.0 / 8;

  // Whether CopyImage(picture, r) now copies the picture's pixels over every pixel of the
  // clip, so that what the target held there before does not matter (a caller that would
  // clear those pixels first need not).
  bool CopyReplacesClip(const ImageRef& picture, const Rect& r) const;

  void ClipPolygon(Points points) override;
  void ClipRect(const Rect& r) override;
  void ClipRound(const Rect& r, double radius) override;
  void DrawImage(const ImageRef& picture, const Rect& r) override;
  void CopyImage(const ImageRef& picture, const Rect& r) override;
  // Where it copies, the holes' whole pixels are left out.
  void CopyImageAround(const ImageRef& picture, const Rect& r, std::span<const Rect> holes) override;
  void FillCircle(double cx, double cy, double radius, Color c) override;
  void FillPolygon(Color c, Points points, std::span<const Points> holes) override;
  void FillPolygonStops(Points points, const Rect& box, std::span<const Color> colors,
                        std::span<const double> stops) override;
  void FillRect(const Rect& r, Color c) override;
  void FillRing(double cx, double cy, double r1, double r2, Color c) override;
  void FillRound(const Rect& r, double radius, Color c) override;
  void FillRoundGradient(const Rect& r, double radius, Color c1, Color c2, bool vertical) override;
  void FillRoundRing(const Rect& outer, double outerRadius, const Rect& inner, double innerRadius,
                     Color c) override;
  void FillRoundStops(const Rect& r, double radius, std::span<const Color> colors, std::span<const double> stops,
                      bool vertical) override;
  void Line(double x1, double y1, double x2, double y2, Color c, double width) override;
  SizeF Measure(std::string_view text, const Font& font) override;
  void Polyline(Points points, Color c, double width) override;
  void ResetClip() override;
  void Shine(const Rect& r, double radius, double t, double bandW) override;
  void StrokePolygon(Points points, Color c, double width) override;
  void StrokeRound(const Rect& r, double radius, Color c, double width) override;
  void Text(std::string_view text, const Rect& r, const Font& font, Color c, const TextOpts& opts) override;
  void TextGradient(std::string_view text, const Rect& r, const Font& font, Color top, Color bottom,
                    const TextOpts& opts) override;
  void TextOutlined(std::string_view text, const Rect& r, const Font& font, Color fill, Color outline, double width,
                    const TextOpts& opts) override;

 private:
  // A design coordinate or length in pixels, and a design rect.
  float InPx(double v) const { return static_cast<float>(v * scale_); }
  win32::RectF Px(const Rect& r) const { return win32::RectF(InPx(r.X), InPx(r.Y), InPx(r.W), InPx(r.H)); }
  // A solid pen of max(1, width x scale) pixels with round caps and joins.
  win32::GdipPen Pen(Color c, double width) const;
  // The rounded rectangle of r: four arcs of a corner diameter capped at the rect's sides,
  // or the plain rectangle when that diameter is under a pixel.
  win32::GdipPath RoundPath(const Rect& r, double radius) const;
  // Adds that rounded rectangle to path as a figure of its own.
  void AddRound(win32::GpPath* path, const Rect& r, double radius) const;
  // The closed polygon of the points (scaled); empty for fewer than three.
  win32::GdipPath PointsPath(Points points) const;
  // A two-stop gradient over px, top to bottom or left to right, from one pixel before the
  // rect to one pixel past it, mirrored beyond.
  static win32::GdipLineBrush Gradient(const win32::RectF& px, bool vertical, Color c1, Color c2);
  // The first colour to the last, with the stops as a preset blend when there are more
  // than two colours and as many stops.
  static win32::GdipLineBrush StopsBrush(const win32::RectF& px, bool vertical, std::span<const Color> colors,
                                         std::span<const double> stops);
  static void FillWith(win32::GpGraphics* g, win32::GpPath* path, Color c);
  // The shade of StopsBrush over px.
  static Shade StopsShade(const win32::RectF& px, bool vertical, std::span<const Color> colors,
                          std::span<const double> stops);
  // Fills the rounded rect of px with corner radius radius (pixels), less the rounded rect
  // hole when given, into the target's pixels under the clip. False, having drawn nothing,
  // when that is not possible (no target, a clip that is neither a pixel rectangle nor one
  // within a single rounded rect, a hole that leaves the outer rect, a negative size): the
  // caller uses GDI+. With a shade, the fill takes its colours from it instead of c.
  bool FillDirect(const win32::RectF& px, float radius, const win32::RectF* hole, float holeRadius, Color c,
                  const Shade* shade = nullptr) const;
  // A picture at its own size blended straight into the target's pixels under the clip's
  // bounds; false, having drawn nothing, when the canvas cannot (as FillDirect, or a picture
  // without pixels of its own).
  bool DrawDirect(const ImageRef& picture, const PxRect& px) const;
  // Copies the picture (px its size) into the buffer's pixels under a pixel clip; false
  // when it cannot (another clip, no buffer or pixels).
  bool CopyDirect(const ImageRef& picture, const PxRect& px) const;
  // Whether CopyDirect can copy the picture (px its size) now.
  bool CanCopy(const ImageRef& picture, const PxRect& px) const;
  // Premultiplied pixels (stride in pixels) blended over the target's at px under the clip,
  // rounded or not; false, having drawn nothing, when the canvas cannot reach the pixels or
  // the clip is another shape.
  bool BlendDirect(const uint32_t* pixels, int stride, const PxRect& px) const;
  // The target's pixels within the clip's bounds, on whole pixels (a target is needed).
  PxRect DirectBounds() const;
  // What a text run's picture depends on besides its layout: kind, font, options, colours,
  // outline width and the text itself.
  static std::string TextKey(char kind, std::string_view text, const Font& font, const TextOpts& opts,
                             std::initializer_list<uint32_t> colors, double outline);
  // Copies the run's picture from the font cache's text pictures (drawing it there first on a
  // miss, with draw given the scratch graphics and the layout moved into its box, which
  // reaches reach design units past the layout); false when the canvas cannot copy it.
  bool TextDirect(std::string key, const win32::RectF& layout, double reach,
                  const std::function<void(win32::GpGraphics*, const win32::RectF&)>& draw);
  // As TextDirect for text in one solid colour c: the run's cover comes from the font
  // cache's text covers (draw given opaque white on a miss) and is tinted with c.
  bool TextCoverDirect(std::string key, const win32::RectF& layout, double reach, Color c,
                       const std::function<void(win32::GpGraphics*, const win32::RectF&, Color)>& draw);
  // Where a text run's box lies in whole pixels, its layout within that box and the part of
  // the key that says so.
  struct TextPlace {
    int X = 0, Y = 0, W = 0, H = 0;
    win32::RectF Local;
    std::string Key;
  };
  TextPlace PlaceText(const win32::RectF& layout, double reach) const;
  // The text as it is drawn in the layout (pixels): measured with the font it is drawn with
  // on g, its lines and ellipses placed by FitText, so GDI+ has nothing left to trim.
  std::string Fitted(win32::GpGraphics* g, std::string_view text, const win32::RectF& layout, const Font& font,
                     const TextOpts& opts);
  // The cover tinted with c (or, given a shade, with its colour at each pixel) and blended
  // under the clip with its box's corner at (x, y); false as BlendDirect.
  bool BlendCover(const CoverMask& cover, int x, int y, Color c, const Shade* shade = nullptr);
  // Whether the direct paths can draw: a buffer target and a clip they can follow.
  bool Direct() const;
  // The target's pixels and the clip as the direct paths follow it (a target is needed).
  RasterTarget DirectTarget() const;
  RasterClip DirectClip() const;
  // The corner radius in pixels RoundPath draws r's corners with; 0 for a plain rect.
  float CornerPx(const win32::RectF& px, double radius) const;

  // Edges of a box in pixels.
  struct Box {
    float L, T, R, B;
  };
  static Box BoxOf(const win32::RectF& px) { return {px.X, px.Y, px.X + px.Width, px.Y + px.Height}; }
  // The bounds of the scaled points (the lists of holes too), each side moved out by pad
  // pixels; an empty box for no points.
  Box PointsBox(std::span<const Points> lists, float pad) const;
  // Whether the box, grown by the two pixels anti-aliasing may reach past a shape, meets
  // the clip's bounds.
  bool Visible(const Box& b) const;
  // Whether the clip's bounds lie inside the rounded rect r by at least in pixels past its
  // corners and the anti-aliasing: what is drawn only outside that part of r is unseen.
  bool ClipInside(const Rect& r, double radius, float in) const;
  // The clip's bounds shrink to their overlap with the box.
  void NarrowClip(const Box& b);
  // The box a text may draw into: its layout rect grown by an em (glyphs may overhang the
  // rect), or, when it is not clipped to the rect, by a bound on the width of the whole text.
  Box TextBox(std::string_view text, const Rect& r, const Font& font, const TextOpts& opts, double outline) const;

  // A solid shape in c, its numbers already in pixels: points (x, y pairs, which move with
  // the shape) and sizes (which do not), reaching no further than reach. Its cover comes
  // from the font cache's shape covers, drawn there first on a miss by draw in opaque
  // white with the shape moved by (dx, dy) into its box, then tinted with c and blended
  // under the clip. When the canvas cannot reach its pixels draw paints the shape itself
  // (in c, not moved). kind tells shapes of the same numbers apart.
  using ShapeDraw = std::function<void(win32::GpGraphics* g, Color c, float dx, float dy)>;
  void DrawShape(char kind, std::span<const float> points, std::span<const float> sizes, const Box& reach, Color c,
                 const ShapeDraw& draw);
  // The cover of such a shape and the pixel its box's corner lies on; null when the canvas
  // cannot reach its pixels or the cache cannot hold the cover.
  struct PlacedCover {
    const CoverMask* Cover = nullptr;
    int X = 0, Y = 0;
  };
  PlacedCover ShapeCover(char kind, std::span<const float> points, std::span<const float> sizes, const Box& reach,
                         const ShapeDraw& draw);
  // FillPolygon's cover of the polygon through the scaled points (three or more), in reach.
  PlacedCover PolygonCover(std::span<const win32::PointF> scaled, const Box& reach);
  // The open ('o', a polyline, two points or more) or closed ('s', a polygon, three or
  // more) line through the points with the pen of width, through DrawShape.
  void StrokePoints(char kind, Points points, Color c, double width);

  win32::GpGraphics* graphics_;
  const Backbuffer* target_ = nullptr;
  base::BandPool* bands_ = nullptr;
  double scale_;
  Fonts& fonts_;
  std::optional<PxRect> baseClip_;
  // The bounds of the base clip and of the current clip; none while unclipped.
  std::optional<Box> baseBox_, clipBox_;
  // What the clip is within clipBox_, which says which direct paths can follow it.
  enum class ClipKind {
    // Exactly clipBox_ (or none), its edges on whole pixels: only such rect clips have been
    // set since the last reset.
    Pixels,
    // clipBox_ within the rounded rect roundClip_, set on a pixel clip as the only shaped
    // clip since the last reset: the direct fills and pictures follow it by its cover.
    Round,
    // clipBox_ within a polygon set on a pixel clip as the only shaped clip since the last
    // reset: polyClip_ is its cover, a copy of the cache's placed in the target, by which the
    // direct fills scale theirs. GDI+ clips by the polygon's pixel centres, the cover by
    // their area.
    Polygon,
    // Any other clip: only GDI+ follows it.
    Shaped,
  };
  ClipKind clipKind_ = ClipKind::Pixels;
  RoundBox roundClip_;   // while Round
  CoverMask polyClip_;   // while Polygon
  // A tinted cover's pixels, reused from one shape or text run to the next.
  std::vector<uint32_t> tinted_;
  std::vector<uint32_t> columns_;  // a horizontal shade's colour of each column of a cover
};

}  // namespace ui
