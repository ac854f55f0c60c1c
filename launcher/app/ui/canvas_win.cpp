#include "launcher/app/ui/canvas.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "base/bands.h"
#include "launcher/app/ui/raster.h"
#include "launcher/app/ui/trim.h"

namespace ui {
namespace {

using win32::PointF;
using win32::RectF;

// The highlight band of Shine: clear, a warm white at its middle, clear.
constexpr Gdiplus::ARGB kShineColors[] = {0x00FFFFFF, 0x66FFF4D8, 0x00FFFFFF};
constexpr float kShineStops[] = {0, 0.5f, 1};

// The layout rect text is measured in: wide and high enough never to wrap or cut.
const RectF kMeasureLayout(0, 0, 100000, 10000);

// How far anti-aliasing may reach past a shape's exact outline, in pixels.
constexpr float kSmear = 2;
// The layout a fitted text is drawn in. A text of several lines (FitText's, ended by line
// feeds) gets room of one em more on the sides its alignment leaves free, so that GDI+ breaks
// it only at its line feeds: Wine's (8.0) breaks a line that just fits its box one word
// early (the line feed after it seems to count), and the text's last line then drops out of
// the box unseen. Each line still fits the box, so it lands where it would in the box itself.
RectF DrawnLayout(const RectF& layout, std::string_view shown, float em, const TextOpts& opts) {
  if (opts.NoTrim || shown.find('\n') == std::string_view::npos) return layout;
  RectF wider = layout;
  if (opts.H != Align::Far) wider.Width += em;
  if (opts.H != Align::Near) {
    wider.X -= em;
    wider.Width += em;
  }
  return wider;
}

// Pictures drawn at another size up to this many pixels keep their resampled copy.
constexpr int64_t kMaxResampled = 512 * 512;

// The nearest multiple of the placing quantum.
float Placed(float v) {
  constexpr float kSteps = static_cast<float>(1 / Canvas::kPlacingQuantum);
  return std::round(v * kSteps) / kSteps;
}

}  // namespace

Canvas::Canvas(const Backbuffer& target, double scale, Fonts& fonts) : Canvas(target.G(), scale, fonts) {
  target_ = &target;
}

Canvas::Canvas(win32::GpGraphics* graphics, double scale, Fonts& fonts) : graphics_(graphics), scale_(scale), fonts_(fonts) {
  fonts_.setScale(scale);
}

void Canvas::SetBaseClip(int x, int y, int w, int h) {
  baseClip_ = PxRect{x, y, w, h};
  baseBox_ = clipBox_ = Box{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                            static_cast<float>(y + h)};
  clipKind_ = ClipKind::Pixels;
  win32::GdipSetClipRect(graphics_, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                         static_cast<float>(h), win32::CombineMode::Replace);
}

win32::GdipPen Canvas::Pen(Color c, double width) const {
  win32::GdipPen pen = win32::GdipCreatePen(c.ARGB, static_cast<float>(std::max(1.0, width * scale_)));
  if (pen) win32::GdipSetPenRound(pen.get());
  return pen;
}

win32::GdipPath Canvas::RoundPath(const Rect& r, double radius) const {
  win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Alternate);
  if (path) AddRound(path.get(), r, radius);
  return path;
}

float Canvas::CornerPx(const RectF& px, double radius) const {
  const float d = std::min({InPx(2 * radius), px.Width, px.Height});
  return d < 1 ? 0 : d / 2;
}

void Canvas::AddRound(win32::GpPath* path, const Rect& r, double radius) const {
  const RectF px = Px(r);
  const float d = 2 * CornerPx(px, radius);
  win32::GdipStartPathFigure(path);
  if (d == 0) {
    win32::GdipAddPathRectangle(path, px.X, px.Y, px.Width, px.Height);
    return;
  }
  const float right = px.X + px.Width - d;
  const float bottom = px.Y + px.Height - d;
  win32::GdipAddPathArc(path, px.X, px.Y, d, d, 180, 90);
  win32::GdipAddPathArc(path, right, px.Y, d, d, 270, 90);
  win32::GdipAddPathArc(path, right, bottom, d, d, 0, 90);
  win32::GdipAddPathArc(path, px.X, bottom, d, d, 90, 90);
  win32::GdipClosePathFigure(path);
}

namespace {

// The x, y pairs of a flat list, scaled; a trailing odd value is dropped.
std::vector<PointF> Scaled(Points points, double scale) {
  std::vector<PointF> out;
  out.reserve(points.size() / 2);
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    out.emplace_back(static_cast<float>(points[i] * scale), static_cast<float>(points[i + 1] * scale));
  }
  return out;
}

}  // namespace

win32::GdipPath Canvas::PointsPath(Points points) const {
  win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Alternate);
  const std::vector<PointF> scaled = Scaled(points, scale_);
  if (path && scaled.size() >= 3) win32::GdipAddPathPolygon(path.get(), scaled);
  return path;
}

win32::GdipLineBrush Canvas::Gradient(const RectF& px, bool vertical, Color c1, Color c2) {
  const PointF start = vertical ? PointF(px.X, px.Y - 1) : PointF(px.X - 1, px.Y);
  const PointF end = vertical ? PointF(px.X, px.Y + px.Height + 1) : PointF(px.X + px.Width + 1, px.Y);
  return win32::GdipCreateLineBrush(start, end, c1.ARGB, c2.ARGB, win32::WrapMode::TileFlipXY);
}

