#include "launcher/assets/paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <stdexcept>

#include "launcher/app/ui/color.h"
#include "launcher/app/ui/effects.h"
#include "launcher/app/ui/image.h"
#include "launcher/app/ui/placeholder.h"
#include "launcher/app/views/palette.h"

namespace assets {
namespace {

constexpr double kPi = std::numbers::pi;

struct rgb {
  double r = 0, g = 0, b = 0;
};
rgb operator+(rgb a, rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
rgb operator*(rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
rgb mix(rgb a, rgb b, double t) { return a * (1 - t) + b * t; }
rgb fromColor(ui::Color c) {
  auto [r, g, b, a] = c.Components();
  return {double(r), double(g), double(b)};
}

// Colour at v over stops (position, colour), eased between neighbours.
rgb gradient(std::initializer_list<std::pair<double, rgb>> stops, double v) {
  const std::pair<double, rgb>* prev = stops.begin();
  if (v <= prev->first) return prev->second;
  for (const auto* s = stops.begin() + 1; s != stops.end(); prev = s, ++s) {
    if (v <= s->first) return mix(prev->second, s->second, ui::Smoothstep(prev->first, s->first, v));
  }
  return prev->second;
}

// Smooth value noise on a lattice of the toolkit's pixel hash, in 0..1.
double valueNoise(double x, double y, int seed) {
  double fx = std::floor(x), fy = std::floor(y);
  int ix = int(fx), iy = int(fy);
  double tx = x - fx, ty = y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  auto at = [seed](int a, int b) { return ui::PixelHash(a + seed * 7919, b - seed * 104729); };
  double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
  double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
  return top + (bottom - top) * ty;
}

// Fractal sum of octaves of value noise, in 0..1.
double fbm(double x, double y, int octaves, int seed) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * valueNoise(x, y, seed + i);
    norm += amp;
    x = x * 2.03 + 17.1;
    y = y * 2.03 - 9.7;
    amp *= 0.5;
  }
  return sum / norm;
}

// ---- Vector shapes over a premultiplied float canvas --------------------------------------

struct vec {
  double x, y;
};

// A premultiplied RGBA canvas with channels in 0..255.
struct canvas {
  int w, h;
  std::vector<double> px;
  canvas(int width, int height) : w(width), h(height), px(size_t(width) * height * 4, 0.0) {}

  // Paints a shape given by its signed distance in pixels (negative inside) over the
  // canvas, anti-aliased over one pixel, with a colour and opacity that may vary by place.
  void fill(double x0, double y0, double x1, double y1, const std::function<double(vec)>& distance,
            const std::function<rgb(vec)>& colour, double opacity = 1) {
    int xa = std::max(0, int(std::floor(x0)) - 1), xb = std::min(w, int(std::ceil(x1)) + 1);
    int ya = std::max(0, int(std::floor(y0)) - 1), yb = std::min(h, int(std::ceil(y1)) + 1);
    for (int y = ya; y < yb; ++y) {
      for (int x = xa; x < xb; ++x) {
        vec p{x + 0.5, y + 0.5};
        double cover = std::clamp(0.5 - distance(p), 0.0, 1.0) * opacity;
        if (cover <= 0) continue;
        rgb c = colour(p);
        double* d = &px[(size_t(y) * w + x) * 4];
        d[0] = c.r * cover + d[0] * (1 - cover);
        d[1] = c.g * cover + d[1] * (1 - cover);
        d[2] = c.b * cover + d[2] * (1 - cover);
        d[3] = 255 * cover + d[3] * (1 - cover);
      }
    }
  }

  ui::Picture picture() const {
    ui::Picture out = ui::Picture::Sized(w, h);
    for (size_t i = 0; i < px.size(); ++i) out.Pix[i] = ui::PixelByte(float(px[i]));
    return out;
  }
};

double circleDistance(vec p, vec c, double r) { return std::hypot(p.x - c.x, p.y - c.y) - r; }

double ringDistance(vec p, vec c, double inner, double outer) {
  double d = std::hypot(p.x - c.x, p.y - c.y);
  return std::abs(d - (inner + outer) / 2) - (outer - inner) / 2;
}

double roundedBoxDistance(vec p, vec centre, double halfW, double halfH, double radius) {
  double qx = std::abs(p.x - centre.x) - halfW + radius, qy = std::abs(p.y - centre.y) - halfH + radius;
  double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Signed distance to a simple polygon (even-odd inside).
double polygonDistance(vec p, const std::vector<vec>& pts) {
  double best = 1e300;
  bool inside = false;
  for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    vec a = pts[j], b = pts[i];
    double ex = b.x - a.x, ey = b.y - a.y, wx = p.x - a.x, wy = p.y - a.y;
    double t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0, 1.0);
    best = std::min(best, std::hypot(wx - ex * t, wy - ey * t));
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * ex / ey) inside = !inside;
  }
  return inside ? -best : best;
}

