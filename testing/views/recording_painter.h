// A Painter that draws nothing and records every call with its arguments and the clip in
// force, so that view tests can ask what was painted where.
//
//   testing_support::RecordingPainter p;
//   v.frameButton(p, app::wid::kCheckNow, r, "Check", {15, ui::Weight::Semibold}, true);
//   EXPECT_THAT(p.Texts(), ElementsAre("Check"));
//   EXPECT_EQ(p.Of(Op::StrokeRound)[0]->color(), app::colGoldDim.A(0.85));
//
// Measure is fixed and font-free: every code point is 0.5 x size wide, a line 1.25 x size
// high, so widths in tests are plain arithmetic.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/ui/painter.h"

namespace testing_support {

class RecordingPainter final : public ui::Painter {
 public:
  enum class Op {
    ClipPolygon,
    ClipRect,
    ClipRound,
    DrawImage,
    CopyImage,
    FillCircle,
    FillPolygon,
    FillPolygonStops,
    FillRect,
    FillRing,
    FillRound,
    FillRoundGradient,
    FillRoundRing,
    FillRoundStops,
    Line,
    Measure,
    Polyline,
    ResetClip,
    Shine,
    StrokePolygon,
    StrokeRound,
    Text,
    TextGradient,
    TextOutlined,
  };

  struct Call {
    Op op{};
    // The rectangle argument; for points, circles, rings and lines their bounds.
    ui::Rect r;
    std::vector<double> points;              // polygons, polylines, the two ends of a line
    std::vector<std::vector<double>> holes;  // FillPolygon
    // In argument order: the colour; the two of a gradient; the stops' colours; fill then
    // outline.
    std::vector<ui::Color> colors;
    std::vector<double> stops;
    double radius = 0;  // corner radius, circle radius, outer ring radius
    double inner = 0;   // inner ring radius (FillRoundRing: the inner corner radius); Shine's t
    ui::Rect hole;      // FillRoundRing's inner rectangle
    std::vector<ui::Rect> covered;  // CopyImage: the holes CopyImageAround was given
    double width = 0;   // pen or outline width; Shine's band width
    bool vertical = false;
    std::string text;
    ui::Font font;
    ui::TextOpts opts;
    std::optional<ui::Rect> clip;  // the bounds of the clip in force; none when unclipped
    ui::ImageRef image;

    ui::Color color() const { return colors.empty() ? ui::Color{} : colors.front(); }
  };

  // Every call in order, Measure included.
  const std::vector<Call>& Calls() const { return calls_; }
  // The calls of one kind.
  std::vector<const Call*> Of(Op op) const;
  // The texts drawn (Text, TextGradient, TextOutlined), in order.
  std::vector<std::string> Texts() const;
  // The first drawing of this text, or null.
  const Call* TextCall(std::string_view text) const;
  // The drawing calls whose rectangle lies wholly inside r (Measure and clips excluded).
  std::vector<const Call*> Inside(const ui::Rect& r) const;
  // Forgets the calls (not the clip).
  void Clear() { calls_.clear(); }

  // The fixed measure.
  static ui::SizeF MeasureText(std::string_view text, const ui::Font& font);

  void ClipPolygon(ui::Points points) override;
  void ClipRect(const ui::Rect& r) override;
  void ClipRound(const ui::Rect& r, double radius) override;
  void DrawImage(const ui::ImageRef& picture, const ui::Rect& r) override;
  void CopyImage(const ui::ImageRef& picture, const ui::Rect& r) override;
  // Recorded as CopyImage, with the holes.
  void CopyImageAround(const ui::ImageRef& picture, const ui::Rect& r, std::span<const ui::Rect> holes) override;
  void FillCircle(double cx, double cy, double radius, ui::Color c) override;
  void FillPolygon(ui::Color c, ui::Points points, std::span<const ui::Points> holes) override;
  void FillPolygonStops(ui::Points points, const ui::Rect& box, std::span<const ui::Color> colors,
                        std::span<const double> stops) override;
  void FillRect(const ui::Rect& r, ui::Color c) override;
  void FillRing(double cx, double cy, double r1, double r2, ui::Color c) override;
  void FillRound(const ui::Rect& r, double radius, ui::Color c) override;
  void FillRoundGradient(const ui::Rect& r, double radius, ui::Color c1, ui::Color c2, bool vertical) override;
  void FillRoundRing(const ui::Rect& outer, double outerRadius, const ui::Rect& inner, double innerRadius,
                     ui::Color c) override;
  void FillRoundStops(const ui::Rect& r, double radius, std::span<const ui::Color> colors,
                      std::span<const double> stops, bool vertical) override;
  void Line(double x1, double y1, double x2, double y2, ui::Color c, double width) override;
  ui::SizeF Measure(std::string_view text, const ui::Font& font) override;
  void Polyline(ui::Points points, ui::Color c, double width) override;
  void ResetClip() override;
  void Shine(const ui::Rect& r, double radius, double t, double bandW) override;
  void StrokePolygon(ui::Points points, ui::Color c, double width) override;
  void StrokeRound(const ui::Rect& r, double radius, ui::Color c, double width) override;
  void Text(std::string_view text, const ui::Rect& r, const ui::Font& font, ui::Color c,
            const ui::TextOpts& opts) override;
  void TextGradient(std::string_view text, const ui::Rect& r, const ui::Font& font, ui::Color top,
                    ui::Color bottom, const ui::TextOpts& opts) override;
  void TextOutlined(std::string_view text, const ui::Rect& r, const ui::Font& font, ui::Color fill,
                    ui::Color outline, double width, const ui::TextOpts& opts) override;

 private:
  Call& add(Op op, const ui::Rect& r);
  void clipTo(const ui::Rect& bounds);

  std::vector<Call> calls_;
  std::optional<ui::Rect> clip_;
};

// The bounds of a flat x, y list; all zero for none.
ui::Rect PointsBounds(ui::Points points);

}  // namespace testing_support
