// Design-unit and pixel rectangles, and the small layout functions the views share.
//
// The window is laid out once in a design space of 1280 x 720 units (one unit is one pixel
// at 96 DPI). Layout and hit-testing stay in design units; one scale factor turns units into
// pixels where pixels are needed (buffers, dirty regions, native edit boxes):
//
//   ui::PxRect px = layout.Body.ToPx(scale);        // edges rounded, halves away from zero
//   auto [w, h] = ui::WindowSize(ui::FitScale(dpi, workW, workH));
//
// Everything here is a pure function of its arguments and may run on any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace ui {

// x rounded to the nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3).
int Nearest(double x);

// A rectangle in device pixels.
struct PxRect {
  int32_t X = 0, Y = 0, W = 0, H = 0;

  // The overlap of the two rectangles, or the all-zero rectangle when they do not overlap.
  PxRect Intersect(const PxRect& other) const;
  // (X - n, Y - n, W + 2n, H + 2n).
  PxRect Outset(int n) const;

  friend bool operator==(const PxRect&, const PxRect&) = default;
};

// A pixel size.
struct PxSize {
  int W = 0, H = 0;
  friend bool operator==(const PxSize&, const PxSize&) = default;
};

// A size in design units (what text measures to).
struct SizeF {
  double W = 0, H = 0;
  friend bool operator==(const SizeF&, const SizeF&) = default;
};

// A rectangle in design units: top-left corner and size. W <= 0 or H <= 0 counts as empty
// where an operation says so. Also used for rectangles in source pixels of a picture.
struct Rect {
  double X = 0, Y = 0, W = 0, H = 0;

  bool Empty() const { return W <= 0 || H <= 0; }
  double Right() const { return X + W; }
  double Bottom() const { return Y + H; }
  double CX() const { return X + W / 2; }
  double CY() const { return Y + H / 2; }

  // The four edges times the scale, each rounded by Nearest: adjacent rectangles share
  // pixel edges without gaps or overlaps.
  PxRect ToPx(double scale) const;
  // The smallest rectangle covering both; an empty side yields the other unchanged.
  Rect Union(const Rect& other) const;
  // Overlap with a positive area (touching edges do not count).
  bool Intersects(const Rect& other) const;
  // X <= x < X+W and Y <= y < Y+H.
  bool Contains(double x, double y) const;
  // (X+d, Y+d, W-2d, H-2d); a negative d grows the rectangle.
  Rect Inset(double d) const;
  Rect InsetXY(double dx, double dy) const;
  Rect Offset(double dx, double dy) const;

  friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr Rect R(double x, double y, double w, double h) { return Rect{x, y, w, h}; }

// The design space.
inline constexpr double kDesignW = 1280;
inline constexpr double kDesignH = 720;
// The whole window in design units.
inline constexpr Rect kDesignRect{0, 0, kDesignW, kDesignH};

// The window scale for a monitor's DPI and work area in pixels: dpi / 96 (1 for dpi <= 0),
// capped so that the window fits in 96 % of a known work area, never below 0.5.
double FitScale(int dpi, int workW, int workH);
// The window's client size in pixels at a scale.
PxSize WindowSize(double scale);

// News list geometry: cards 100 units high, 12 apart.
inline constexpr double kNewsCardH = 100;
inline constexpr double kNewsCardGap = 12;
// The largest scroll offset of a list holding n cards (0 when they fit or n <= 0).
double NewsMaxScroll(const Rect& list, int n);
// The n cards of the list, scrolled up by scroll.
std::vector<Rect> NewsCards(const Rect& list, int n, double scroll);
// v limited to 0..max.
double ClampScroll(double v, double max);

// n equal segments side by side across r; none for n <= 0.
std::vector<Rect> Segments(const Rect& r, int n);

// Where a native edit control of line height lineH goes inside a drawn field: the field in
// pixels less the scaled paddings left and right, lineH (at most the field less 2) high,
// vertically centred.
PxRect EditBox(const Rect& field, double scale, double padL, double padR, int lineH);

// A picture of w x h fitted whole into box, vertically centred, at the box's left edge or
// centred; the box itself when w or h is not positive.
Rect ContainRect(double w, double h, const Rect& box, bool left);

}  // namespace ui