win32::GdipLineBrush Canvas::StopsBrush(const RectF& px, bool vertical, std::span<const Color> colors,
                                        std::span<const double> stops) {
  win32::GdipLineBrush brush = Gradient(px, vertical, colors.front(), colors.back());
  if (brush && colors.size() > 2 && stops.size() == colors.size()) {
    std::vector<Gdiplus::ARGB> argb;
    std::vector<float> positions;
    for (size_t i = 0; i < colors.size(); ++i) {
      argb.push_back(colors[i].ARGB);
      positions.push_back(static_cast<float>(stops[i]));
    }
    win32::GdipSetLinePresetBlend(brush.get(), argb, positions);
  }
  return brush;
}

Canvas::Box Canvas::PointsBox(std::span<const Points> lists, float pad) const {
  Box b{0, 0, 0, 0};
  bool any = false;
  for (Points list : lists) {
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
      const float x = InPx(list[i]), y = InPx(list[i + 1]);
      b = any ? Box{std::min(b.L, x), std::min(b.T, y), std::max(b.R, x), std::max(b.B, y)} : Box{x, y, x, y};
      any = true;
    }
  }
  if (!any) return b;
  return {b.L - pad, b.T - pad, b.R + pad, b.B + pad};
}

bool Canvas::Visible(const Box& b) const {
  if (!clipBox_) return true;
  const Box& c = *clipBox_;
  return b.L - kSmear < c.R && b.R + kSmear > c.L && b.T - kSmear < c.B && b.B + kSmear > c.T;
}

bool Canvas::ClipInside(const Rect& r, double radius, float in) const {
  if (!clipBox_) return false;
  const Box b = BoxOf(Px(r));
  const float margin = in + InPx(radius) + kSmear;
  return clipBox_->L >= b.L + margin && clipBox_->R <= b.R - margin && clipBox_->T >= b.T + margin &&
         clipBox_->B <= b.B - margin;
}

void Canvas::NarrowClip(const Box& b) {
  if (!clipBox_) {
    clipBox_ = b;
    return;
  }
  Box& c = *clipBox_;
  c = {std::max(c.L, b.L), std::max(c.T, b.T), std::min(c.R, b.R), std::min(c.B, b.B)};
  // An empty overlap stays empty whatever is intersected later.
  if (c.R < c.L) c.R = c.L;
  if (c.B < c.T) c.B = c.T;
}

Canvas::Box Canvas::TextBox(std::string_view text, const Rect& r, const Font& font, const TextOpts& opts,
                            double outline) const {
  const double em = font.Size + outline;
  // Unclipped text may run past its rect on any side; no glyph of a line is wider than two
  // ems a byte, nor its lines taller than that.
  const double pad = opts.NoTrim ? em * 2 * static_cast<double>(text.size() + 1) : em;
  return BoxOf(Px(r.Inset(-pad)));
}

void Canvas::FillWith(win32::GpGraphics* g, win32::GpPath* path, Color c) {
  win32::GdipSolidFill brush = win32::GdipCreateSolidFill(c.ARGB);
  win32::GdipFillPath(g, brush.get(), path);
}

namespace {

RoundBox RoundOf(const RectF& px, float radius) { return {px.X, px.Y, px.X + px.Width, px.Y + px.Height, radius}; }

}  // namespace

Shade Canvas::StopsShade(const RectF& px, bool vertical, std::span<const Color> colors,
                                 std::span<const double> stops) {
  // As the brush of Gradient runs: from a pixel before the rect to a pixel past it.
  Shade shade{.C1 = colors.front(), .C2 = colors.back(), .Vertical = vertical,
              .From = (vertical ? px.Y : px.X) - 1, .Length = (vertical ? px.Height : px.Width) + 2};
  if (colors.size() > 2 && stops.size() == colors.size()) {
    shade.Colors = colors;
    shade.Stops = stops;
  }
  return shade;
}

bool Canvas::Direct() const {
  return target_ != nullptr && (clipKind_ == ClipKind::Pixels || clipKind_ == ClipKind::Round) &&
         !target_->Pixels().empty();
}

RasterTarget Canvas::DirectTarget() const {
  return {reinterpret_cast<uint32_t*>(target_->Pixels().data()), target_->W(), target_->H()};
}

RasterClip Canvas::DirectClip() const {
  return {.Bounds = DirectBounds(),
          .Round = clipKind_ == ClipKind::Round ? &roundClip_ : nullptr,
          .Polygon = clipKind_ == ClipKind::Polygon ? &polyClip_ : nullptr};
}

PxRect Canvas::DirectBounds() const {
  int l = 0, t = 0, r = target_->W(), b = target_->H();
  if (clipBox_) {
    l = std::max(l, static_cast<int>(clipBox_->L));
    t = std::max(t, static_cast<int>(clipBox_->T));
    r = std::min(r, static_cast<int>(clipBox_->R));
    b = std::min(b, static_cast<int>(clipBox_->B));
  }
  return PxRect{l, t, std::max(0, r - l), std::max(0, b - t)};
}

