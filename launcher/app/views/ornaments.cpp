/*
 * Turns offsets around a centre into absolute points, rects and strokes and hands them to the
 * Painter, which does all the drawing. Small helpers do the shift, while the curve builders return
 * flat x, y lists that callers fill, stroke or splice into longer outlines. No state is kept
 * between calls, so a shape depends on its arguments and on paint order: later shapes cover
 * earlier ones, and cut-outs are mostly a second colour laid over the first. Cards and plain glows
 * share one alpha calculation, and the card is the one place that sets a clip, which it ends
 * before returning.
 */
#include "launcher/app/views/ornaments.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "launcher/app/views/palette.h"

namespace app {
namespace {

constexpr double kPi = std::numbers::pi;

// Offsets from a centre as absolute points.
std::vector<double> at(double cx, double cy, std::initializer_list<double> offsets) {
  std::vector<double> out(offsets);
  // Values are x, y pairs. Testing i + 1 rather than size() - 1 keeps an empty list from wrapping
  // the unsigned size, and an odd last value stays unshifted.
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    out[i] += cx;
    out[i + 1] += cy;
  }
  return out;
}

void polygon(ui::Painter& p, double cx, double cy, ui::Color c, std::initializer_list<double> offsets) {
  p.FillPolygon(c, at(cx, cy, offsets), {});
}

void line(ui::Painter& p, double cx, double cy, double x1, double y1, double x2, double y2, ui::Color c,
          double width) {
  p.Line(cx + x1, cy + y1, cx + x2, cy + y2, c, width);
}

// A rectangle relative to the centre.
ui::Rect box(double cx, double cy, double x, double y, double w, double h) { return {cx + x, cy + y, w, h}; }

// The closed curve (rx cos a, ry sin a) through n + 1 points, a = 2 pi i / n.
std::vector<double> ellipse(double cx, double cy, double rx, double ry, int n) {
  std::vector<double> out;
  out.reserve(2 * (n + 1));
  // Running to i == n repeats the first point up to rounding, which closes the curve when it is
  // stroked as a Polyline. n must be above zero, since a divides by it.
  for (int i = 0; i <= n; ++i) {
    double a = 2 * kPi * i / n;
    out.push_back(cx + rx * std::cos(a));
    out.push_back(cy + ry * std::sin(a));
  }
  return out;
}

// A four-pointed star: 8 points from angle turn, radius outer at even and inner at odd ones.
std::vector<double> star(double cx, double cy, double outer, double inner, double turn) {
  std::vector<double> out;
  for (int i = 0; i < 8; ++i) {
    // Tips fall on even i, a quarter turn apart: a turn of -pi/2 puts the first straight up, -pi/4
    // up and to the right.
    double a = turn + i * kPi / 4, r = i % 2 == 0 ? outer : inner;
    out.push_back(cx + r * std::cos(a));
    out.push_back(cy + r * std::sin(a));
  }
  return out;
}

}  // namespace

void diamond(ui::Painter& p, double cx, double cy, double w, double h, ui::Color c) {
  // Top, right, bottom, left, so the outline never crosses itself.
  const double pts[] = {cx, cy - h / 2, cx + w / 2, cy, cx, cy + h / 2, cx - w / 2, cy};
  p.FillPolygon(c, pts, {});
}

