/*
 * Computes a landscape pixel by pixel from its size alone, with no random state, so equal sizes
 * give equal pictures. PlaceholderBackground picks the sky or sea gradient by height, adds light
 * and shapes in unrounded colour, and turns the sum into bytes only after a small dither offset.
 * PixelHash supplies both the stars and that dither.
 */
#include "launcher/app/ui/placeholder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "launcher/app/ui/color.h"

namespace ui {

namespace {

struct Rgb {
  double r = 0, g = 0, b = 0;
  Rgb operator+(const Rgb& o) const { return {r + o.r, g + o.g, b + o.b}; }
  Rgb operator-(const Rgb& o) const { return {r - o.r, g - o.g, b - o.b}; }
  Rgb operator*(double k) const { return {r * k, g * k, b * k}; }
};

// c moved toward target by t.
Rgb Toward(const Rgb& c, const Rgb& target, double t) { return c + (target - c) * t; }

// Three colour stops with smoothstep easing between them.
struct Stops {
  double at[3];
  Rgb colour[3];

  Rgb Sample(double v) const {
    if (v <= at[0]) return colour[0];
    for (int i = 1; i < 3; ++i) {
      if (v <= at[i]) {
        // The checks before leave at[i - 1] < v <= at[i], so the divisor is above zero. In the
        // sky, v = 0.175 gives t = 0.5 and the colour (7.5, 24.5, 35.5).
        double t = (v - at[i - 1]) / (at[i] - at[i - 1]);
        t = t * t * (3 - 2 * t);
        return colour[i - 1] + (colour[i] - colour[i - 1]) * t;
      }
    }
    return colour[2];
  }
};

// Ends the sky stops, starts the sea stops and chooses the branch below, so the three move
// together.
constexpr double kHorizon = 0.58;  // height fraction where the sea begins
constexpr double kSunX = 0.62, kSunY = 0.3, kSunRadius = 0.035;
constexpr double kStarLimit = 0.45, kStarThreshold = 0.9982;

constexpr Stops kSky{{0, 0.35, kHorizon}, {{4, 11, 20}, {11, 38, 51}, {44, 90, 95}}};
constexpr Stops kSea{{kHorizon, 0.75, 1}, {{18, 60, 68}, {10, 38, 48}, {4, 16, 23}}};
constexpr Rgb kGlow{232, 214, 168}, kSunDisc{246, 236, 208}, kStar{190, 210, 220};
constexpr Rgb kHillColour{6, 20, 27}, kGlitter{217, 197, 142};

// The hills along the horizon: the tallest of four bumps (centre, height, width).
double Hills(double u) {
  constexpr double bumps[4][3] = {{0.12, 0.10, 0.09}, {0.30, 0.05, 0.06}, {0.86, 0.12, 0.11}, {0.97, 0.07, 0.05}};
  double k = 0;
  for (const auto& bump : bumps) {
    double z = (u - bump[0]) / bump[2];
    k = std::max(k, bump[1] * std::exp(-z * z));
  }
  return k;
}

}  // namespace

double PixelHash(int a, int b) {
  // Unsigned arithmetic wraps by definition, where signed overflow would be undefined.
  uint32_t n = uint32_t(a) * 374761393u + uint32_t(b) * 668265263u;
  n ^= n >> 13;
  n *= 1274126177u;
  n ^= n >> 16;
  return double(n & 0xFFFFFF) / double(1 << 24);
}

Picture PlaceholderBackground(int w, int h) {
  Picture out = Picture::Sized(w, h);
  for (int y = 0; y < out.H; ++y) {
    const double py = y + 0.5, v = py / h;
    uint8_t* dst = out.At(0, y);
    for (int x = 0; x < w; ++x, dst += 4) {
      const double px = x + 0.5, dx = px - kSunX * w;
      Rgb c;
      if (v < kHorizon) {
        c = kSky.Sample(v);
        double dy = py - kSunY * h;
        // Both distances are divided by the height, which keeps the disc round in a wide picture.
        double dist = std::sqrt(dx * dx + dy * dy) / h;  // from the sun's centre, in heights
        c = c + kGlow * (0.35 * std::exp(-dist / 0.1));
        if (dist < kSunRadius) c = Toward(c, kSunDisc, std::min(1.0, (kSunRadius - dist) * h / 1.5));
        double n = PixelHash(x, y);
        // Brightness grows from 0 at the threshold to 1 at n = 1, as 0.0018 is 1 - 0.9982, and
        // fades to nothing at kStarLimit.
        if (v < kStarLimit && n > kStarThreshold)
          c = c + kStar * ((n - kStarThreshold) * (1 - v / kStarLimit) / 0.0018);
        // The tallest bump is 0.12, so the ridge stays at 0.46 or lower in the picture, below the
        // last stars at 0.45.
        double ridge = kHorizon - Hills(px / w);
        if (v > ridge) c = Toward(c, kHillColour, std::min(1.0, (v - ridge) * h / 1.2));
      } else {
        c = kSea.Sample(v);
        double d = v - kHorizon;
        // The reflection widens towards the viewer, from 0.06 of the width at the horizon to about
        // 0.136 at the bottom.
        double z = dx / ((3 * d + 1) * 0.06 * w);
        double g = std::exp(-z * z);
        double ripple = std::sin(0.9 * py + 3 * std::sin(0.05 * px));
        c = c + kGlitter * ((1 - d / 0.42 * 0.6) * g * 0.45 * (0.5 * ripple + 0.5));
      }
      // One offset within 1.5 either way for the three channels, so the hue holds; the shifted
      // arguments keep it apart from the star hash.
      double e = (PixelHash(x + 7919, 3 * y) - 0.5) * 3;
      dst[0] = PixelByte(float(c.r + e));
      dst[1] = PixelByte(float(c.g + e));
      dst[2] = PixelByte(float(c.b + e));
      dst[3] = 255;
    }
  }
  return out;
}

}  // namespace ui