bool Canvas::FillDirect(const RectF& px, float radius, const RectF* hole, float holeRadius, Color c,
                        const Shade* shade) const {
  // Under a polygon clip only these fills follow it (by its cover); nothing else is direct.
  const bool poly = clipKind_ == ClipKind::Polygon && target_ != nullptr && !target_->Pixels().empty();
  if (!Direct() && !poly) return false;
  if (px.Width < 0 || px.Height < 0) return false;
  const RoundBox outer = RoundOf(px, radius);
  std::optional<RoundBox> inner;
  if (hole != nullptr) {
    inner = RoundOf(*hole, holeRadius);
    // Alternate fill of a hole that leaves the outline would fill what sticks out.
    if (hole->Width < 0 || hole->Height < 0 || inner->L < outer.L || inner->T < outer.T || inner->R > outer.R ||
        inner->B > outer.B) {
      return false;
    }
  }
  const RasterClip clip = DirectClip();
  const PxRect area = FillArea(outer, clip.Bounds);
  if (area.W <= 0 || area.H <= 0 || (shade == nullptr && c.Alpha() == 0)) return true;
  // What GDI+ has drawn so far must be in the pixels before they are blended over, and
  // nothing of it may still be on its way to land over this fill.
  target_->Flush();
  if (inner && shade == nullptr && clip.Round == nullptr && clip.Polygon == nullptr) {
    // A band (a glow, a frame) keeps its shape while its colour eases: its runs are kept.
    FillRuns(DirectTarget(), clip.Bounds, fonts_.cache().shapeRuns(outer, *inner), c);
    return true;
  }
  FillShape(DirectTarget(), clip, outer, inner ? &*inner : nullptr, c, shade, bands_);
  return true;
}

void Canvas::ClipPolygon(Points points) {
  // Fewer than three points clip everything away.
  const Points lists[] = {points};
  const bool onPixels = Direct() && clipKind_ == ClipKind::Pixels;
  NarrowClip(points.size() >= 6 ? PointsBox(lists, 0) : Box{0, 0, 0, 0});
  const PlacedCover placed =
      onPixels && points.size() >= 6 ? PolygonCover(Scaled(points, scale_), PointsBox(lists, 0)) : PlacedCover{};
  clipKind_ = ClipKind::Shaped;
  if (placed.Cover != nullptr && clipBox_) {
    clipKind_ = ClipKind::Polygon;
    polyClip_ = *placed.Cover;
    polyClip_.X += placed.X;
    polyClip_.Y += placed.Y;
    // The cover clips the polygon's edge pixels: the bounds take them whole (the clip before
    // lay on whole pixels, so they stay inside it).
    Box& b = *clipBox_;
    b = {std::floor(b.L), std::floor(b.T), std::max(std::floor(b.L), std::ceil(b.R)),
         std::max(std::floor(b.T), std::ceil(b.B))};
  }
  win32::GdipPath path = PointsPath(points);
  win32::GdipSetClipPath(graphics_, path.get(), win32::CombineMode::Intersect);
}

void Canvas::ClipRect(const Rect& r) {
  const RectF px = Px(r);
  const Box b = BoxOf(px);
  NarrowClip(b);
  const bool whole = b.L == std::floor(b.L) && b.T == std::floor(b.T) && b.R == std::floor(b.R) &&
                     b.B == std::floor(b.B);
  clipKind_ = clipKind_ == ClipKind::Pixels && whole ? ClipKind::Pixels : ClipKind::Shaped;
  win32::GdipSetClipRect(graphics_, px.X, px.Y, px.Width, px.Height, win32::CombineMode::Intersect);
}

void Canvas::ClipRound(const Rect& r, double radius) {
  const RectF px = Px(r);
  if (clipKind_ == ClipKind::Pixels) {
    clipKind_ = ClipKind::Round;
    roundClip_ = RoundOf(px, CornerPx(px, radius));
  } else {
    clipKind_ = ClipKind::Shaped;
  }
  NarrowClip(BoxOf(px));
  if (clipBox_->R <= clipBox_->L || clipBox_->B <= clipBox_->T) {
    // The rect lies outside the clip (a card's picture under another widget's repaint): the
    // clip is empty, which an empty rect tells GDI+ without the dearer rounded path.
    win32::GdipSetClipRect(graphics_, 0, 0, 0, 0, win32::CombineMode::Intersect);
    return;
  }
  win32::GdipPath path = RoundPath(r, radius);
  win32::GdipSetClipPath(graphics_, path.get(), win32::CombineMode::Intersect);
}

void Canvas::DrawImage(const ImageRef& picture, const Rect& r) {
  win32::GpBitmap* bitmap = BitmapOf(picture);
  if (bitmap == nullptr) return;
  const PxRect px = r.ToPx(scale_);
  if (!Visible(Box{static_cast<float>(px.X), static_cast<float>(px.Y), static_cast<float>(px.X + px.W),
                   static_cast<float>(px.Y + px.H)})) {
    return;
  }
  if (px.W == picture.W && px.H == picture.H) {
    if (DrawDirect(picture, px)) return;
    // At its own size the picture is copied, not resampled: bicubic would soften it.
    win32::GdipSetInterpolationMode(graphics_, win32::InterpolationMode::NearestNeighbor);
    win32::GdipDrawImageRectI(graphics_, bitmap, px.X, px.Y, px.W, px.H);
    win32::GdipSetInterpolationMode(graphics_, win32::InterpolationMode::HighQualityBicubic);
    return;
  }
  // A picture drawn at another size again and again (the emblem) is resampled once.
  if (target_ != nullptr && (clipKind_ == ClipKind::Pixels || clipKind_ == ClipKind::Round) &&
      static_cast<int64_t>(px.W) * px.H <= kMaxResampled) {
    const std::span<const uint32_t> sized = ResampledOf(picture, px.W, px.H);
    if (!sized.empty() && BlendDirect(sized.data(), px.W, px)) return;
  }
  // GDI+ resamples the whole source whatever the clip leaves of it (a window-sized picture
  // under a button's repaint costs as much as the whole window), so only the part of the
  // source under the clip is drawn, with a margin that keeps the resampling's edge out of it.
  if (clipBox_) {
    const double sx = static_cast<double>(picture.W) / px.W, sy = static_cast<double>(picture.H) / px.H;
    const double margin = 3 + std::max(sx, sy) * 2;
    const double l = std::max(0.0, (clipBox_->L - px.X) * sx - margin);
    const double t = std::max(0.0, (clipBox_->T - px.Y) * sy - margin);
    const double r = std::min(double(picture.W), (clipBox_->R - px.X) * sx + margin);
    const double b = std::min(double(picture.H), (clipBox_->B - px.Y) * sy + margin);
    if (r <= l || b <= t) return;
    if (l > 0 || t > 0 || r < picture.W || b < picture.H) {
      const RectF source(static_cast<float>(l), static_cast<float>(t), static_cast<float>(r - l),
                         static_cast<float>(b - t));
      const RectF dest(static_cast<float>(px.X + l / sx), static_cast<float>(px.Y + t / sy),
                       static_cast<float>((r - l) / sx), static_cast<float>((b - t) / sy));
      win32::GdipDrawImageRectRect(graphics_, bitmap, dest, source);
      return;
    }
  }
  win32::GdipDrawImageRectI(graphics_, bitmap, px.X, px.Y, px.W, px.H);
}