namespace {

// The glow; with underOpaque its innermost rect leaves out r inset by kGlowHidden, which an
// opaque fill of r with that radius painted next covers.
void paintGlow(ui::Painter& p, const ui::Rect& r, double radius, ui::Color c, double s, bool underOpaque) {
  if (s <= 0) return;
  // The halo is four rounded rects, each 2.2 units inside the last, all at one alpha a.
  // Where k of them overlap, k fills of a give one of 1 - (1 - a)^k, so each band between
  // two of them is filled once at its own alpha, and the innermost rect once at four
  // layers'.
  const double a = c.A(c.Alpha() / 255.0 * s * 0.2).Alpha() / 255.0;
  auto layers = [&](int k) { return c.A(1 - std::pow(1 - a, k)); };
  // n = 4 fills from 8.8 out to 6.6 out with one layer, n = 3 from 6.6 to 4.4 with two, n = 2 from
  // 4.4 to 2.2 with three. A negative inset grows the rect, and the radius grows by the same
  // amount to keep the corners concentric.
  for (int n = 4; n >= 2; --n) {
    const double d = 2.2 * n, e = 2.2 * (n - 1);
    p.FillRoundRing(r.Inset(-d), radius + d, r.Inset(-e), radius + e, layers(5 - n));
  }
  if (underOpaque) {
    // The max keeps the hole's radius from going negative when radius is below kGlowHidden.
    p.FillRoundRing(r.Inset(-2.2), radius + 2.2, r.Inset(kGlowHidden), std::max(0.0, radius - kGlowHidden), layers(4));
  } else {
    p.FillRound(r.Inset(-2.2), radius + 2.2, layers(4));
  }
}

}  // namespace

void glow(ui::Painter& p, const ui::Rect& r, double radius, ui::Color c, double s) {
  // What the caller paints over r is unknown here, so the innermost rect stays whole.
  paintGlow(p, r, radius, c, s, false);
}

void pictureCard(ui::Painter& p, const ui::Rect& r, const ui::ImageRef& picture, ui::Color fill, ui::Color tint,
                 ui::Color glowC, double glowS) {
  // A translucent fill would let the glow's missing middle show through, hence the test for full
  // alpha.
  paintGlow(p, r, 4, glowC, glowS, fill.Alpha() == 255);
  const ui::Rect in = r.Inset(1);
  if (picture && picture.Opaque) {
    // The hole lies 3 inside r, deeper than the 1.5 where the glow stops under an opaque fill, so
    // this band still hides the glow's inner edge.
    p.FillRoundRing(r, 4, in.Inset(kCardFillHidden), 3 - kCardFillHidden, fill);
  } else {
    p.FillRound(r, 4, fill);
  }
  // Leaving before ClipRound means there is no clip to end on this path.
  if (!picture) return;
  // The tint is a plain rect and gets its rounded corners from this clip, so it must be painted
  // before ResetClip.
  p.ClipRound(in, 3);
  p.DrawImage(picture, in);
  if (tint.Alpha() > 0) p.FillRect(in, tint);
  p.ResetClip();
}

void hairline(ui::Painter& p, double x0, double x1, double y, ui::Color c) {
  // One gradient runs between two colours, so fading in and out takes two that meet at m. From 100
  // to 200 they cover 100 to 150 and 150 to 200.
  double m = (x0 + x1) / 2;
  p.FillRoundGradient({x0, y - 0.5, m - x0, 1}, 0, c.A(0), c, false);
  p.FillRoundGradient({m, y - 0.5, x1 - m, 1}, 0, c, c.A(0), false);
}

void vline(ui::Painter& p, double x, double y0, double y1, ui::Color c) {
  double m = (y0 + y1) / 2;
  // The last argument turns the gradient to run down the line instead of across it.
  p.FillRoundGradient({x - 0.5, y0, 1, m - y0}, 0, c.A(0), c, true);
  p.FillRoundGradient({x - 0.5, m, 1, y1 - m}, 0, c, c.A(0), true);
}

void cornerBrackets(ui::Painter& p, const ui::Rect& r, double len, ui::Color c, double width) {
  const double x0 = r.X + 2.5, y0 = r.Y + 2.5, x1 = r.Right() - 2.5, y1 = r.Bottom() - 2.5;
  // Each mark runs from one arm's end through the corner to the other's, making the corner a joint
  // within one stroke.
  const double marks[4][6] = {
      {x0, y0 + len, x0, y0, x0 + len, y0},
      {x1 - len, y0, x1, y0, x1, y0 + len},
      {x0, y1 - len, x0, y1, x0 + len, y1},
      {x1 - len, y1, x1, y1, x1, y1 - len},
  };
  for (const auto& mark : marks) p.Polyline(mark, c, width);
}

