/*
 * Builds the window's fixed pictures, either by handing crop and scale to the resizers or by
 * computing shades pixel by pixel. The shading functions share one pattern: Smoothstep ramps over
 * fractional positions are worked out once per column and once per row, then combined for each
 * pixel. VignetteLayer allocates its picture and lets VignetteRows fill it, while SeaCard shades
 * the resized picture in place. Sizes with no area give an empty picture from both.
 */
#include "launcher/app/ui/effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "launcher/app/ui/color.h"
#include "launcher/app/ui/placeholder.h"

namespace ui {
namespace {

// The centre of pixel i of n, as a fraction of n.
double centre(int i, int n) { return (i + 0.5) / n; }

}  // namespace

// A falling edge needs no case of its own: for (0.3, 0, 0.075) both differences are negative, t is
// 0.75 and the result 0.84375. The edges must differ, since their difference is the divisor.
double Smoothstep(double e0, double e1, double x) {
  double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

Picture BgElem(int w, int h, const std::optional<Picture>& picture) {
  if (!picture) return PlaceholderBackground(w, h);
  return ResizeCoverZoom(*picture, w, h, 1.06, 0.5, 0.62);
}

Picture VignetteLayer(int w, int h) {
  Picture out = Picture::Sized(w, h);
  if (!out.Empty()) VignetteRows(out, 0, h);
  return out;
}

void VignetteRows(Picture& out, int y0, int y1) {
  if (out.Empty()) return;
  const int w = out.W, h = out.H;
  y0 = std::max(y0, 0);
  y1 = std::min(y1, h);
  // Row distances times this are in units of the width, so the spot and the corner glow keep their
  // shape at any window proportions.
  const double aspect = double(h) / w;
  // The terms that depend on one axis only are made once per column and per row; the
  // two round terms need a square root only where they are between their edges.
  std::vector<double> colLight(w), colSpot(w), colCorner(w), colRadial(w);
  for (int x = 0; x < w; ++x) {
    double u = centre(x, w);
    colLight[x] = 1 - 0.62 * Smoothstep(0.3, 0, u);
    double m = (u - 0.15) * 1.9;
    // The exponential of a sum is the product of exponentials, so column and row parts are simply
    // multiplied later, with no exp per pixel.
    colSpot[x] = std::exp(-m * m / 0.05);
    double cx = (1 - u) * 1.6;
    colCorner[x] = cx * cx;
    colRadial[x] = (2 * u - 1) * (2 * u - 1) * 0.8;
  }
  for (int y = y0; y < y1; ++y) {
    double v = centre(y, h);
    double rowLight = (1 - 0.72 * Smoothstep(0.58, 1, v)) * (1 - 0.25 * Smoothstep(0.16, 0, v));
    double l = (v - 0.17) * aspect * 2.6;
    double rowSpot = std::exp(-l * l / 0.05);
    double cy = v * aspect * 1.6 * 1.8;
    double rowCorner = cy * cy;
    double rowRadial = (2 * v - 1) * (2 * v - 1);
    uint8_t* px = out.At(0, y);
    for (int x = 0; x < w; ++x, px += 4) {
      double corner2 = colCorner[x] + rowCorner;
      double corner = corner2 < 0.45 * 0.45 ? Smoothstep(0.45, 0, std::sqrt(corner2)) : 0;
      double radial2 = colRadial[x] + rowRadial;
      double radial = radial2 <= 0.9 * 0.9 ? 0 : radial2 >= 1.6 * 1.6 ? 1 : Smoothstep(0.9, 1.6, std::sqrt(radial2));
      double spot = colSpot[x] * rowSpot;
      // Each factor is a share of light let through, so overlapping shades multiply and dark stays
      // between 0.1 and 1. Halfway down the left edge it is about 1 - 0.9 · 0.38 = 0.658.
      double dark = 1 - 0.9 * (1 - 0.55 * spot) * (1 - 0.4 * radial) * colLight[x] * rowLight * (1 - 0.3 * corner);
      px[0] = PixelByte(float(3 * dark));
      px[1] = PixelByte(float(16 * dark));
      px[2] = PixelByte(float(26 * dark));
      px[3] = PixelByte(float(255 * dark));
    }
  }
}

Picture SeaCard(int w, int h, const std::optional<Picture>& picture, double zoom, double ax, double ay) {
  if (w <= 0 || h <= 0) return Picture{};
  Picture out = picture ? ResizeCoverZoom(*picture, w, h, zoom, ax, ay)
                        : ResizeCover(PlaceholderBackground(2 * w, 9 * w / 8), w, h, 0.6, 0.55);
  constexpr double shade[3] = {4, 16, 25};
  std::vector<double> colLeft(w);
  for (int x = 0; x < w; ++x) colLeft[x] = 0.25 * Smoothstep(0.65, 0, centre(x, w));
  for (int y = 0; y < h; ++y) {
    double v = centre(y, h);
    double bottom = 0.78 * Smoothstep(0.3, 1, v), low = Smoothstep(0.2, 1, v);
    uint8_t* px = out.At(0, y);
    for (int x = 0; x < w; ++x, px += 4) {
      // Bottom-left the sum nears 0.78 + 0.25 = 1.03, so the cap applies: white's red becomes 4 ·
      // 0.9 + 255 · 0.1 = 29.
      double t = std::min(0.9, bottom + colLeft[x] * low);
      for (int c = 0; c < 3; ++c) px[c] = PixelByte(float(shade[c] * t + px[c] * (1 - t)));
      px[3] = 255;
    }
  }
  return out;
}

Picture Desaturate(const Picture& picture) {
  Picture out = picture;
  for (size_t i = 0; i < out.Pix.size(); i += 4) {
    const uint8_t* p = &picture.Pix[i];
    // The weights sum to 1, so the grey cannot exceed the largest channel and the pixel stays
    // validly premultiplied.
    uint8_t grey = uint8_t((0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]) * 0.8);
    out.Pix[i] = out.Pix[i + 1] = out.Pix[i + 2] = grey;
  }
  return out;
}

Picture PlayLayer(const Picture& picture, int w, int h) { return ResizeTo(picture, w, h); }

}  // namespace ui