struct bounds {
  double x0, y0, x1, y1;
};
bounds boundsOf(const std::vector<vec>& pts) {
  bounds b{1e300, 1e300, -1e300, -1e300};
  for (vec p : pts) b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
  return b;
}

void fillPolygon(canvas& c, const std::vector<vec>& pts, const std::function<rgb(vec)>& colour, double opacity = 1) {
  bounds b = boundsOf(pts);
  c.fill(b.x0, b.y0, b.x1, b.y1, [&](vec p) { return polygonDistance(p, pts); }, colour, opacity);
}

// The gold of a lit metal surface: bright at the top, deep toward the bottom, by where a
// point lies between y0 and y1.
std::function<rgb(vec)> metal(double y0, double y1) {
  rgb pale = fromColor(app::colGoldPale), bright = fromColor(app::colGoldBright), gold = fromColor(app::colGold),
      deep = fromColor(app::colGoldDeep), bronze = fromColor(app::colBronze);
  return [=](vec p) {
    double v = std::clamp((p.y - y0) / (y1 - y0), 0.0, 1.0);
    return gradient({{0, pale}, {0.25, bright}, {0.55, gold}, {0.8, deep}, {1, bronze}}, v);
  };
}
std::function<rgb(vec)> flat(rgb c) {
  return [c](vec) { return c; };
}

// ---- Emblem -----------------------------------------------------------------------------

void paintEmblemInto(canvas& c, double cx, double cy, double radius) {
  const vec centre{cx, cy};
  const double u = radius;  // one unit: the emblem's radius in pixels
  const bool small = u < 20;
  rgb ink = fromColor(app::colInk), deepTeal{12, 38, 46};
  // The dark disc behind the rose, lighter toward its top.
  c.fill(cx - u, cy - u, cx + u, cy + u, [&](vec p) { return circleDistance(p, centre, 0.9 * u); },
         [&](vec p) { return mix(deepTeal, ink, std::clamp((p.y - (cy - u)) / (2 * u), 0.0, 1.0)); }, 0.92);
  // The outer ring, at least a pixel and a half wide, and a thin inner ring where it fits.
  double ringW = std::max(1.5, 0.12 * u);
  c.fill(cx - u, cy - u, cx + u, cy + u, [&](vec p) { return ringDistance(p, centre, u - ringW, u); }, metal(cy - u, cy + u));
  if (!small)
    c.fill(cx - u, cy - u, cx + u, cy + u,
           [&](vec p) { return ringDistance(p, centre, 0.74 * u, 0.74 * u + std::max(1.0, 0.025 * u)); },
           metal(cy - u, cy + u));
  // Ticks between the rings at the sixteen winds.
  if (u >= 48) {
    for (int i = 0; i < 16; ++i) {
      double a = i * kPi / 8, ca = std::cos(a), sa = std::sin(a);
      double r0 = 0.775 * u, r1 = (i % 2 ? 0.81 : 0.845) * u, half = 0.012 * u + 0.4;
      std::vector<vec> tick{{cx + ca * r0 - sa * half, cy + sa * r0 + ca * half},
                            {cx + ca * r1 - sa * half, cy + sa * r1 + ca * half},
                            {cx + ca * r1 + sa * half, cy + sa * r1 - ca * half},
                            {cx + ca * r0 + sa * half, cy + sa * r0 - ca * half}};
      fillPolygon(c, tick, flat(fromColor(app::colGoldDim)));
    }
  }
  // The rose: four long points and four short diagonal ones, each in a light and a dark
  // half, as if lit from the upper left.
  rgb light = fromColor(app::colGoldBright), dark = fromColor(app::colGoldDeep) * 0.8;
  auto point = [&](double angle, double length, double width) {
    double ca = std::cos(angle), sa = std::sin(angle);
    vec tip{cx + ca * length, cy + sa * length};
    vec left{cx + std::cos(angle - kPi / 2) * width, cy + std::sin(angle - kPi / 2) * width};
    vec right{cx + std::cos(angle + kPi / 2) * width, cy + std::sin(angle + kPi / 2) * width};
    // Which half faces the light decides its shade.
    bool leftLit = std::cos(angle - kPi / 2 - (-3 * kPi / 4)) > 0;
    fillPolygon(c, {centre, left, tip}, flat(leftLit ? light : dark));
    fillPolygon(c, {centre, tip, right}, flat(leftLit ? dark : light));
  };
  for (int i = 0; i < 4; ++i) point(kPi / 4 + i * kPi / 2, 0.5 * u, (small ? 0.14 : 0.1) * u);
  for (int i = 0; i < 4; ++i) point(-kPi / 2 + i * kPi / 2, (small ? 0.86 : 0.7) * u, (small ? 0.2 : 0.15) * u);
  // The hub.
  double hub = std::max(1.0, 0.08 * u);
  c.fill(cx - hub - 1, cy - hub - 1, cx + hub + 1, cy + hub + 1, [&](vec p) { return circleDistance(p, centre, hub); },
         metal(cy - hub, cy + hub));
  if (!small)
    c.fill(cx - hub, cy - hub, cx + hub, cy + hub, [&](vec p) { return circleDistance(p, centre, 0.45 * hub); }, flat(ink));
}