void Canvas::CopyImage(const ImageRef& picture, const Rect& r) {
  const PxRect px = r.ToPx(scale_);
  if (CopyDirect(picture, px)) return;
  // Blended over clear pixels a picture gives the same.
  DrawImage(picture, r);
}

void Canvas::CopyImageAround(const ImageRef& picture, const Rect& r, std::span<const Rect> holes) {
  const PxRect px = r.ToPx(scale_);
  if (!CanCopy(picture, px)) {
    CopyImage(picture, r);
    return;
  }
  const PxRect bounds = DirectBounds();
  if (px.Intersect(bounds).W <= 0) return;
  // The pixels wholly inside each hole.
  std::vector<PxRect> inside;
  for (const Rect& hole : holes) {
    const int l = static_cast<int>(std::ceil(hole.X * scale_)), t = static_cast<int>(std::ceil(hole.Y * scale_));
    const int rt = static_cast<int>(std::floor((hole.X + hole.W) * scale_));
    const int b = static_cast<int>(std::floor((hole.Y + hole.H) * scale_));
    if (rt > l && b > t) inside.push_back(PxRect{l, t, rt - l, b - t});
  }
  target_->Flush();
  CopyPixelsAround(DirectTarget(), bounds, reinterpret_cast<const uint32_t*>(PixelsOf(picture).data()), picture.W, px,
                   inside, bands_);
}

bool Canvas::CanCopy(const ImageRef& picture, const PxRect& px) const {
  return px.W == picture.W && px.H == picture.H && Direct() && clipKind_ == ClipKind::Pixels &&
         PixelsOf(picture).size() >= size_t(picture.W) * size_t(picture.H) * 4;
}

bool Canvas::CopyReplacesClip(const ImageRef& picture, const Rect& r) const {
  const PxRect px = r.ToPx(scale_);
  if (!CanCopy(picture, px)) return false;
  const PxRect bounds = DirectBounds();
  return px.Intersect(bounds) == bounds;
}

bool Canvas::CopyDirect(const ImageRef& picture, const PxRect& px) const {
  if (!CanCopy(picture, px)) return false;
  const std::span<const uint8_t> src = PixelsOf(picture);
  const PxRect bounds = DirectBounds();
  if (px.Intersect(bounds).W <= 0) return true;
  target_->Flush();
  CopyPixels(DirectTarget(), bounds, reinterpret_cast<const uint32_t*>(src.data()), picture.W, px, bands_);
  return true;
}

bool Canvas::DrawDirect(const ImageRef& picture, const PxRect& px) const {
  const std::span<const uint8_t> src = PixelsOf(picture);
  if (src.size() < size_t(picture.W) * size_t(picture.H) * 4) return false;
  return BlendDirect(reinterpret_cast<const uint32_t*>(src.data()), picture.W, px);
}

bool Canvas::BlendDirect(const uint32_t* from, int stride, const PxRect& px) const {
  if (!Direct()) return false;
  const RasterClip clip = DirectClip();
  if (px.Intersect(clip.Bounds).W <= 0) return true;
  target_->Flush();
  BlendPixels(DirectTarget(), clip, from, stride, px, bands_);
  return true;
}

std::string Canvas::TextKey(char kind, std::string_view text, const Font& font, const TextOpts& opts,
                            std::initializer_list<uint32_t> colors, double outline) {
  std::string key = fmt::format("{}|{}|{}|{}{}{}{}{}|{}", kind, font.Size, static_cast<int>(font.Weight),
                                static_cast<int>(opts.H), static_cast<int>(opts.V), int(opts.Wrap), int(opts.NoTrim),
                                int(opts.Path), outline);
  for (uint32_t c : colors) key += fmt::format("|{:08x}", c);
  key += '|';
  key += text;
  return key;
}

Canvas::TextPlace Canvas::PlaceText(const RectF& layout, double reach) const {
  // The box text may draw into, as for the visibility test, on whole pixels; the layout keeps
  // its fraction of a pixel inside it, which the key holds with its size.
  const float pad = InPx(reach) + 2;
  TextPlace at;
  at.X = static_cast<int>(std::floor(layout.X - pad));
  at.Y = static_cast<int>(std::floor(layout.Y - pad));
  at.W = static_cast<int>(std::ceil(layout.X + layout.Width + pad)) - at.X;
  at.H = static_cast<int>(std::ceil(layout.Y + layout.Height + pad)) - at.Y;
  at.Local = RectF(layout.X - static_cast<float>(at.X), layout.Y - static_cast<float>(at.Y), layout.Width,
                   layout.Height);
  at.Key = fmt::format("|{},{},{},{}", at.Local.X, at.Local.Y, at.Local.Width, at.Local.Height);
  return at;
}

