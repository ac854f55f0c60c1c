/*
 * Turns painter calls into a list of records that tests can query. Each painting override goes
 * through add, which appends a record with the kind of call, a rectangle and the clip in force;
 * the override then fills in the fields its kind uses and leaves the others at their defaults. The
 * clip itself is kept only as a bounding rectangle, narrowed by each clip call until ResetClip
 * drops it. Of, Inside and TextCall hand out pointers into the list, so query after painting: a
 * further call or Clear can leave them dangling.
 */
#include "testing/views/recording_painter.h"

#include <algorithm>

namespace testing_support {

// Reads x, y pairs, so {10, 20, 4, 50} gives {4, 20, 6, 30}. A last x without its y is ignored.
ui::Rect PointsBounds(ui::Points points) {
  if (points.size() < 2) return {};
  double x0 = points[0], y0 = points[1], x1 = x0, y1 = y0;
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    x0 = std::min(x0, points[i]);
    x1 = std::max(x1, points[i]);
    y0 = std::min(y0, points[i + 1]);
    y1 = std::max(y1, points[i + 1]);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

ui::SizeF RecordingPainter::MeasureText(std::string_view text, const ui::Font& font) {
  size_t codePoints = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, which leaves one count per
  // code point: "é" is two bytes but counts once. Five code points at size 20 measure 50 x 25.
  for (unsigned char b : text) codePoints += (b & 0xC0) != 0x80;
  // Empty text has no height either, not one line's.
  if (codePoints == 0) return {};
  return {0.5 * font.Size * double(codePoints), 1.25 * font.Size};
}

std::vector<const RecordingPainter::Call*> RecordingPainter::Of(Op op) const {
  std::vector<const Call*> out;
  for (const Call& c : calls_) {
    if (c.op == op) out.push_back(&c);
  }
  return out;
}

std::vector<std::string> RecordingPainter::Texts() const {
  std::vector<std::string> out;
  for (const Call& c : calls_) {
    // Copies the strings, so unlike the pointers from Of they outlive further painting and Clear.
    if (c.op == Op::Text || c.op == Op::TextGradient || c.op == Op::TextOutlined) out.push_back(c.text);
  }
  return out;
}

const RecordingPainter::Call* RecordingPainter::TextCall(std::string_view text) const {
  for (const Call& c : calls_) {
    if ((c.op == Op::Text || c.op == Op::TextGradient || c.op == Op::TextOutlined) && c.text == text) return &c;
  }
  return nullptr;
}

std::vector<const RecordingPainter::Call*> RecordingPainter::Inside(const ui::Rect& r) const {
  std::vector<const Call*> out;
  for (const Call& c : calls_) {
    switch (c.op) {
      case Op::Measure:
      case Op::ClipPolygon:
      case Op::ClipRect:
      case Op::ClipRound:
      case Op::ResetClip:
        // Goes on with the next call of the loop. Measure and ResetClip carry an all-zero
        // rectangle, which would otherwise count as inside any r that contains the origin.
        continue;
      default:
        break;
    }
    // Shared edges count as inside: in {0, 0, 100, 50} the rectangle {90, 40, 10, 10} is kept,
    // while {95, 40, 10, 10} reaches 105 and is dropped. Neither the clip nor a pen's width is
    // considered.
    if (c.r.X >= r.X && c.r.Y >= r.Y && c.r.Right() <= r.Right() && c.r.Bottom() <= r.Bottom()) out.push_back(&c);
  }
  return out;
}

// The reference points into calls_ and holds only until the next add, so a caller must finish its
// record before it records another.
RecordingPainter::Call& RecordingPainter::add(Op op, const ui::Rect& r) {
  Call& c = calls_.emplace_back();
  c.op = op;
  c.r = r;
  c.clip = clip_;
  return c;
}

// Clips only ever narrow: {0, 0, 100, 100} followed by {50, 50, 100, 100} leaves {50, 50, 50, 50}.
void RecordingPainter::clipTo(const ui::Rect& bounds) {
  if (!clip_) {
    clip_ = bounds;
    return;
  }
  const double x0 = std::max(clip_->X, bounds.X), y0 = std::max(clip_->Y, bounds.Y);
  const double x1 = std::min(clip_->Right(), bounds.Right()), y1 = std::min(clip_->Bottom(), bounds.Bottom());
  // Clips that do not overlap would give a negative size; the floor at 0 makes it an empty clip,
  // which stays distinct from no clip at all.
  clip_ = ui::Rect{x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

void RecordingPainter::ClipPolygon(ui::Points points) {
  // Recorded before clipTo, as in the other clip calls, so the record's clip is the one in force
  // before this call.
  Call& c = add(Op::ClipPolygon, PointsBounds(points));
  c.points.assign(points.begin(), points.end());
  // Fewer than three points clip everything away.
  clipTo(points.size() < 6 ? ui::Rect{} : PointsBounds(points));
}

void RecordingPainter::ClipRect(const ui::Rect& r) {
  add(Op::ClipRect, r);
  clipTo(r);
}

void RecordingPainter::ClipRound(const ui::Rect& r, double radius) {
  // The radius lives only in the record; clip_ takes the full rectangle, corners included.
  add(Op::ClipRound, r).radius = radius;
  clipTo(r);
}

void RecordingPainter::DrawImage(const ui::ImageRef& picture, const ui::Rect& r) { add(Op::DrawImage, r).image = picture; }
void RecordingPainter::CopyImage(const ui::ImageRef& picture, const ui::Rect& r) { add(Op::CopyImage, r).image = picture; }
void RecordingPainter::CopyImageAround(const ui::ImageRef& picture, const ui::Rect& r,
                                       std::span<const ui::Rect> holes) {
  Call& call = add(Op::CopyImage, r);
  call.image = picture;
  call.covered.assign(holes.begin(), holes.end());
}

void RecordingPainter::FillCircle(double cx, double cy, double radius, ui::Color c) {
  // The square around the circle: centre (50, 40) with radius 10 gives {40, 30, 20, 20}.
  Call& call = add(Op::FillCircle, {cx - radius, cy - radius, 2 * radius, 2 * radius});
  call.radius = radius;
  call.colors = {c};
}

void RecordingPainter::FillPolygon(ui::Color c, ui::Points points, std::span<const ui::Points> holes) {
  Call& call = add(Op::FillPolygon, PointsBounds(points));
  call.colors = {c};
  call.points.assign(points.begin(), points.end());
  // The points of each hole are copied, so the record does not depend on the caller's storage.
  // Holes do not change the bounds.
  for (ui::Points h : holes) call.holes.emplace_back(h.begin(), h.end());
}

void RecordingPainter::FillPolygonStops(ui::Points points, const ui::Rect& box, std::span<const ui::Color> colors,
                                        std::span<const double> stops) {
  // The rectangle is the box argument, not the bounds of the points, so Inside judges this call by
  // the box.
  Call& call = add(Op::FillPolygonStops, box);
  call.points.assign(points.begin(), points.end());
  call.colors.assign(colors.begin(), colors.end());
  call.stops.assign(stops.begin(), stops.end());
}

void RecordingPainter::FillRect(const ui::Rect& r, ui::Color c) { add(Op::FillRect, r).colors = {c}; }

void RecordingPainter::FillRing(double cx, double cy, double r1, double r2, ui::Color c) {
  // The radii may come in either order: the bounds use the larger, while radius and inner keep the
  // order of the arguments. With r1 = 8 and r2 = 12 the square is 24 wide.
  const double outer = std::max(r1, r2);
  Call& call = add(Op::FillRing, {cx - outer, cy - outer, 2 * outer, 2 * outer});
  call.radius = r1;
  call.inner = r2;
  call.colors = {c};
}

void RecordingPainter::FillRound(const ui::Rect& r, double radius, ui::Color c) {
  Call& call = add(Op::FillRound, r);
  call.radius = radius;
  call.colors = {c};
}

void RecordingPainter::FillRoundGradient(const ui::Rect& r, double radius, ui::Color c1, ui::Color c2,
                                         bool vertical) {
  Call& call = add(Op::FillRoundGradient, r);
  call.radius = radius;
  call.colors = {c1, c2};
  call.vertical = vertical;
}

void RecordingPainter::FillRoundRing(const ui::Rect& outer, double outerRadius, const ui::Rect& inner,
                                     double innerRadius, ui::Color c) {
  Call& call = add(Op::FillRoundRing, outer);
  call.radius = outerRadius;
  call.hole = inner;
  call.inner = innerRadius;
  call.colors = {c};
}

void RecordingPainter::FillRoundStops(const ui::Rect& r, double radius, std::span<const ui::Color> colors,
                                      std::span<const double> stops, bool vertical) {
  Call& call = add(Op::FillRoundStops, r);
  call.radius = radius;
  call.colors.assign(colors.begin(), colors.end());
  call.stops.assign(stops.begin(), stops.end());
  call.vertical = vertical;
}

void RecordingPainter::Line(double x1, double y1, double x2, double y2, ui::Color c, double width) {
  const double pts[] = {x1, y1, x2, y2};
  // Bounds of the two ends without the pen's width, so a horizontal line has height 0.
  Call& call = add(Op::Line, PointsBounds(pts));
  call.points.assign(std::begin(pts), std::end(pts));
  call.colors = {c};
  call.width = width;
}

ui::SizeF RecordingPainter::Measure(std::string_view text, const ui::Font& font) {
  // Recorded too, so a test can see what a view measured; the rectangle is empty because a
  // measurement has no place.
  Call& call = add(Op::Measure, {});
  call.text = text;
  call.font = font;
  return MeasureText(text, font);
}

void RecordingPainter::Polyline(ui::Points points, ui::Color c, double width) {
  Call& call = add(Op::Polyline, PointsBounds(points));
  call.points.assign(points.begin(), points.end());
  call.colors = {c};
  call.width = width;
}

void RecordingPainter::ResetClip() {
  // The record still carries the clip that ends here, since clip_ is cleared after it. There is no
  // stack: every earlier clip goes at once.
  add(Op::ResetClip, {});
  clip_.reset();
}

void RecordingPainter::Shine(const ui::Rect& r, double radius, double t, double bandW) {
  Call& call = add(Op::Shine, r);
  call.radius = radius;
  // The two arguments without a field of their own borrow inner and width.
  call.inner = t;
  call.width = bandW;
}

void RecordingPainter::StrokePolygon(ui::Points points, ui::Color c, double width) {
  Call& call = add(Op::StrokePolygon, PointsBounds(points));
  call.points.assign(points.begin(), points.end());
  call.colors = {c};
  call.width = width;
}

void RecordingPainter::StrokeRound(const ui::Rect& r, double radius, ui::Color c, double width) {
  Call& call = add(Op::StrokeRound, r);
  call.radius = radius;
  call.colors = {c};
  call.width = width;
}

void RecordingPainter::Text(std::string_view text, const ui::Rect& r, const ui::Font& font, ui::Color c,
                            const ui::TextOpts& opts) {
  Call& call = add(Op::Text, r);
  call.text = text;
  call.font = font;
  call.colors = {c};
  call.opts = opts;
}

void RecordingPainter::TextGradient(std::string_view text, const ui::Rect& r, const ui::Font& font, ui::Color top,
                                    ui::Color bottom, const ui::TextOpts& opts) {
  Call& call = add(Op::TextGradient, r);
  call.text = text;
  call.font = font;
  call.colors = {top, bottom};
  call.opts = opts;
}

void RecordingPainter::TextOutlined(std::string_view text, const ui::Rect& r, const ui::Font& font,
                                    ui::Color fill, ui::Color outline, double width, const ui::TextOpts& opts) {
  Call& call = add(Op::TextOutlined, r);
  call.text = text;
  call.font = font;
  // The fill comes first, so color() returns it; the outline is colors[1].
  call.colors = {fill, outline};
  call.width = width;
  call.opts = opts;
}

}  // namespace testing_support