std::vector<double> arcPts(double cx, double cy, double radius, double a0, double a1, int n) {
  std::vector<double> out;
  // Without this, an n below -1 would hand reserve a negative count that wraps to a huge size.
  if (n < 0) return out;
  out.reserve(2 * (n + 1));
  for (int i = 0; i <= n; ++i) {
    // For n == 0 the division would be 0 / 0, so the start angle is used and one point comes back.
    double a = n == 0 ? a0 : a0 + i * (a1 - a0) / n;
    out.push_back(cx + radius * std::cos(a));
    out.push_back(cy + radius * std::sin(a));
  }
  return out;
}

void drawGear(ui::Painter& p, double cx, double cy, double radius, ui::Color c) {
  std::vector<double> outline;
  outline.reserve(64);
  for (int i = 0; i < 32; ++i) {
    // In each group of four points, 1 and 2 lie on the tooth's tip and 0 and 3 at its root, so 32
    // points make eight teeth.
    double a = 2 * kPi * i / 32, r = (i % 4 == 1 || i % 4 == 2) ? 1.34 * radius : radius;
    outline.push_back(cx + r * std::cos(a));
    outline.push_back(cy + r * std::sin(a));
  }
  // A named vector, so the points outlive the FillPolygon call that reads them through holes.
  const std::vector<double> hole = arcPts(cx, cy, 0.45 * radius, 0, 2 * kPi, 24);
  const ui::Points holes[] = {hole};
  p.FillPolygon(c, outline, holes);
}

void compassStar(ui::Painter& p, double cx, double cy, double radius, ui::Color c1, ui::Color c2) {
  // The smaller diagonal star goes first, leaving its tips to show between the arms of the upright
  // one. The disc's 0.16 stays within the upright star's 0.26 notches, so c1 surrounds it.
  p.FillPolygon(c2, star(cx, cy, 0.62 * radius, 0.2 * radius, -kPi / 4), {});
  p.FillPolygon(c1, star(cx, cy, radius, 0.26 * radius, -kPi / 2), {});
  p.FillCircle(cx, cy, 0.16 * radius, c2);
}

void chevron(ui::Painter& p, double cx, double cy, ui::Color c) {
  const double pts[] = {cx - 4.5, cy - 8.5, cx + 4.5, cy, cx - 4.5, cy + 8.5};
  p.Polyline(pts, c, 2.4);
}

// --- Glyphs.

void glyphHouse(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2) {
  // Roof and walls are one outline that steps in from 12 to 9 at the eaves. The door ends at 2.5 +
  // 7.5 = 10, flush with the floor.
  polygon(p, cx, cy, c1, {0, -11, 12, -0.5, 9, -0.5, 9, 10, -9, 10, -9, -0.5, -12, -0.5});
  p.FillRound(box(cx, cy, -2.8, 2.5, 5.6, 7.5), 1, c2);
}

void glyphScroll(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2) {
  p.FillRound(box(cx, cy, -8, -10, 17, 20), 2, c1);
  // The rolls sit on opposite corners, upper left and lower right. Both pairs need double literals
  // so that the list has a single element type.
  for (auto [x, y] : {std::pair{-8.0, -8.0}, std::pair{9.0, 8.0}}) {
    p.FillCircle(cx + x, cy + y, 3.2, c1);
    p.FillCircle(cx + x, cy + y, 1.3, c2);
  }
  const double rows[4][2] = {{-4.5, 11}, {-0.5, 9}, {3.5, 11}, {7.5, 7}};
  for (const auto& [y, len] : rows) line(p, cx, cy, -4.5, y, -4.5 + len, y, c2, 1.5);
}