bool Canvas::TextDirect(std::string key, const RectF& layout, double reach,
                        const std::function<void(win32::GpGraphics*, const RectF&)>& draw) {
  if (!Direct()) return false;
  const TextPlace at = PlaceText(layout, reach);
  key += at.Key;
  const CachedPicture* run =
      fonts_.cache().picture(key, at.W, at.H, [&](win32::GpGraphics* g) { draw(g, at.Local); });
  if (run == nullptr) return false;
  if (run->Pix.empty()) return true;
  return BlendDirect(run->Pix.data(), run->W, PxRect{at.X + run->X, at.Y + run->Y, run->W, run->H});
}

bool Canvas::TextCoverDirect(std::string key, const RectF& layout, double reach, Color c,
                             const std::function<void(win32::GpGraphics*, const RectF&, Color)>& draw) {
  if (!Direct()) return false;
  const TextPlace at = PlaceText(layout, reach);
  key += at.Key;
  const CoverMask* cover = fonts_.cache().textCover(
      key, at.W, at.H, [&](win32::GpGraphics* g) { draw(g, at.Local, Color{0xFFFFFFFF}); });
  if (cover == nullptr) return false;
  return BlendCover(*cover, at.X, at.Y, c);
}

bool Canvas::BlendCover(const CoverMask& cover, int x, int y, Color c, const Shade* shade) {
  if (cover.A.empty()) return true;
  if (!Direct()) return false;
  // Only the part of the cover inside the clip's bounds is tinted (a run the clip cuts, or
  // one whose box only reaches into it, costs what shows).
  const PxRect cut = PxRect{x + cover.X, y + cover.Y, cover.W, cover.H}.Intersect(DirectBounds());
  if (cut.W <= 0) return true;
  TintCover(cover, x + cover.X, y + cover.Y, cut, c, shade, tinted_, columns_);
  return BlendDirect(tinted_.data(), cut.W, cut);
}

namespace {

// Each point moved by (dx, dy).
std::vector<PointF> Moved(std::span<const PointF> points, float dx, float dy) {
  std::vector<PointF> out(points.begin(), points.end());
  for (PointF& p : out) p.X += dx, p.Y += dy;
  return out;
}

// The floats of the points, x and y in turn, for a shape's key.
std::span<const float> Floats(std::span<const PointF> points) {
  static_assert(sizeof(PointF) == 2 * sizeof(float));
  return {reinterpret_cast<const float*>(points.data()), points.size() * 2};
}

}  // namespace

Canvas::PlacedCover Canvas::ShapeCover(char kind, std::span<const float> points, std::span<const float> sizes,
                                       const Box& reach, const ShapeDraw& draw) {
  if (!Direct()) return {};
  // The shape is moved by at most half the placing quantum so that its first point lies on a
  // multiple of it: a shape that slides as it animates then finds one of a few covers
  // instead of making a new one on every frame.
  const float qx = points.empty() ? 0 : Placed(points[0]) - points[0];
  const float qy = points.size() < 2 ? 0 : Placed(points[1]) - points[1];
  const int ox = static_cast<int>(std::floor(reach.L + qx - kSmear));
  const int oy = static_cast<int>(std::floor(reach.T + qy - kSmear));
  const int w = static_cast<int>(std::ceil(reach.R + qx + kSmear)) - ox;
  const int h = static_cast<int>(std::ceil(reach.B + qy + kSmear)) - oy;
  // The key holds the points relative to the box, so the same shape anywhere at the same
  // fraction of a pixel finds one cover; moving by whole pixels is exact in floats.
  std::string key(1, kind);
  key.append(reinterpret_cast<const char*>(sizes.data()), sizes.size_bytes());
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    const float at[] = {points[i] + qx - static_cast<float>(ox), points[i + 1] + qy - static_cast<float>(oy)};
    key.append(reinterpret_cast<const char*>(at), sizeof at);
  }
  const float dx = qx - static_cast<float>(ox), dy = qy - static_cast<float>(oy);
  const CoverMask* cover =
      fonts_.cache().cover(key, w, h, [&](win32::GpGraphics* g) { draw(g, Color{0xFFFFFFFF}, dx, dy); });
  return {cover, ox, oy};
}

Canvas::PlacedCover Canvas::PolygonCover(std::span<const PointF> scaled, const Box& reach) {
  const float lengths[] = {static_cast<float>(scaled.size())};
  return ShapeCover('p', Floats(scaled), lengths, reach, [&](win32::GpGraphics* g, Color col, float dx, float dy) {
    win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Alternate);
    if (!path) return;
    win32::GdipStartPathFigure(path.get());
    win32::GdipAddPathPolygon(path.get(), Moved(scaled, dx, dy));
    FillWith(g, path.get(), col);
  });
}

void Canvas::DrawShape(char kind, std::span<const float> points, std::span<const float> sizes, const Box& reach,
                       Color c, const ShapeDraw& draw) {
  const PlacedCover placed = ShapeCover(kind, points, sizes, reach, draw);
  if (placed.Cover == nullptr) return draw(graphics_, c, 0, 0);
  BlendCover(*placed.Cover, placed.X, placed.Y, c);
}


void Canvas::FillCircle(double cx, double cy, double radius, Color c) {
  const float x = InPx(cx - radius), y = InPx(cy - radius), d = InPx(2 * radius);
  const Box box{x, y, x + d, y + d};
  if (!Visible(box)) return;
  const float at[] = {x, y}, sizes[] = {d};
  DrawShape('c', at, sizes, box, c, [&](win32::GpGraphics* g, Color col, float dx, float dy) {
    win32::GdipSolidFill brush = win32::GdipCreateSolidFill(col.ARGB);
    win32::GdipFillEllipse(g, brush.get(), x + dx, y + dy, d, d);
  });
}

