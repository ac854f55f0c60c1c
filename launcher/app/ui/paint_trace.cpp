/*
 * Turns drawing calls into one growing string of bytes, so that two passes can be checked with a
 * plain string comparison. Each drawing method first writes a one-character tag of its own, then
 * its arguments in a fixed order through the small writers at the top. Fixed-width values go in as
 * they lie in memory, and parts of varying length follow their count. The bytes mean something
 * only within one process, since pictures go in as raw handle values. Measure alone answers the
 * caller and writes nothing.
 */
#include "launcher/app/ui/paint_trace.h"

namespace ui {

void PaintTrace::rect(const Rect& r) {
  num(r.X);
  num(r.Y);
  num(r.W);
  num(r.H);
}

void PaintTrace::points(Points p) {
  // The count goes before the data: without it, the last pair of an outline could pass for the
  // first pair of a hole. An odd trailing value is recorded too, so lists differing only in it
  // compare as different.
  raw(p.size());
  bytes_.append(reinterpret_cast<const char*>(p.data()), p.size_bytes());
}

void PaintTrace::text(std::string_view s) {
  raw(s.size());
  bytes_.append(s);
}

void PaintTrace::font(const Font& f) {
  num(f.Size);
  raw(static_cast<int>(f.Weight));
}

void PaintTrace::opts(const TextOpts& o) {
  raw(static_cast<int>(o.H));
  raw(static_cast<int>(o.V));
  // Three flags share one byte, a bit for each: Wrap with Path gives 1 | 4 = 5. A new option needs
  // its own bit, or passes differing only in it would compare equal.
  bytes_.push_back(static_cast<char>(int(o.Wrap) | (int(o.NoTrim) << 1) | (int(o.Path) << 2)));
}

void PaintTrace::image(const ImageRef& picture) {
  raw(picture.W);
  raw(picture.H);
  raw(picture.Handle);
  bytes_.push_back(static_cast<char>(picture.Opaque));
}

void PaintTrace::ClipPolygon(Points p) {
  op('P');
  points(p);
}

void PaintTrace::ClipRect(const Rect& r) {
  op('C');
  rect(r);
}

void PaintTrace::ClipRound(const Rect& r, double radius) {
  op('c');
  rect(r);
  num(radius);
}

void PaintTrace::DrawImage(const ImageRef& picture, const Rect& r) {
  op('I');
  image(picture);
  rect(r);
}

void PaintTrace::CopyImage(const ImageRef& picture, const Rect& r) {
  op('i');
  image(picture);
  rect(r);
}

void PaintTrace::CopyImageAround(const ImageRef& picture, const Rect& r, std::span<const Rect> holes) {
  // Painter's default passes this call on to CopyImage and drops the holes, so passes with
  // different holes would leave equal traces; hence a separate tag and the list.
  op('h');
  image(picture);
  rect(r);
  raw(holes.size());
  for (const Rect& hole : holes) rect(hole);
}

void PaintTrace::FillCircle(double cx, double cy, double radius, Color c) {
  op('o');
  num(cx);
  num(cy);
  num(radius);
  col(c);
}

void PaintTrace::FillPolygon(Color c, Points p, std::span<const Points> holes) {
  op('y');
  col(c);
  points(p);
  raw(holes.size());
  for (Points h : holes) points(h);
}

void PaintTrace::FillPolygonStops(Points p, const Rect& box, std::span<const Color> colors,
                                  std::span<const double> stops) {
  op('Y');
  points(p);
  rect(box);
  raw(colors.size());
  for (Color c : colors) col(c);
  // Stops are a span of doubles, the same type as Points, so points writes them with their own
  // count.
  points(stops);
}

void PaintTrace::FillRect(const Rect& r, Color c) {
  op('r');
  rect(r);
  col(c);
}

void PaintTrace::FillRing(double cx, double cy, double r1, double r2, Color c) {
  op('O');
  num(cx);
  num(cy);
  num(r1);
  num(r2);
  col(c);
}

void PaintTrace::FillRound(const Rect& r, double radius, Color c) {
  op('R');
  rect(r);
  num(radius);
  col(c);
}

void PaintTrace::FillRoundGradient(const Rect& r, double radius, Color c1, Color c2, bool vertical) {
  op('g');
  rect(r);
  num(radius);
  col(c1);
  col(c2);
  bytes_.push_back(static_cast<char>(vertical));
}

void PaintTrace::FillRoundRing(const Rect& outer, double outerRadius, const Rect& inner, double innerRadius, Color c) {
  op('B');
  rect(outer);
  num(outerRadius);
  rect(inner);
  num(innerRadius);
  col(c);
}

void PaintTrace::FillRoundStops(const Rect& r, double radius, std::span<const Color> colors,
                                std::span<const double> stops, bool vertical) {
  op('G');
  rect(r);
  num(radius);
  raw(colors.size());
  for (Color c : colors) col(c);
  points(stops);
  bytes_.push_back(static_cast<char>(vertical));
}

void PaintTrace::Line(double x1, double y1, double x2, double y2, Color c, double width) {
  op('l');
  num(x1);
  num(y1);
  num(x2);
  num(y2);
  col(c);
  num(width);
}

// Calling an empty std::function throws, so a trace built with nullptr answers a zero size
// instead.
SizeF PaintTrace::Measure(std::string_view s, const Font& f) { return measure_ ? measure_(s, f) : SizeF{}; }

void PaintTrace::Polyline(Points p, Color c, double width) {
  op('L');
  points(p);
  col(c);
  num(width);
}

void PaintTrace::ResetClip() { op('x'); }

void PaintTrace::Shine(const Rect& r, double radius, double t, double bandW) {
  op('s');
  rect(r);
  num(radius);
  num(t);
  num(bandW);
}

void PaintTrace::StrokePolygon(Points p, Color c, double width) {
  // Polyline writes the same arguments in the same order; only the tag tells the two apart.
  op('S');
  points(p);
  col(c);
  num(width);
}

void PaintTrace::StrokeRound(const Rect& r, double radius, Color c, double width) {
  op('k');
  rect(r);
  num(radius);
  col(c);
  num(width);
}

void PaintTrace::Text(std::string_view s, const Rect& r, const Font& f, Color c, const TextOpts& o) {
  op('t');
  text(s);
  rect(r);
  font(f);
  col(c);
  opts(o);
}

void PaintTrace::TextGradient(std::string_view s, const Rect& r, const Font& f, Color top, Color bottom,
                              const TextOpts& o) {
  op('T');
  text(s);
  rect(r);
  font(f);
  col(top);
  col(bottom);
  opts(o);
}

void PaintTrace::TextOutlined(std::string_view s, const Rect& r, const Font& f, Color fill, Color outline, double width,
                              const TextOpts& o) {
  op('u');
  text(s);
  rect(r);
  font(f);
  col(fill);
  col(outline);
  num(width);
  opts(o);
}

}  // namespace ui
