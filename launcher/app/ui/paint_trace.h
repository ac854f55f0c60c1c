// A Painter that draws nothing and writes down every call it gets, with all its arguments,
// as bytes. Two passes whose traces are equal made the same calls in the same order, so a
// canvas over a cleared layer of the same size and scale, with the same pictures behind the
// image references, draws the same pixels for both: whoever kept the pixels of the first
// may use them for the second instead of painting again.
//
//   ui::PaintTrace trace([&](std::string_view s, const ui::Font& f) { return canvas.Measure(s, f); });
//   v.paintUI(trace, true);
//   if (trace.Bytes() == kept.trace) ... // the pixels of kept are what the pass would paint
//
// Measure is answered by the function given (the canvas the trace stands in for), so the
// views lay out exactly as they would for that canvas; it is not written down, since only
// what it returns matters and that reaches the trace through the later calls. A picture
// counts by its handle, size and opacity, not by its pixels: the owner of the pictures
// must forget kept pixels when a picture is replaced. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "launcher/app/ui/painter.h"

namespace ui {

class PaintTrace final : public Painter {
 public:
  using MeasureFunc = std::function<SizeF(std::string_view text, const Font& font)>;

  explicit PaintTrace(MeasureFunc measure) : measure_(std::move(measure)) {}

  // The calls so far.
  const std::string& Bytes() const { return bytes_; }
  // Moves the calls so far into `into` and starts a new trace in what `into` held (its
  // storage is reused), so a caller keeps a trace without copying it.
  void Take(std::string& into) {
    into.swap(bytes_);
    bytes_.clear();
  }

  void ClipPolygon(Points points) override;
  void ClipRect(const Rect& r) override;
  void ClipRound(const Rect& r, double radius) override;
  void DrawImage(const ImageRef& picture, const Rect& r) override;
  void CopyImage(const ImageRef& picture, const Rect& r) override;
  void CopyImageAround(const ImageRef& picture, const Rect& r, std::span<const Rect> holes) override;
  void FillCircle(double cx, double cy, double radius, Color c) override;
  void FillPolygon(Color c, Points points, std::span<const Points> holes) override;
  void FillPolygonStops(Points points, const Rect& box, std::span<const Color> colors,
                        std::span<const double> stops) override;
  void FillRect(const Rect& r, Color c) override;
  void FillRing(double cx, double cy, double r1, double r2, Color c) override;
  void FillRound(const Rect& r, double radius, Color c) override;
  void FillRoundGradient(const Rect& r, double radius, Color c1, Color c2, bool vertical) override;
  void FillRoundRing(const Rect& outer, double outerRadius, const Rect& inner, double innerRadius, Color c) override;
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
  // The call's kind, then its arguments in order; lists and texts carry their length.
  void op(char kind) { bytes_.push_back(kind); }
  template <typename T>
  void raw(const T& v) {
    bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void num(double v) { raw(v); }
  void col(Color c) { raw(c.ARGB); }
  void rect(const Rect& r);
  void points(Points p);
  void text(std::string_view s);
  void font(const Font& f);
  void opts(const TextOpts& o);
  void image(const ImageRef& picture);

  MeasureFunc measure_;
  std::string bytes_;
};

}  // namespace ui