void Canvas::FillPolygon(Color c, Points points, std::span<const Points> holes) {
  const Points outline[] = {points};
  // A hole that sticks out of the outline fills (alternate fill), so its points count too.
  const Box b = PointsBox(outline, 0), h = PointsBox(holes, 0);
  if (!Visible(b) && !Visible(h)) return;
  // Every figure's points in one list; the sizes are the figures' lengths.
  std::vector<PointF> all = Scaled(points, scale_);
  std::vector<float> lengths{static_cast<float>(all.size())};
  for (Points hole : holes) {
    const std::vector<PointF> scaled = Scaled(hole, scale_);
    all.insert(all.end(), scaled.begin(), scaled.end());
    lengths.push_back(static_cast<float>(scaled.size()));
  }
  const Box reach = holes.empty() ? b : Box{std::min(b.L, h.L), std::min(b.T, h.T), std::max(b.R, h.R), std::max(b.B, h.B)};
  DrawShape('p', Floats(all), lengths, reach, c, [&](win32::GpGraphics* g, Color col, float dx, float dy) {
    win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Alternate);
    if (!path) return;
    const std::vector<PointF> moved = Moved(all, dx, dy);
    size_t at = 0;
    for (float n : lengths) {
      const size_t count = static_cast<size_t>(n);
      win32::GdipStartPathFigure(path.get());
      if (count >= 3) win32::GdipAddPathPolygon(path.get(), std::span(moved).subspan(at, count));
      at += count;
    }
    FillWith(g, path.get(), col);
  });
}

void Canvas::FillPolygonStops(Points points, const Rect& box, std::span<const Color> colors,
                              std::span<const double> stops) {
  if (colors.size() < 2) return;
  const Points lists[] = {points};
  const Box reach = PointsBox(lists, 0);
  if (!Visible(reach)) return;
  // The polygon's cover is FillPolygon's (the same key), shaded as it is blended.
  const std::vector<PointF> scaled = Scaled(points, scale_);
  if (scaled.size() >= 3) {
    const PlacedCover placed = PolygonCover(scaled, reach);
    const Shade shade = StopsShade(Px(box), true, colors, stops);
    if (placed.Cover != nullptr && BlendCover(*placed.Cover, placed.X, placed.Y, colors.front(), &shade)) return;
  }
  win32::GdipPath path = PointsPath(points);
  win32::GdipLineBrush brush = StopsBrush(Px(box), true, colors, stops);
  win32::GdipFillPath(graphics_, brush.get(), path.get());
}

void Canvas::FillRect(const Rect& r, Color c) {
  const RectF px = Px(r);
  if (!Visible(BoxOf(px)) || FillDirect(px, 0, nullptr, 0, c)) return;
  win32::GdipSolidFill brush = win32::GdipCreateSolidFill(c.ARGB);
  win32::GdipFillRectangle(graphics_, brush.get(), px.X, px.Y, px.Width, px.Height);
}

void Canvas::FillRing(double cx, double cy, double r1, double r2, Color c) {
  const double outer = std::max(r1, r2);
  const Box box = BoxOf(Px({cx - outer, cy - outer, 2 * outer, 2 * outer}));
  if (!Visible(box)) return;
  const float at[] = {InPx(cx - r1), InPx(cy - r1), InPx(cx - r2), InPx(cy - r2)}, sizes[] = {InPx(2 * r1), InPx(2 * r2)};
  DrawShape('r', at, sizes, box, c, [&](win32::GpGraphics* g, Color col, float dx, float dy) {
    win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Alternate);
    if (!path) return;
    for (int i = 0; i < 2; ++i) {
      win32::GdipAddPathEllipse(path.get(), at[2 * i] + dx, at[2 * i + 1] + dy, sizes[i], sizes[i]);
    }
    FillWith(g, path.get(), col);
  });
}

void Canvas::FillRound(const Rect& r, double radius, Color c) {
  const RectF px = Px(r);
  if (!Visible(BoxOf(px)) || FillDirect(px, CornerPx(px, radius), nullptr, 0, c)) return;
  win32::GdipPath path = RoundPath(r, radius);
  FillWith(graphics_, path.get(), c);
}

void Canvas::FillRoundGradient(const Rect& r, double radius, Color c1, Color c2, bool vertical) {
  const RectF px = Px(r);
  if (!Visible(BoxOf(px))) return;
  const Color pair[] = {c1, c2};
  const Shade shade = StopsShade(px, vertical, pair, {});
  if (FillDirect(px, CornerPx(px, radius), nullptr, 0, c1, &shade)) return;
  win32::GdipPath path = RoundPath(r, radius);
  win32::GdipLineBrush brush = Gradient(Px(r), vertical, c1, c2);
  win32::GdipFillPath(graphics_, brush.get(), path.get());
}

void Canvas::FillRoundRing(const Rect& outer, double outerRadius, const Rect& inner, double innerRadius,
                           Color c) {
  if (!Visible(BoxOf(Px(outer))) || ClipInside(inner, innerRadius, 0)) return;
  const RectF o = Px(outer), i = Px(inner);
  if (FillDirect(o, CornerPx(o, outerRadius), &i, CornerPx(i, innerRadius), c)) return;
  win32::GdipPath path = RoundPath(outer, outerRadius);
  if (!path) return;
  AddRound(path.get(), inner, innerRadius);
  FillWith(graphics_, path.get(), c);
}