void glyphUpdate(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color) {
  // With y down, growing angles run clockwise: from 27 degrees above the right, round the bottom
  // and left, to just left of the top. That leaves a gap of 72 degrees.
  const std::vector<double> arc = arcPts(cx, cy, 10, -0.15 * kPi, 1.45 * kPi, 28);
  p.Polyline(arc, c1, 2.4);
  const double ex = arc[arc.size() - 2], ey = arc.back();
  // The arrowhead is placed from the arc's last point. Changing the end angle moves it along but
  // does not turn it.
  polygon(p, ex, ey, c1, {-5, -2, 3.5, -5.5, 1, 4});
  line(p, cx, cy, 0, -5.5, 0, 3, c1, 2.4);
  polygon(p, cx, cy, c1, {-4.5, 1.5, 4.5, 1.5, 0, 6.5});
}

void glyphFolder(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2) {
  polygon(p, cx, cy, c1, {-12, -9, -4, -9, -1.5, -6, 11, -6, 11, 10, -12, 10});
  polygon(p, cx, cy, c2, {-9, -2, 12.5, -2, 11, -0.5, -10, -0.5});
}

// Teeth reach 1.34 x 8.6, about 11.5, which keeps the gear within the usual 24 units.
void glyphGear(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color) { drawGear(p, cx, cy, 8.6, c1); }

void glyphChest(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2) {
  p.FillRound(box(cx, cy, -12, -9, 24, 8), 4, c1);
  p.FillRound(box(cx, cy, -12, -0.5, 24, 11), 1.5, c1);
  // The lid ends at -1 and the body starts at -0.5; this band, from -1.6 to 0, covers the slit
  // between them.
  p.FillRect(box(cx, cy, -12, -1.6, 24, 1.6), c2);
  p.FillRound(box(cx, cy, -3, -4, 6, 7), 1.2, c2);
  p.FillRound(box(cx, cy, -1.6, -2.5, 3.2, 4), 0.8, c1);
}

void glyphBook(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2) {
  polygon(p, cx, cy, c1, {-12, -9, -3, -10, 0, -7.5, 0, 11, -3, 9, -12, 9});
  // The right page mirrors the left except at the inner edge, which is at 1 rather than 0 and so
  // leaves a one-unit spine.
  polygon(p, cx, cy, c1, {12, -9, 3, -10, 1, -7.5, 1, 11, 3, 9, 12, 9});
  for (double y : {-4.0, 0.5, 5.0}) {
    line(p, cx, cy, -9, y, -3.5, y, c2, 1.2);
    line(p, cx, cy, 4.5, y, 10, y, c2, 1.2);
  }
}

void glyphChat(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2) {
  p.FillRound(box(cx, cy, -9, -7, 18, 12.5), 5, c1);
  // The tail starts inside the bubble, whose bottom is at 5.5, so no seam shows.
  polygon(p, cx, cy, c1, {-5, 4, -6.5, 9, 0, 4.5});
  for (double x : {-4.2, 0.0, 4.2}) p.FillCircle(cx + x, cy - 0.8, 1.4, c2);
}

void glyphPlane(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2) {
  polygon(p, cx, cy, c1, {-9.5, -0.5, 9, -8, 4.5, 9, -0.5, 3});
  line(p, cx, cy, -0.5, 3, 9, -8, c2, 1.2);
  polygon(p, cx, cy, c1, {-0.5, 3, 1.5, 4.5, -1.5, 8});
}

void glyphGlobe(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color) {
  p.FillRing(cx, cy, 9.5, 7.9, c1);
  line(p, cx, cy, 0, -9, 0, 9, c1, 1.4);
  line(p, cx, cy, -9, 0, 9, 0, c1, 1.4);
  // The ellipse's ends at 8.8 and those of the parallels, about 9.2 from the centre, fall within
  // the ring's 7.9 to 9.5.
  p.Polyline(ellipse(cx, cy, 4.3, 8.8, 24), c1, 1.3);
  line(p, cx, cy, -8, -4.5, 8, -4.5, c1, 1.1);
  line(p, cx, cy, -8, 4.5, 8, 4.5, c1, 1.1);
}