// ---- Icon file --------------------------------------------------------------------------

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One icon image as a bitmap: the header with twice the height, the colours bottom-up as
// blue, green, red, straight alpha, then the transparency mask.
std::vector<uint8_t> iconBitmap(const ui::Picture& picture) {
  std::vector<uint8_t> rgba = ui::ToStraightRGBA(picture);
  int size = picture.W;
  std::vector<uint8_t> out;
  put32(out, 40);
  put32(out, size);
  put32(out, size * 2);
  put16(out, 1);
  put16(out, 32);
  for (int i = 0; i < 6; ++i) put32(out, 0);
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const uint8_t* p = &rgba[(size_t(y) * size + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  int maskStride = (size + 31) / 32 * 4;
  for (int y = size - 1; y >= 0; --y) {
    std::vector<uint8_t> bits(maskStride, 0);
    for (int x = 0; x < size; ++x)
      if (rgba[(size_t(y) * size + x) * 4 + 3] == 0) bits[x / 8] |= uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), bits.begin(), bits.end());
  }
  return out;
}


// The encoder's bytes; the tool's pictures always fit their sides, so a failure is a bug.
std::vector<uint8_t> bytesOf(const base::Result<std::string>& file) {
  if (!file) throw std::logic_error(file.error().text());
  return {file->begin(), file->end()};
}

}  // namespace