void Canvas::FillRoundStops(const Rect& r, double radius, std::span<const Color> colors,
                            std::span<const double> stops, bool vertical) {
  const RectF px = Px(r);
  if (colors.size() < 2 || !Visible(BoxOf(px))) return;
  const Shade shade = StopsShade(px, vertical, colors, stops);
  if (FillDirect(px, CornerPx(px, radius), nullptr, 0, colors.front(), &shade)) return;
  win32::GdipPath path = RoundPath(r, radius);
  win32::GdipLineBrush brush = StopsBrush(px, vertical, colors, stops);
  win32::GdipFillPath(graphics_, brush.get(), path.get());
}

void Canvas::Line(double x1, double y1, double x2, double y2, Color c, double width) {
  const double ends[] = {x1, y1, x2, y2};
  const Points lists[] = {ends};
  const float penPx = static_cast<float>(std::max(1.0, width * scale_));
  const Box box = PointsBox(lists, penPx);
  if (!Visible(box)) return;
  const float at[] = {InPx(x1), InPx(y1), InPx(x2), InPx(y2)}, sizes[] = {penPx};
  DrawShape('l', at, sizes, box, c, [&](win32::GpGraphics* g, Color col, float dx, float dy) {
    win32::GdipPen pen = Pen(col, width);
    win32::GdipDrawLine(g, pen.get(), at[0] + dx, at[1] + dy, at[2] + dx, at[3] + dy);
  });
}

SizeF Canvas::Measure(std::string_view text, const Font& font) {
  if (text.empty()) return {};
  // Fitting a label measures it at every size it tries, on every pass: the boxes are kept.
  std::string key = TextKey('m', text, font, kMeasureOpts, {}, 0);
  std::optional<RectF> box = fonts_.cache().measured(key);
  if (!box) {
    win32::GpFont* gdipFont = fonts_.get(font.Size, font.Weight);
    box = win32::GdipMeasureString(graphics_, text, gdipFont, kMeasureLayout, fonts_.format(kMeasureOpts));
    fonts_.cache().keepMeasure(std::move(key), *box);
  }
  return SizeF{box->Width / scale_, box->Height / scale_};
}

void Canvas::Polyline(Points points, Color c, double width) { StrokePoints('o', points, c, width); }

void Canvas::ResetClip() {
  clipBox_ = baseBox_;
  clipKind_ = ClipKind::Pixels;
  if (!baseClip_) {
    win32::GdipResetClip(graphics_);
    return;
  }
  win32::GdipSetClipRect(graphics_, static_cast<float>(baseClip_->X), static_cast<float>(baseClip_->Y),
                         static_cast<float>(baseClip_->W), static_cast<float>(baseClip_->H),
                         win32::CombineMode::Replace);
}

void Canvas::Shine(const Rect& r, double radius, double t, double bandW) {
  const double x = r.X - bandW + (r.W + bandW) * t;
  const float left = InPx(x);
  const float width = InPx(bandW);
  if (!Visible(BoxOf(Px(r))) || !Visible(Box{left, InPx(r.Y), left + width, InPx(r.Bottom())})) {
    ResetClip();
    return;
  }
  ClipRound(r, radius);
  win32::GdipLineBrush brush = win32::GdipCreateLineBrush(PointF(left - 1, 0), PointF(left + width + 1, 0),
                                                          kShineColors[0], kShineColors[2],
                                                          win32::WrapMode::TileFlipXY);
  if (brush) win32::GdipSetLinePresetBlend(brush.get(), kShineColors, kShineStops);
  win32::GdipFillRectangle(graphics_, brush.get(), left, InPx(r.Y), width, InPx(r.H));
  ResetClip();
}

void Canvas::StrokePolygon(Points points, Color c, double width) { StrokePoints('s', points, c, width); }

void Canvas::StrokePoints(char kind, Points points, Color c, double width) {
  const Points lists[] = {points};
  const float penPx = static_cast<float>(std::max(1.0, width * scale_));
  const Box box = PointsBox(lists, penPx);
  if (!Visible(box)) return;
  const std::vector<PointF> scaled = Scaled(points, scale_);
  if (scaled.size() < (kind == 's' ? 3u : 2u)) return;
  const float sizes[] = {penPx};
  DrawShape(kind, Floats(scaled), sizes, box, c, [&](win32::GpGraphics* g, Color col, float dx, float dy) {
    win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Alternate);
    if (!path) return;
    const std::vector<PointF> moved = Moved(scaled, dx, dy);
    if (kind == 's') {
      win32::GdipAddPathPolygon(path.get(), moved);
    } else {
      win32::GdipAddPathLines(path.get(), moved);
    }
    win32::GdipPen pen = Pen(col, width);
    win32::GdipDrawPath(g, pen.get(), path.get());
  });
}

void Canvas::StrokeRound(const Rect& r, double radius, Color c, double width) {
  const double penPx = std::max(1.0, width * scale_);
  if (!Visible(BoxOf(Px(r)))) return;
  // Nor is it drawn when the clip lies inside the part of r its outline and corners leave
  // alone, as under a widget inside a panel.
  if (ClipInside(r, radius, static_cast<float>(penPx))) return;
  // The outline is the ring between r and r inset by the pen, its corners following.
  const RectF outer = Px(r);
  const double penW = penPx / scale_;
  const RectF inner = Px(r.Inset(penW));
  if (inner.Width > 0 && inner.Height > 0 &&
      FillDirect(outer, CornerPx(outer, radius), &inner, CornerPx(inner, std::max(0.0, radius - penW)), c)) {
    return;
  }
  // Half the pen in design units comes off every side, so the outline stays inside r.
  const double inset = penPx / 2 / scale_;
  win32::GdipPath path = RoundPath(r.Inset(inset), std::max(0.0, radius - inset));
  win32::GdipPen pen = Pen(c, width);
  win32::GdipDrawPath(graphics_, pen.get(), path.get());
}