void glyphBeacon(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2) {
  polygon(p, cx, cy, c1, {-4, -4, 4, -4, 6, 10, -6, 10});
  p.FillRound(box(cx, cy, -5, -10, 10, 5.5), 1.5, c1);
  polygon(p, cx, cy, c1, {-5.5, -10, 5.5, -10, 0, -13.5});
  p.FillRect(box(cx, cy, -3, -9, 6, 3), c2);
  p.FillRect(box(cx, cy, -4.5, 1, 9, 1.8), c2);
  p.FillRect(box(cx, cy, -5.2, 5.5, 10.4, 1.8), c2);
  // The beams start at 6, clear of the lantern's 5 and the roof's 5.5, so their translucent colour
  // does not overlap solid parts.
  const ui::Color beam = c1.A(0.55);
  polygon(p, cx, cy, beam, {6, -9, 13, -12, 13, -4});
  polygon(p, cx, cy, beam, {-6, -9, -13, -12, -13, -4});
}

void glyphKraken(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2) {
  std::vector<double> head = arcPts(cx, cy - 2, 8, kPi, 2 * kPi, 16);
  // The arc ends on the right, so the lower right corner must come before the left one or the
  // outline would cross itself.
  head.insert(head.end(), {cx + 8, cy + 2, cx - 8, cy + 2});
  p.FillPolygon(c1, head, {});
  // Five arms, 3.6 apart from -7.2 to 7.2, start at y = 1 inside the head, which ends at 2.
  for (int i = -2; i <= 2; ++i) {
    double x = 3.6 * i;
    p.Polyline(at(cx, cy, {x, 1, x + 1.5, 5, x - 1, 8, x + 1, 11}), c1, 1.8);
  }
  p.FillCircle(cx - 3, cy - 3, 1.6, c2);
  p.FillCircle(cx + 3, cy - 3, 1.6, c2);
}

void glyphAnchor(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color) {
  p.FillRing(cx, cy - 8.5, 3.2, 1.6, c1);
  line(p, cx, cy, 0, -5.5, 0, 10, c1, 2.4);
  line(p, cx, cy, -6, -2.5, 6, -2.5, c1, 2.2);
  // From 27 to 153 degrees the arc passes through the bottom, at 1.5 + 9.5 = 11, where its stroke
  // overlaps the shank's end at 10.
  p.Polyline(arcPts(cx, cy + 1.5, 9.5, 0.15 * kPi, 0.85 * kPi, 16), c1, 2.4);
  polygon(p, cx, cy, c1, {9.8, 0.5, 11.5, 6, 6.5, 4.5});
  polygon(p, cx, cy, c1, {-9.8, 0.5, -11.5, 6, -6.5, 4.5});
}

void glyphUser(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color) {
  p.FillCircle(cx, cy - 5, 5, c1);
  // The outline goes from the bottom left corner over the arc to the bottom right one. The arc's
  // top at -1 overlaps the head, which reaches down to 0.
  std::vector<double> body{cx - 10, cy + 10};
  const std::vector<double> arc = arcPts(cx, cy + 9, 10, kPi, 2 * kPi, 16);
  body.insert(body.end(), arc.begin(), arc.end());
  body.insert(body.end(), {cx + 10, cy + 10});
  p.FillPolygon(c1, body, {});
}

void glyphCalendar(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2) {
  p.FillRound(box(cx, cy, -11, -8, 22, 19), 3, c1);
  p.FillRect(box(cx, cy, -11, -3, 22, 1.6), c2);
  p.FillRound(box(cx, cy, -6.5, -11.5, 3, 6), 1.2, c1);
  p.FillRound(box(cx, cy, 3.5, -11.5, 3, 6), 1.2, c1);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) p.FillRect(box(cx, cy, -7 + 5.5 * j, 1 + 4.5 * i, 3, 2.6), c2);
  }
}

