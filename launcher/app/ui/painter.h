// The one drawing interface of the views. Coordinates and sizes are design units; only the
// implementation knows the window scale (the Windows canvas multiplies by it and draws with
// GDI+; tests can stand in a recording painter). Point lists are flat x, y pairs; a trailing
// odd value is ignored. Radii, widths and stops are reals; stops are positions 0..1 along a
// gradient.
//
//   void PaintCard(ui::Painter& p, const ui::Rect& r, double hover) {
//     p.FillRound(r, 6, ui::Mix(app::colField, app::colHover, hover));
//     p.StrokeRound(r, 6, app::colGoldDim, 1);
//     p.Text("News", r.Inset(12), {.Size = 16, .Weight = ui::Weight::Bold}, app::colText, {});
//   }
//
// Main thread only. The operations report nothing: a painter draws what it can.
#pragma once

#include <span>
#include <string_view>

#include "launcher/app/ui/color.h"
#include "launcher/app/ui/geometry.h"
#include "launcher/app/ui/image.h"
#include "launcher/app/ui/text.h"

namespace ui {

// A flat list of x, y pairs.
using Points = std::span<const double>;

class Painter {
 public:
  virtual ~Painter() = default;

  // Clips: each intersects the current clip; ResetClip returns to the base clip (or none).
  // A polygon of fewer than three points is an empty clip: nothing draws until ResetClip.
  virtual void ClipPolygon(Points points) = 0;
  virtual void ClipRect(const Rect& r) = 0;
  virtual void ClipRound(const Rect& r, double radius) = 0;

  // The picture scaled into r (copied pixel for pixel when r is its size in pixels).
  // Nothing when the reference holds no bitmap.
  virtual void DrawImage(const ImageRef& picture, const Rect& r) = 0;
  // What DrawImage draws, for a picture drawn over pixels the caller knows are clear under r
  // and the clip (the first drawing of a paint into a cleared layer). A canvas may then copy
  // the picture's pixels instead of blending them, and does only when r is the picture's own
  // size in pixels and the clip a rectangle of whole pixels; otherwise it blends as
  // DrawImage. Over pixels that are not clear the copy would lose them: hence the promise.
  // It exists for the window's full-size first layer, whose blend over the whole window is
  // the dearest single operation of a repaint.
  virtual void CopyImage(const ImageRef& picture, const Rect& r) = 0;
  // CopyImage for a pass that next covers each of the holes (parts of r) with an opaque
  // picture drawn whole over them before anything else draws there: the pixels of the holes
  // may be left as they were, since nothing of them shows. A painter that draws nothing
  // there less dearly than CopyImage does overrides this.
  virtual void CopyImageAround(const ImageRef& picture, const Rect& r, std::span<const Rect> holes) {
    (void)holes;
    CopyImage(picture, r);
  }

  virtual void FillCircle(double cx, double cy, double radius, Color c) = 0;
  // The outline less the holes (alternate fill); a list of fewer than three points adds
  // nothing.
  virtual void FillPolygon(Color c, Points points, std::span<const Points> holes) = 0;
  // A vertical multi-stop gradient over box; nothing with fewer than two colours.
  virtual void FillPolygonStops(Points points, const Rect& box, std::span<const Color> colors,
                                std::span<const double> stops) = 0;
  virtual void FillRect(const Rect& r, Color c) = 0;
  // The ring between the circles of radius r1 and r2.
  virtual void FillRing(double cx, double cy, double r1, double r2, Color c) = 0;
  // A rounded rectangle; the corner diameter is capped at the rect's width and height.
  virtual void FillRound(const Rect& r, double radius, Color c) = 0;
  virtual void FillRoundGradient(const Rect& r, double radius, Color c1, Color c2, bool vertical) = 0;
  // The band between two rounded rectangles, inner lying inside outer: outer less inner
  // (alternate fill). It exists for outlines, glows and card frames that leave their middle
  // alone or under an opaque layer: a fill costs per pixel it touches (GDI+ under Wine pays
  // for every one), and a band touches only its own, where filling outer and covering the
  // middle again pays for the middle twice.
  virtual void FillRoundRing(const Rect& outer, double outerRadius, const Rect& inner, double innerRadius,
                             Color c) = 0;
  // Nothing with fewer than two colours; the stops are used only when there are more than
  // two colours and exactly as many stops.
  virtual void FillRoundStops(const Rect& r, double radius, std::span<const Color> colors,
                              std::span<const double> stops, bool vertical) = 0;
  // Pens are at least one pixel wide, with rounded caps and joins.
  virtual void Line(double x1, double y1, double x2, double y2, Color c, double width) = 0;
  // The text's size in design units when drawn unwrapped and untrimmed; (0, 0) for "".
  virtual SizeF Measure(std::string_view text, const Font& font) = 0;
  // Nothing with fewer than two points.
  virtual void Polyline(Points points, Color c, double width) = 0;
  virtual void ResetClip() = 0;
  // The moving highlight of a progress bar: a soft band of width bandW inside the rounded
  // rect r, its left edge from just left of r (t = 0) to just past it (t = 1). Leaves the
  // base clip set.
  virtual void Shine(const Rect& r, double radius, double t, double bandW) = 0;
  virtual void StrokePolygon(Points points, Color c, double width) = 0;
  // The outline stays inside r.
  virtual void StrokeRound(const Rect& r, double radius, Color c, double width) = 0;

  // Text, UTF-8; empty text draws nothing.
  virtual void Text(std::string_view text, const Rect& r, const Font& font, Color c, const TextOpts& opts) = 0;
  virtual void TextGradient(std::string_view text, const Rect& r, const Font& font, Color top, Color bottom,
                            const TextOpts& opts) = 0;
  // Filled glyphs with an outline of the given width outside them (none for width 0).
  virtual void TextOutlined(std::string_view text, const Rect& r, const Font& font, Color fill, Color outline,
                            double width, const TextOpts& opts) = 0;
};

// The font made smaller by step until the text is at most maxW wide, or it reaches minSize.
inline Font FitFont(Painter& p, std::string_view text, Font font, double maxW, double minSize, double step) {
  while (font.Size > minSize && p.Measure(text, font).W > maxW) font.Size -= step;
  return font;
}

}  // namespace ui
