/*
 * Turns design-unit rectangles into pixel ones and derives window scale, list, segment and
 * edit-box layout from them. No state is kept, so calls need no order beyond passing results
 * along: the scale from FitScale feeds WindowSize, ToPx and EditBox, which all round through
 * Nearest.
 */
#include "launcher/app/ui/geometry.h"

#include <algorithm>
#include <cmath>

namespace ui {

int Nearest(double x) { return int(std::lround(x)); }

PxRect PxRect::Intersect(const PxRect& other) const {
  int32_t left = std::max(X, other.X), top = std::max(Y, other.Y);
  int32_t right = std::min(X + W, other.X + other.W), bottom = std::min(Y + H, other.Y + other.H);
  if (right <= left || bottom <= top) return PxRect{};
  return PxRect{left, top, right - left, bottom - top};
}

PxRect PxRect::Outset(int n) const { return PxRect{X - n, Y - n, W + 2 * n, H + 2 * n}; }

PxRect Rect::ToPx(double scale) const {
  int32_t left = Nearest(X * scale), top = Nearest(Y * scale);
  // The size is the difference of the rounded edges, not the rounded size: X 10, W 30 at 1.25
  // spans 13 to 50, so W is 37, while rounding 37.5 would give 38 and overlap a neighbour.
  return PxRect{left, top, Nearest((X + W) * scale) - left, Nearest((Y + H) * scale) - top};
}

Rect Rect::Union(const Rect& other) const {
  // Without these checks an empty rectangle at the origin would drag the corner to 0,0.
  if (Empty()) return other;
  if (other.Empty()) return *this;
  double left = std::min(X, other.X), top = std::min(Y, other.Y);
  double right = std::max(Right(), other.Right()), bottom = std::max(Bottom(), other.Bottom());
  return Rect{left, top, right - left, bottom - top};
}

bool Rect::Intersects(const Rect& b) const {
  return X < b.X + b.W && b.X < X + W && Y < b.Y + b.H && b.Y < Y + H;
}

bool Rect::Contains(double x, double y) const { return X <= x && x < X + W && Y <= y && y < Y + H; }

Rect Rect::Inset(double d) const { return InsetXY(d, d); }
Rect Rect::InsetXY(double dx, double dy) const { return Rect{X + dx, Y + dy, W - 2 * dx, H - 2 * dy}; }
Rect Rect::Offset(double dx, double dy) const { return Rect{X + dx, Y + dy, W, H}; }

double FitScale(int dpi, int workW, int workH) {
  double s = dpi / 96.0;
  if (s <= 0) s = 1;
  if (workW > 0 && workH > 0) s = std::min({s, workW * 0.96 / kDesignW, workH * 0.96 / kDesignH});
  // The floor is applied last, so it wins over the cap: a work area 400 wide gives 0.3, raised to
  // 0.5.
  return std::max(s, 0.5);
}

PxSize WindowSize(double scale) { return PxSize{Nearest(kDesignW * scale), Nearest(kDesignH * scale)}; }

double NewsMaxScroll(const Rect& list, int n) {
  if (n <= 0) return 0;
  return std::max(0.0, kNewsCardH * n + kNewsCardGap * (n - 1) - list.H);
}

std::vector<Rect> NewsCards(const Rect& list, int n, double scroll) {
  std::vector<Rect> cards;
  for (int i = 0; i < n; ++i)
    cards.push_back(Rect{list.X, list.Y + (kNewsCardH + kNewsCardGap) * i - scroll, list.W, kNewsCardH});
  return cards;
}

// The outer max wins, so a negative max gives 0.
double ClampScroll(double v, double max) { return std::max(0.0, std::min(v, max)); }

std::vector<Rect> Segments(const Rect& r, int n) {
  std::vector<Rect> out;
  for (int i = 0; i < n; ++i) out.push_back(Rect{r.X + (r.W / n) * i, r.Y, r.W / n, r.H});
  return out;
}

PxRect EditBox(const Rect& field, double scale, double padL, double padR, int lineH) {
  PxRect p = field.ToPx(scale);
  int left = Nearest(padL * scale), right = Nearest(padR * scale);
  // Taking 2 off leaves a pixel above and below when the line is taller than the field.
  int h = std::min(p.H - 2, lineH);
  return PxRect{p.X + left, p.Y + (p.H - h) / 2, p.W - left - right, h};
}

Rect ContainRect(double w, double h, const Rect& box, bool left) {
  if (w <= 0 || h <= 0) return box;
  // The smaller ratio keeps both sides inside: 400 x 100 in 200 x 100 takes 0.5, giving 200 x 50.
  double k = std::min(box.W / w, box.H / h);
  double x = left ? box.X : box.X + (box.W - w * k) / 2;
  return Rect{x, box.Y + (box.H - h * k) / 2, w * k, h * k};
}

}  // namespace ui
