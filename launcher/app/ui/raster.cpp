#include "launcher/app/ui/raster.h"

#include <algorithm>
#include <cmath>

namespace ui {

float Overlap(int a, float lo, float hi) {
  return std::clamp(std::min(static_cast<float>(a + 1), hi) - std::max(static_cast<float>(a), lo), 0.0f, 1.0f);
}

float Cover(const RoundBox& s, int x, int y) {
  const float box = Overlap(x, s.L, s.R) * Overlap(y, s.T, s.B);
  if (box <= 0 || s.Radius <= 0) return box;
  const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
  const float dx = std::max({s.L + s.Radius - cx, cx - (s.R - s.Radius), 0.0f});
  const float dy = std::max({s.T + s.Radius - cy, cy - (s.B - s.Radius), 0.0f});
  if (dx <= 0 || dy <= 0) return box;
  const float outside = std::sqrt(dx * dx + dy * dy) - s.Radius;
  return std::min(box, std::clamp(0.5f - outside, 0.0f, 1.0f));
}

RowSpan RowOf(const RoundBox& s, int y) {
  RowSpan row;
  row.Cover = Overlap(y, s.T, s.B);
  if (row.Cover <= 0) return row;
  row.X0 = static_cast<int>(std::floor(s.L));
  row.X1 = static_cast<int>(std::ceil(s.R));
  float left = s.L, right = s.R;
  const float cy = static_cast<float>(y) + 0.5f;
  const float dy = std::max({s.T + s.Radius - cy, cy - (s.B - s.Radius), 0.0f});
  if (s.Radius > 0 && dy > 0) {
    row.Corner = true;
    // A row through the corners. Cover gives a pixel all of the row's cover while its
    // centre lies within Radius - 0.5 of the corner's centre, and nothing from Radius + 0.5
    // on: only the pixels between take it pixel by pixel. The bounds keep a thousandth of a
    // pixel to spare, so a pixel at either bound is still worked out by Cover.
    constexpr float kSpare = 1e-3f;
    const float in = s.Radius - 0.5f, out = s.Radius + 0.5f;
    const float reachIn = in > dy ? std::sqrt(in * in - dy * dy) : 0.0f;
    const float reachOut = std::sqrt(std::max(0.0f, out * out - dy * dy));
    left = std::max(left, s.L + s.Radius - reachIn - 0.5f + (reachIn > 0 ? kSpare : 0.0f));
    right = std::min(right, s.R - s.Radius + reachIn + 0.5f - (reachIn > 0 ? kSpare : 0.0f));
    row.X0 = std::max(row.X0, static_cast<int>(std::floor(s.L + s.Radius - reachOut - 0.5f - kSpare)) + 1);
    row.X1 = std::min(row.X1, static_cast<int>(std::ceil(s.R - s.Radius + reachOut - 0.5f + kSpare)));
    row.X1 = std::max(row.X1, row.X0);
  }
  row.A = std::clamp(static_cast<int>(std::ceil(left)), row.X0, row.X1);
  row.B = std::clamp(static_cast<int>(std::floor(right)), row.A, row.X1);
  return row;
}

Color Shade::At(float pixel) const {
  float t = std::clamp((pixel + 0.5f - From) / Length, 0.0f, 1.0f);
  auto channel = [](Color c, int shift) { return static_cast<float>((c.ARGB >> shift) & 0xFF); };
  if (Colors.size() <= 2 || Stops.size() != Colors.size()) {
    // GDI+ mixes the two colours' straight channels, alpha included, at the pixel's centre.
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const float a = channel(C1, shift), b = channel(C2, shift);
      out |= static_cast<uint32_t>(a + (b - a) * t + 0.5f) << shift;
    }
    return Color{out};
  }
  // Between the two stops around the pixel's centre it mixes their premultiplied channels.
  size_t i = 1;
  while (i + 1 < Stops.size() && t > static_cast<float>(Stops[i])) ++i;
  const float s0 = static_cast<float>(Stops[i - 1]), s1 = static_cast<float>(Stops[i]);
  t = s1 > s0 ? std::clamp((t - s0) / (s1 - s0), 0.0f, 1.0f) : 1.0f;
  const Color lo = Colors[i - 1], hi = Colors[i];
  const float la = channel(lo, 24) / 255, ha = channel(hi, 24) / 255;
  const float alpha = la + (ha - la) * t;
  uint32_t out = static_cast<uint32_t>(alpha * 255 + 0.5f) << 24;
  for (int shift = 0; shift < 24 && alpha > 0; shift += 8) {
    const float mixed = channel(lo, shift) * la + (channel(hi, shift) * ha - channel(lo, shift) * la) * t;
    out |= static_cast<uint32_t>(std::min(255.0f, mixed / alpha + 0.5f)) << shift;
  }
  return Color{out};
}

}  // namespace ui
