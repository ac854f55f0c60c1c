// A Painter that draws and keeps nothing, for timing the views' own work: what a painter
// costs the painter does not count. Measure answers as the recording painter's does, so
// the fitting loops run as in the tests.
//
//   testing_support::NullPainter p;
//   for (auto _ : state) v.paintHomeStatus(p);
#pragma once

#include "launcher/app/ui/painter.h"
#include "testing/views/recording_painter.h"

namespace testing_support {

// Not final: a test may keep what it needs (the texts, say) and let the rest fall away.
class NullPainter : public ui::Painter {
 public:
  void ClipPolygon(ui::Points) override {}
  void ClipRect(const ui::Rect&) override {}
  void ClipRound(const ui::Rect&, double) override {}
  void DrawImage(const ui::ImageRef&, const ui::Rect&) override {}
  void CopyImage(const ui::ImageRef&, const ui::Rect&) override {}
  void FillCircle(double, double, double, ui::Color) override {}
  void FillPolygon(ui::Color, ui::Points, std::span<const ui::Points>) override {}
  void FillPolygonStops(ui::Points, const ui::Rect&, std::span<const ui::Color>, std::span<const double>) override {}
  void FillRect(const ui::Rect&, ui::Color) override {}
  void FillRing(double, double, double, double, ui::Color) override {}
  void FillRound(const ui::Rect&, double, ui::Color) override {}
  void FillRoundGradient(const ui::Rect&, double, ui::Color, ui::Color, bool) override {}
  void FillRoundRing(const ui::Rect&, double, const ui::Rect&, double, ui::Color) override {}
  void FillRoundStops(const ui::Rect&, double, std::span<const ui::Color>, std::span<const double>, bool) override {}
  void Line(double, double, double, double, ui::Color, double) override {}
  ui::SizeF Measure(std::string_view text, const ui::Font& font) override {
    return RecordingPainter::MeasureText(text, font);
  }
  void Polyline(ui::Points, ui::Color, double) override {}
  void ResetClip() override {}
  void Shine(const ui::Rect&, double, double, double) override {}
  void StrokePolygon(ui::Points, ui::Color, double) override {}
  void StrokeRound(const ui::Rect&, double, ui::Color, double) override {}
  void Text(std::string_view, const ui::Rect&, const ui::Font&, ui::Color, const ui::TextOpts&) override {}
  void TextGradient(std::string_view, const ui::Rect&, const ui::Font&, ui::Color, ui::Color,
                    const ui::TextOpts&) override {}
  void TextOutlined(std::string_view, const ui::Rect&, const ui::Font&, ui::Color, ui::Color, double,
                    const ui::TextOpts&) override {}
};

}  // namespace testing_support