ui::Picture PaintBackground(int w, int h) {
  ui::Picture out = ui::Picture::Sized(w, h);
  if (out.Empty()) return out;
  const double horizon = 0.60;
  const double moonX = 0.56 * w, moonY = 0.35 * h, moonR = 0.034 * h;
  const rgb moonLight{236, 230, 208};
  const double s = h / 1440.0;  // feature sizes are designed at 1440 rows
  // The headland's ridge, as the height above the horizon by column (fraction of h).
  std::vector<double> ridge(w);
  for (int x = 0; x < w; ++x) {
    double u = (x + 0.5) / w;
    double rise = ui::Smoothstep(0.70, 0.86, u) * 0.13 + ui::Smoothstep(0.9, 1.0, u) * 0.03;
    double rough = (fbm(u * 14, 3.5, 4, 41) - 0.5) * 0.035 * ui::Smoothstep(0.68, 0.8, u);
    ridge[x] = std::max(0.0, rise + rough);
  }
  for (int y = 0; y < h; ++y) {
    double v = (y + 0.5) / h;
    for (int x = 0; x < w; ++x) {
      double u = (x + 0.5) / w;
      double dx = (x + 0.5 - moonX) / h, dy = (y + 0.5 - moonY) / h;
      rgb c;
      if (v < horizon) {
        c = gradient({{0, {3, 8, 17}}, {0.32, {9, 24, 40}}, {horizon, {30, 58, 74}}}, v);
        double dist = std::hypot(dx, dy);
        c = c + moonLight * (0.30 * std::exp(-dist / 0.09) + 0.10 * std::exp(-dist / 0.28));
        // Soft clouds, thicker to the right and lit on the moon's side.
        double n = fbm(u * 5.5 * (w / double(h)) / 1.78, v * 9, 5, 7);
        double band = ui::Smoothstep(0.05, 0.25, v) * (1 - ui::Smoothstep(0.45, horizon, v));
        double amount = ui::Smoothstep(0.52, 0.78, n) * band * (0.35 + 0.65 * ui::Smoothstep(0.1, 0.7, u));
        rgb cloud = mix(rgb{22, 36, 52}, rgb{118, 128, 132}, std::exp(-dist / 0.16));
        c = mix(c, cloud, amount * 0.8);
        // The moon's disc with a one-pixel soft edge and faint maria.
        double edge = (moonR - std::hypot(x + 0.5 - moonX, y + 0.5 - moonY)) + 0.5;
        if (edge > 0) {
          double maria = fbm(x / (moonR * 0.45), y / (moonR * 0.45), 3, 3);
          rgb disc = mix(rgb{246, 242, 226}, rgb{200, 198, 186}, ui::Smoothstep(0.5, 0.75, maria));
          c = mix(c, disc, std::min(1.0, edge) * (1 - amount * 0.5));
        }
        // Sparse stars where the sky is clear.
        double star = ui::PixelHash(x / 3 + 11, y / 3 + 5);
        if (star > 0.9965 && x % 3 == 1 && y % 3 == 1 && v < 0.5) c = c + rgb{180, 196, 210} * ((star - 0.9965) / 0.0035 * (1 - amount) * (1 - v / 0.5));
        // The headland against the sky, with the moon's rim light on its ridge.
        double top = horizon - ridge[x];
        if (v > top) {
          double inside = std::min(1.0, (v - top) * h / 1.2);
          rgb rock = mix(rgb{10, 22, 30}, rgb{4, 10, 15}, std::min(1.0, (v - top) * h / (40 * s)));
          c = mix(c, rock, inside);
        }
      } else {
        double d = v - horizon;
        c = gradient({{horizon, {22, 48, 62}}, {0.74, {11, 29, 40}}, {1, {3, 9, 14}}}, v);
        // The light path under the moon, widening toward the viewer, broken by ripples.
        double width = 0.03 + 0.5 * d;
        double column = std::exp(-std::pow(dx / width, 2));
        double ripple = 0.5 + 0.5 * std::sin((y + 0.5) / (s * (1.6 + 30 * d)) + 6 * fbm(u * 40, v * 6, 2, 19));
        // Breaks the ripple lines into glints.
        double broken = ui::Smoothstep(0.35, 0.75, fbm(u * 90, v * 55 / (0.2 + 4 * d), 3, 23));
        double glint = std::pow(ripple, 3) * broken * column * (1 - d / 0.4 * 0.7);
        c = c + moonLight * (0.55 * glint + 0.08 * column);
        // The headland's reflection: a dark band under it.
        double mirrored = ridge[x] * 0.6;
        if (d < mirrored) c = mix(c, rgb{5, 13, 19}, 0.75 * (1 - d / std::max(mirrored, 1e-9)) + 0.1);
      }
      // Dark and calm to the left and at the bottom, where the logo and text sit.
      double calm = (1 - 0.55 * ui::Smoothstep(0.4, 0.0, u)) * (1 - 0.5 * ui::Smoothstep(0.7, 1.0, v));
      c = c * calm;
      uint8_t* p = out.At(x, y);
      p[0] = ui::PixelByte(float(c.r));
      p[1] = ui::PixelByte(float(c.g));
      p[2] = ui::PixelByte(float(c.b));
      p[3] = 255;
    }
  }
  return out;
}

ui::Picture PaintEmblem(int size) {
  if (size <= 0) return ui::Picture{};
  canvas c(size, size);
  paintEmblemInto(c, size / 2.0, size / 2.0, size / 2.0 - std::max(0.5, size / 64.0));
  return c.picture();
}