void glyphSwords(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color) {
  // s mirrors x, so the second pass draws the same sword leaning the other way.
  for (double s : {1.0, -1.0}) {
    line(p, cx, cy, -9 * s, 9, 8 * s, -8, c1, 2.6);     // blade
    line(p, cx, cy, 8 * s, -8, 10 * s, -10, c1, 1.4);   // tip
    line(p, cx, cy, -8 * s, 3.5, -3.5 * s, 8, c1, 2);   // guard
    line(p, cx, cy, -10 * s, 10, -8 * s, 8, c1, 3);     // grip
  }
}

void drawUserIcon(ui::Painter& p, double cx, double cy, ui::Color c) {
  p.FillRing(cx, cy - 3.5, 4.2, 2.6, c);
  // Both arcs share a centre, giving a band 7.5 - 5.9 = 1.6 thick, the same as the head's ring.
  const std::vector<double> shoulders = arcPts(cx, cy + 9, 7.5, kPi, 2 * kPi, 16);
  const std::vector<double> inner = arcPts(cx, cy + 9, 5.9, kPi, 2 * kPi, 16);
  const ui::Points holes[] = {inner};
  p.FillPolygon(c, shoulders, holes);
}

void drawLockIcon(ui::Painter& p, double cx, double cy, ui::Color c) {
  p.FillRound(box(cx, cy, -6, -1.5, 12, 9), 2, c);
  std::vector<double> shackle{cx - 3.8, cy - 1.5};
  const std::vector<double> arc = arcPts(cx, cy - 4.5, 3.8, kPi, 2 * kPi, 12);
  shackle.insert(shackle.end(), arc.begin(), arc.end());
  shackle.insert(shackle.end(), {cx + 3.8, cy - 1.5});
  p.Polyline(shackle, c, 1.5);
  // The keyhole is painted, not cut, so it passes for a hole only on a ground of colField.
  p.FillCircle(cx, cy + 2.5, 1.3, colField);
}

void drawLinkIcon(ui::Painter& p, double cx, double cy, ui::Color c) {
  p.FillRing(cx, cy, 7.5, 6.2, c);
  line(p, cx, cy, -7, 0, 7, 0, c, 1.2);
  p.Polyline(ellipse(cx, cy, 3.2, 7, 20), c, 1.1);
}

void drawEye(ui::Painter& p, double cx, double cy, ui::Color c, bool struck) {
  // The upper lid belongs to a circle centred below the eye, the lower one to a circle centred
  // above. They peak at 5 above and below and end near x = 8.5 either side, about 2 units apart.
  p.Polyline(arcPts(cx, cy + 6, 11, 1.22 * kPi, 1.78 * kPi, 12), c, 1.5);
  p.Polyline(arcPts(cx, cy - 6, 11, 0.22 * kPi, 0.78 * kPi, 12), c, 1.5);
  p.FillCircle(cx, cy, 2.8, c);
  if (struck) {
    // The wide stroke must come first: the narrow one over it leaves a gap of 0.95 on either side.
    line(p, cx, cy, -7.5, 6, 7.5, -6, colField, 3.4);
    line(p, cx, cy, -7.5, 6, 7.5, -6, c, 1.5);
  }
}

namespace {
// The disc and ring under a file check's mark.
void markDisc(ui::Painter& p, double cx, double cy, ui::Color c) {
  p.FillCircle(cx, cy, 9, c.A(0.18));
  p.FillRing(cx, cy, 9, 7.8, c);
}
}  // namespace

void checkMark(ui::Painter& p, double cx, double cy, ui::Color c) {
  markDisc(p, cx, cy, c);
  p.Polyline(at(cx, cy, {-4, 0, -1, 3.2, 4.5, -3.2}), c, 1.8);
}

void crossMark(ui::Painter& p, double cx, double cy, ui::Color c) {
  markDisc(p, cx, cy, c);
  line(p, cx, cy, -3.5, -3.5, 3.5, 3.5, c, 1.8);
  line(p, cx, cy, -3.5, 3.5, 3.5, -3.5, c, 1.8);
}

}  // namespace app