std::string Canvas::Fitted(win32::GpGraphics* g, std::string_view text, const RectF& layout, const Font& font,
                           const TextOpts& opts) {
  if (opts.NoTrim) return std::string(text);
  win32::GpFont* gdipFont = fonts_.get(font.Size, font.Weight);
  win32::GpStringFormat* format = fonts_.format(kMeasureOpts);
  const WidthOf width = [&](std::string_view s) {
    return static_cast<double>(win32::GdipMeasureString(g, s, gdipFont, kMeasureLayout, format).Width);
  };
  // Lines of one font are all as high, whatever their glyphs.
  const double lineH =
      opts.Wrap ? static_cast<double>(win32::GdipMeasureString(g, "A", gdipFont, kMeasureLayout, format).Height) : 0;
  return FitText(text, layout.Width, layout.Height, lineH, opts, width);
}

void Canvas::Text(std::string_view text, const Rect& r, const Font& font, Color c, const TextOpts& opts) {
  if (text.empty() || !Visible(TextBox(text, r, font, opts, 0))) return;
  auto draw = [&](win32::GpGraphics* g, const RectF& layout, Color col) {
    const std::string shown = Fitted(g, text, layout, font, opts);
    win32::GdipSolidFill brush = win32::GdipCreateSolidFill(col.ARGB);
    win32::GdipDrawString(g, shown, fonts_.get(font.Size, font.Weight), DrawnLayout(layout, shown, InPx(font.Size), opts),
                          fonts_.format(opts), brush.get());
  };
  if (!opts.NoTrim && TextCoverDirect(TextKey('s', text, font, opts, {}, 0), Px(r), font.Size, c, draw)) return;
  draw(graphics_, Px(r), c);
}

void Canvas::TextGradient(std::string_view text, const Rect& r, const Font& font, Color top, Color bottom,
                          const TextOpts& opts) {
  if (text.empty() || !Visible(TextBox(text, r, font, opts, 0))) return;
  auto draw = [&](win32::GpGraphics* g, const RectF& layout) {
    const std::string shown = Fitted(g, text, layout, font, opts);
    win32::GdipLineBrush brush = Gradient(layout, true, top, bottom);
    win32::GdipDrawString(g, shown, fonts_.get(font.Size, font.Weight), DrawnLayout(layout, shown, InPx(font.Size), opts),
                          fonts_.format(opts), brush.get());
  };
  if (!opts.NoTrim &&
      TextDirect(TextKey('g', text, font, opts, {top.ARGB, bottom.ARGB}, 0), Px(r), font.Size, draw)) {
    return;
  }
  draw(graphics_, Px(r));
}

void Canvas::TextOutlined(std::string_view text, const Rect& r, const Font& font, Color fill, Color outline,
                          double width, const TextOpts& opts) {
  if (text.empty() || !Visible(TextBox(text, r, font, opts, std::max(0.0, width)))) return;
  auto draw = [&](win32::GpGraphics* g, const RectF& at) {
    const std::string shown = Fitted(g, text, at, font, opts);
    // Winding, so that overlapping glyph contours fill instead of cancelling.
    win32::GdipPath path = win32::GdipCreatePath(win32::FillMode::Winding);
    if (!path) return;
    const win32::FontStyle style = IsBold(font.Weight) ? win32::FontStyle::Bold : win32::FontStyle::Regular;
    // Wine's path text ignores the line alignment and always sits at the top of its rect
    // (about 18 pixels above drawn text in a 60-pixel rect at 21 pixels), so the lines are
    // placed here: measured as laid out at the top, then moved down as drawn text would be.
    // Windows' GDI+ applies the alignment itself, and this is meant to land where it does
    // (not yet compared there). It can go, and the format's own alignment be passed, once
    // Wine's GdipAddPathString honours it (Wine 8.0 does not).
    TextOpts top = opts;
    top.V = Align::Near;
    win32::GpStringFormat* format = fonts_.format(top);
    RectF layout = DrawnLayout(at, shown, InPx(font.Size), opts);
    if (opts.V == Align::Center || opts.V == Align::Far) {
      const RectF box = win32::GdipMeasureString(g, shown, fonts_.get(font.Size, font.Weight),
                                                 RectF(0, 0, layout.Width, 100000), format);
      const float bottom = layout.Y + layout.Height;
      const float spare = layout.Height - box.Height;
      layout.Y += opts.V == Align::Center ? spare / 2 : spare;
      layout.Height = std::max(box.Height, bottom - layout.Y);
    }
    win32::GdipAddPathString(path.get(), shown, fonts_.family(font.Weight), style, InPx(font.Size), layout, format);
    if (width > 0) {
      // Twice the width: the fill covers the inner half of the stroke.
      win32::GdipPen pen = Pen(outline, 2 * width);
      win32::GdipDrawPath(g, pen.get(), path.get());
    }
    win32::GdipSolidFill brush = win32::GdipCreateSolidFill(fill.ARGB);
    win32::GdipFillPath(g, brush.get(), path.get());
  };
  const double w = std::max(0.0, width);
  if (!opts.NoTrim &&
      TextDirect(TextKey('o', text, font, opts, {fill.ARGB, outline.ARGB}, w), Px(r), font.Size + w, draw)) {
    return;
  }
  draw(graphics_, Px(r));
}

}  // namespace ui