ui::Picture PaintPlay(int w, int h) {
  if (w <= 0 || h <= 0) return ui::Picture{};
  canvas c(w, h);
  const double k = w / 970.0;  // designed at 970 x 340
  const double cx = w / 2.0, cy = h / 2.0 + 0.5 * k;
  auto X = [&](double x) { return cx + (x - 485) * k; };
  auto Y = [&](double y) { return cy + (y - 170) * k; };
  // A soft shadow under the plate.
  c.fill(0, 0, w, h, [&](vec p) { return roundedBoxDistance(p, {cx, cy + 10 * k}, 430 * k, 88 * k, 40 * k) / (18 * k); },
         flat({0, 0, 0}), 0.45);
  // The plate: a long octagon with pointed ends, in lit gold.
  std::vector<vec> plate{{X(20), Y(170)}, {X(80), Y(82)}, {X(890), Y(82)}, {X(950), Y(170)}, {X(890), Y(258)}, {X(80), Y(258)}};
  fillPolygon(c, plate, metal(Y(82), Y(258)));
  // A bevel: a darker band inside the rim, then a bright inner rim.
  std::vector<vec> bevel{{X(44), Y(170)}, {X(94), Y(96)}, {X(876), Y(96)}, {X(926), Y(170)}, {X(876), Y(244)}, {X(94), Y(244)}};
  fillPolygon(c, bevel, [&](vec p) { return mix(fromColor(app::colGoldDeep), fromColor(app::colBronze), (p.y - Y(96)) / (148 * k)); });
  std::vector<vec> rim{{X(54), Y(170)}, {X(100), Y(102)}, {X(870), Y(102)}, {X(916), Y(170)}, {X(870), Y(238)}, {X(100), Y(238)}};
  fillPolygon(c, rim, metal(Y(102), Y(238)));
  // Diamonds at the ends and on top and bottom of the centre.
  auto diamond = [&](double x, double y, double r) {
    fillPolygon(c, {{X(x), Y(y - r)}, {X(x + r), Y(y)}, {X(x), Y(y + r)}, {X(x - r), Y(y)}}, metal(Y(y - r), Y(y + r)));
    double q = r * 0.45;
    fillPolygon(c, {{X(x), Y(y - q)}, {X(x + q), Y(y)}, {X(x), Y(y + q)}, {X(x - q), Y(y)}}, flat(fromColor(app::colInk)));
  };
  // The dark centre plate under the button's bar (156..820 x 103..237 at 970 x 340), with
  // a thin gold line inside its edge.
  rgb ink = fromColor(app::colInk), teal{14, 44, 52};
  auto darkPlate = [&](vec p) {
    double v = std::clamp((p.y - Y(108)) / (124 * k), 0.0, 1.0);
    return gradient({{0, teal}, {0.5, rgb{9, 30, 38}}, {1, ink}}, v);
  };
  c.fill(X(140), Y(100), X(830), Y(240), [&](vec p) { return roundedBoxDistance(p, {X(485), Y(170)}, 338 * k, 68 * k, 22 * k); },
         flat(fromColor(app::colBronze)));
  c.fill(X(140), Y(100), X(830), Y(240), [&](vec p) { return roundedBoxDistance(p, {X(485), Y(170)}, 334 * k, 64 * k, 19 * k); }, darkPlate);
  c.fill(X(140), Y(100), X(830), Y(240),
         [&](vec p) {
           return std::abs(roundedBoxDistance(p, {X(485), Y(170)}, 326 * k, 56 * k, 14 * k)) - std::max(0.5, 1.0 * k);
         },
         flat(fromColor(app::colGoldDim)), 0.7);
  diamond(88, 170, 30);
  diamond(882, 170, 30);
  diamond(485, 90, 14);
  diamond(485, 250, 14);
  return c.picture();
}

std::vector<uint8_t> IconFile() {
  constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};
  std::vector<std::vector<uint8_t>> images;
  for (int size : kSizes) {
    ui::Picture emblem = PaintEmblem(size);
    images.push_back(size == 256 ? EncodePng(emblem) : iconBitmap(emblem));
  }
  std::vector<uint8_t> out;
  put16(out, 0);
  put16(out, 1);  // an icon
  put16(out, uint32_t(images.size()));
  uint32_t offset = 6 + 16 * uint32_t(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    out.push_back(uint8_t(kSizes[i] % 256));  // 0 stands for 256
    out.push_back(uint8_t(kSizes[i] % 256));
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);
    put16(out, 32);
    put32(out, uint32_t(images[i].size()));
    put32(out, offset);
    offset += uint32_t(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

std::vector<uint8_t> EncodePng(const ui::Picture& picture) {
  return bytesOf(ui::EncodePNG(ui::ToStraightRGBA(picture), picture.W, picture.H));
}

std::vector<uint8_t> EncodeJpeg(const ui::Picture& picture, int quality) {
  return bytesOf(ui::EncodeJPEG(picture.Pix, picture.W, picture.H, quality));
}

std::vector<assetFile> PaintAll() {
  return {
      {"bg.jpg", EncodeJpeg(PaintBackground(2560, 1440), 90)},
      {"emblem.png", EncodePng(PaintEmblem(256))},
      {"play.png", EncodePng(PaintPlay(970, 340))},
      {"launcher.ico", IconFile()},
  };
}

base::Error WriteAll(const std::string& folder) {
  for (const assetFile& file : PaintAll()) {
    std::string path = folder + "/" + file.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
    out.close();
    if (!out) return base::NewError("cannot write " + path);
  }
  return {};
}

}  // namespace assets
