/*
 * Turns calls to flat GDI+ functions into a small typed API that reports or counts every failing
 * status it sees through gcall. Wrappers convert the program's enums and strings, make the call
 * and hand new objects back in owning handles; those returning nothing leave a failure visible
 * only in the shared failure table. Two mutex-guarded globals hold the state: the failure table
 * and the start-up token. GdiplusStartup has to succeed before any drawing, font or bitmap call,
 * and handles must be released before GdiplusShutdown.
 */
#include "launcher/app/win32/gdiplus.h"

#include <fmt/format.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "launcher/app/win32/bind.h"

namespace win32 {
namespace G = Gdiplus::DllExports;
namespace {

// Taken inside g_token_mu when a start-up fails, so the order is token lock first, then this one.
// Code holding this lock must not start or stop GDI+, or two threads could deadlock.
std::mutex g_failures_mu;
GdipFailureTable g_failures;  // guarded by g_failures_mu

std::mutex g_token_mu;
ULONG_PTR g_token = 0;  // guarded by g_token_mu; 0 while GDI+ is not running

// Both map levels create a missing entry at zero, so the first failure needs no set-up: a first
// status 14 from GdipCreateFont leaves the entry GdipCreateFont -> 14 -> 1, and a second makes it
// 2.
void CountFailure(const char* name, int status) {
  std::lock_guard lock(g_failures_mu);
  ++g_failures[name][status];
}

// Calls a flat GDI+ function and counts a failing status under the function's name.
template <class F, class... A>
int gcall(const char* name, F fn, A... args) {
  // Arguments are copied, but an output argument is a pointer to the caller's variable, so the
  // callee's result still reaches the caller.
  int status = static_cast<int>(fn(args...));
  if (status != 0) CountFailure(name, status);
  return status;
}
// The stringized name becomes the table key, so key and function cannot drift apart. The G::
// qualifier matters because many wrappers in win32 share the flat function's name; without it a
// wrapper such as GdipFlush would name itself.
#define GCALL(fn, ...) gcall(#fn, &G::fn, __VA_ARGS__)

}  // namespace

// Our modes carry GDI+'s own values.
static_assert(static_cast<int>(FlushIntention::Sync) == Gdiplus::FlushIntentionSync);
static_assert(static_cast<int>(SmoothingMode::None) == Gdiplus::SmoothingModeNone);
static_assert(static_cast<int>(SmoothingMode::AntiAlias) == Gdiplus::SmoothingModeAntiAlias);
static_assert(static_cast<int>(TextRenderingHint::AntiAliasGridFit) == Gdiplus::TextRenderingHintAntiAliasGridFit);
static_assert(static_cast<int>(PixelOffsetMode::Half) == Gdiplus::PixelOffsetModeHalf);
static_assert(static_cast<int>(InterpolationMode::NearestNeighbor) == Gdiplus::InterpolationModeNearestNeighbor);
static_assert(static_cast<int>(InterpolationMode::HighQualityBicubic) == Gdiplus::InterpolationModeHighQualityBicubic);
static_assert(static_cast<int>(CompositingQuality::HighSpeed) == Gdiplus::CompositingQualityHighSpeed);
static_assert(static_cast<int>(CombineMode::Replace) == Gdiplus::CombineModeReplace);
static_assert(static_cast<int>(CombineMode::Intersect) == Gdiplus::CombineModeIntersect);
static_assert(static_cast<int>(FillMode::Alternate) == Gdiplus::FillModeAlternate);
static_assert(static_cast<int>(FillMode::Winding) == Gdiplus::FillModeWinding);
static_assert(static_cast<int>(WrapMode::TileFlipXY) == Gdiplus::WrapModeTileFlipXY);
static_assert(static_cast<int>(FontStyle::Bold) == Gdiplus::FontStyleBold);
static_assert(static_cast<int>(StringAlignment::Center) == Gdiplus::StringAlignmentCenter);
static_assert(static_cast<int>(StringAlignment::Far) == Gdiplus::StringAlignmentFar);
static_assert(static_cast<int>(StringTrimming::EllipsisCharacter) == Gdiplus::StringTrimmingEllipsisCharacter);
static_assert(static_cast<int>(StringTrimming::EllipsisWord) == Gdiplus::StringTrimmingEllipsisWord);
static_assert(static_cast<int>(StringTrimming::EllipsisPath) == Gdiplus::StringTrimmingEllipsisPath);
static_assert(static_cast<int>(StringFormatFlags::NoWrap) == Gdiplus::StringFormatFlagsNoWrap);
static_assert(static_cast<int>(StringFormatFlags::LineLimit) == Gdiplus::StringFormatFlagsLineLimit);
static_assert(static_cast<int>(StringFormatFlags::NoClip) == Gdiplus::StringFormatFlagsNoClip);

// The status is not tested and nothing is counted here: callers check for non-zero first, and
// gcall has already done the counting.
base::Error GdipStatusError(int status) {
  return base::WithPayload(base::NewError(fmt::format("gdiplus status {}", status)), GdipStatus{status});
}

// The copy is made before the lock is released, so a caller can walk it while other threads go on
// adding failures.
GdipFailureTable GdipFailures() {
  std::lock_guard lock(g_failures_mu);
  return g_failures;
}

void ResetGdipFailuresForTesting() {
  std::lock_guard lock(g_failures_mu);
  g_failures.clear();
}

// Creates the family only to learn the status, then deletes it at once. Both calls go straight to
// the flat functions, so neither touches the failure table.
int GdipFontFamilyStatus(std::string_view name) {
  std::wstring wide = StrPtr(name);
  GpFontFamily* family = nullptr;
  // A plain call: probing is not failing.
  int status = G::GdipCreateFontFamilyFromName(wide.c_str(), nullptr, &family);
  if (family != nullptr) G::GdipDeleteFontFamily(family);
  return status;
}

base::Error GdiplusStartup() {
  // Load the library ourselves first: a missing GDI+ is an error to report, while the
  // delay-load helper could only end the process.
  if (LoadSystemLibrary(L"gdiplus.dll") == nullptr) return LastError();
  Gdiplus::GdiplusStartupInput input;
  input.GdiplusVersion = 1;
  input.DebugEventCallback = nullptr;
  // With GDI+ keeping its own background thread, no hook functions are needed, which is why the
  // start-up call below can pass null for its output.
  input.SuppressBackgroundThread = FALSE;
  input.SuppressExternalCodecs = FALSE;
  // Held until the token is stored, so of two threads starting together the second waits and then
  // finds GDI+ running.
  std::lock_guard lock(g_token_mu);
  if (g_token != 0) return {};  // already running: one start-up, one token
  // A local token keeps g_token at 0 when the start fails, so a later call tries again.
  ULONG_PTR token = 0;
  // Calls gcall directly because this function lives in Gdiplus itself, not in the DllExports
  // namespace that GCALL searches.
  int status = gcall("GdiplusStartup", &Gdiplus::GdiplusStartup, &token, static_cast<const Gdiplus::GdiplusStartupInput*>(&input),
                     static_cast<Gdiplus::GdiplusStartupOutput*>(nullptr));
  if (status != 0) return GdipStatusError(status);
  g_token = token;
  return {};
}

// The lock covers the whole shutdown, so a start on another thread waits for it to end. Clearing
// the token makes a second shutdown harmless and lets a later start-up begin afresh.
void GdiplusShutdown() {
  std::lock_guard lock(g_token_mu);
  if (g_token == 0) return;
  Gdiplus::GdiplusShutdown(g_token);
  g_token = 0;
}

// Overload resolution picks the delete call from the handle's pointer type. Bitmaps reach the
// GpImage overload, and solid and gradient brushes the GpBrush one, through their base classes, so
// a new handle type needs either its own overload or such a base.
void GdipDeleter::operator()(GpGraphics* graphics) const { GCALL(GdipDeleteGraphics, graphics); }
void GdipDeleter::operator()(GpImage* image) const { GCALL(GdipDisposeImage, image); }
void GdipDeleter::operator()(GpPath* path) const { GCALL(GdipDeletePath, path); }
void GdipDeleter::operator()(GpBrush* brush) const { GCALL(GdipDeleteBrush, brush); }
void GdipDeleter::operator()(GpPen* pen) const { GCALL(GdipDeletePen, pen); }
void GdipDeleter::operator()(GpFontFamily* family) const { GCALL(GdipDeleteFontFamily, family); }
void GdipDeleter::operator()(GpFont* font) const { GCALL(GdipDeleteFont, font); }
void GdipDeleter::operator()(GpStringFormat* format) const { GCALL(GdipDeleteStringFormat, format); }

// The raw pointer gets an owner only after the status is checked, so a failed call yields an error
// and no handle.
base::Result<GdipGraphics> GdipGetImageGraphicsContext(GpImage* image) {
  GpGraphics* graphics = nullptr;
  int status = GCALL(GdipGetImageGraphicsContext, image, &graphics);
  if (status != 0) return GdipStatusError(status);
  return GdipGraphics(graphics);
}

void GdipFlush(GpGraphics* graphics, FlushIntention intention) {
  // Scoped enums do not convert by themselves; the cast keeps the number, which the assertions
  // above tie to GDI+'s value.
  GCALL(GdipFlush, graphics, static_cast<Gdiplus::GpFlushIntention>(intention));
}
void GdipGraphicsClear(GpGraphics* graphics, ARGB argb) { GCALL(GdipGraphicsClear, graphics, argb); }

// Like the other settings below, this stays on the graphics object and affects later drawing until
// it is set again.
void GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode) {
  GCALL(GdipSetSmoothingMode, graphics, static_cast<Gdiplus::SmoothingMode>(mode));
}
void GdipSetTextRenderingHint(GpGraphics* graphics, TextRenderingHint mode) {
  GCALL(GdipSetTextRenderingHint, graphics, static_cast<Gdiplus::TextRenderingHint>(mode));
}
void GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode) {
  GCALL(GdipSetPixelOffsetMode, graphics, static_cast<Gdiplus::PixelOffsetMode>(mode));
}
void GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode) {
  GCALL(GdipSetInterpolationMode, graphics, static_cast<Gdiplus::InterpolationMode>(mode));
}
void GdipSetCompositingQuality(GpGraphics* graphics, CompositingQuality mode) {
  GCALL(GdipSetCompositingQuality, graphics, static_cast<Gdiplus::CompositingQuality>(mode));
}

// The clip stays in force until changed or reset. With Intersect, a clip of 0,0,100,100 and a new
// rectangle 50,50,100,100 leave 50,50,50,50; Replace would leave the whole new rectangle.
void GdipSetClipRect(GpGraphics* graphics, float x, float y, float w, float h, CombineMode combine) {
  GCALL(GdipSetClipRect, graphics, x, y, w, h, static_cast<Gdiplus::CombineMode>(combine));
}
void GdipSetClipPath(GpGraphics* graphics, GpPath* path, CombineMode combine) {
  GCALL(GdipSetClipPath, graphics, path, static_cast<Gdiplus::CombineMode>(combine));
}
void GdipResetClip(GpGraphics* graphics) { GCALL(GdipResetClip, graphics); }

// Neither the sides nor the buffer length are checked here, as a bare pointer carries no length.
// Callers with a span go through CheckPARGB first. The handle owns the bitmap object, never the
// caller's pixels.
base::Result<GdipBitmap> GdipCreateBitmapFromScan0(int width, int height, int stride, BYTE* pixels) {
  GpBitmap* bitmap = nullptr;
  int status = GCALL(GdipCreateBitmapFromScan0, width, height, stride, PixelFormat32bppPARGB, pixels, &bitmap);
  if (status != 0) return GdipStatusError(status);
  return GdipBitmap(bitmap);
}

namespace {

// Unlocks a locked bitmap on every way out of the copy.
struct BitsLock {
  // Borrowed: the bitmap's handle must outlive this object while the lock is held.
  GpBitmap* bitmap;
  // Filled in by LockBits; the same structure has to be given back when unlocking.
  Gdiplus::BitmapData data{};
  // Set only after LockBits succeeds, so a failed lock is never followed by an unlock.
  bool locked = false;
  ~BitsLock() {
    if (locked) GCALL(GdipBitmapUnlockBits, bitmap, &data);
  }
  // Unlocks early so that the caller can see the status, which a destructor cannot return. The
  // flag is cleared first, so even a failed unlock is not repeated by the destructor.
  int Unlock() {
    locked = false;
    return GCALL(GdipBitmapUnlockBits, bitmap, &data);
  }
};

}  // namespace

namespace {

base::Error CheckPARGB(int width, int height, size_t size) {
  // The byte count in 64 bits: in 32 bits a huge size wraps to a small one and a short
  // buffer would pass.
  const int64_t bytes = int64_t{width} * int64_t{height} * 4;
  // The sides are tested on their own because two negative ones give a positive product: -2 x -3
  // comes to 24 bytes. For 640x480 the buffer needs at least 1,228,800 bytes; a longer one passes
  // and the rest is ignored. 32768x32768 needs 4,294,967,296 bytes and is refused by the INT_MAX
  // limit, where 32-bit arithmetic would have wrapped to 0.
  if (width < 1 || height < 1 || bytes > INT_MAX || size < static_cast<uint64_t>(bytes)) {
    return base::NewError(fmt::format("gdiplus: bad bitmap {}x{} ({} bytes)", width, height, size));
  }
  return {};
}

}  // namespace

base::Result<GdipBitmap> GdipBitmapOverPARGB(int width, int height, std::span<uint8_t> pixels) {
  if (base::Error err = CheckPARGB(width, height, pixels.size())) return err;
  // The stride fits an int because the check has capped the whole image at INT_MAX bytes.
  return GdipCreateBitmapFromScan0(width, height, width * 4, pixels.data());
}

// Copies the pixels, so the caller may free or change its buffer once this returns. The path is
// check, allocate, lock, verify the layout, copy row by row, unlock.
base::Result<GdipBitmap> GdipBitmapFromPARGB(int width, int height, std::span<const uint8_t> pixels) {
  if (base::Error err = CheckPARGB(width, height, pixels.size())) return err;
  GdipBitmap bitmap = BASE_TRY(GdipCreateBitmapFromScan0(width, height, 0, nullptr));
  Gdiplus::GpRect rect(0, 0, width, height);
  // Declared after the bitmap, so on an early return it is destroyed first and unlocks while the
  // bitmap still exists.
  BitsLock lock{bitmap.get()};
  // Locks the full area for writing in the bitmap's own pixel format, so the bytes can be copied
  // without conversion.
  int status = GCALL(GdipBitmapLockBits, bitmap.get(), &rect, static_cast<UINT>(Gdiplus::ImageLockModeWrite),
                     PixelFormat32bppPARGB, &lock.data);
  // The prefix tells which step failed; the status code is carried in the text alone.
  if (status != 0) return base::NewError("LockBits: " + GdipStatusError(status).text());
  lock.locked = true;
  const Gdiplus::BitmapData& data = lock.data;
  const int64_t row = int64_t{width} * 4;
  const int64_t stride = data.Stride;
  // The copy below trusts these values, so they are checked before any byte is written. A stride
  // may be negative for rows stored bottom-up, hence the comparison of its magnitude. Returning
  // here still unlocks, through the destructor.
  if (data.Scan0 == nullptr || data.Width != static_cast<UINT>(width) || data.Height != static_cast<UINT>(height) ||
      (stride < 0 ? -stride : stride) < row) {
    return base::NewError(fmt::format("LockBits: unexpected layout {}x{} stride {}", data.Width, data.Height,
                                      data.Stride));
  }
  auto* dest = static_cast<uint8_t*>(data.Scan0);
  for (int64_t i = 0; i < height; ++i) {
    // Source rows are packed, destination rows are stride bytes apart, so one large copy would not
    // do. With width 3 a row is 12 bytes; at stride 16, row 2 is read from offset 24 and written
    // at 32, and at stride -16 it is written 32 bytes before Scan0.
    std::memcpy(dest + i * stride, pixels.data() + i * row, static_cast<size_t>(row));
  }
  // Must come before the return, which moves the bitmap out of its handle: by then the destructor
  // has to have nothing left to unlock.
  status = lock.Unlock();
  if (status != 0) return base::NewError("UnlockBits: " + GdipStatusError(status).text());
  return bitmap;
}

void GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int x, int y, int w, int h) {
  GCALL(GdipDrawImageRectI, graphics, image, x, y, w, h);
}

// UnitPixel applies to the source rectangle. The three nulls mean no image attributes, no abort
// callback and no callback data. Sizes that differ scale the picture: a 16x16 source in a 32x32
// destination is doubled.
void GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, const RectF& dest, const RectF& source) {
  GCALL(GdipDrawImageRectRect, graphics, image, dest.X, dest.Y, dest.Width, dest.Height, source.X, source.Y,
        source.Width, source.Height, Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
}

GdipPath GdipCreatePath(FillMode fillMode) {
  GpPath* path = nullptr;
  if (GCALL(GdipCreatePath, static_cast<Gdiplus::GpFillMode>(fillMode), &path) != 0) return nullptr;
  return GdipPath(path);
}
// Angles are in degrees, clockwise from the x axis, on the ellipse that fits the rectangle. A
// top-left corner of radius 4 is an 8x8 rectangle with start 180 and sweep 90. In an open figure
// GDI+ joins the arc to the previous point with a line, so consecutive corner arcs produce the
// straight edges between them.
void GdipAddPathArc(GpPath* path, float x, float y, float w, float h, float startAngle, float sweepAngle) {
  GCALL(GdipAddPathArc, path, x, y, w, h, startAngle, sweepAngle);
}
void GdipAddPathLine(GpPath* path, float x1, float y1, float x2, float y2) {
  GCALL(GdipAddPathLine, path, x1, y1, x2, y2);
}
void GdipAddPathLines(GpPath* path, std::span<const PointF> points) {
  GCALL(GdipAddPathLine2, path, points.data(), static_cast<INT>(points.size()));
}
void GdipAddPathRectangle(GpPath* path, float x, float y, float w, float h) {
  GCALL(GdipAddPathRectangle, path, x, y, w, h);
}
void GdipAddPathEllipse(GpPath* path, float x, float y, float w, float h) {
  GCALL(GdipAddPathEllipse, path, x, y, w, h);
}
// Adds a closed figure of its own, unlike GdipAddPathLines, which extends the current one.
void GdipAddPathPolygon(GpPath* path, std::span<const PointF> points) {
  GCALL(GdipAddPathPolygon, path, points.data(), static_cast<INT>(points.size()));
}
// Begins a new figure and leaves the previous one open, while GdipClosePathFigure adds the line
// back to the figure's start.
void GdipStartPathFigure(GpPath* path) { GCALL(GdipStartPathFigure, path); }
void GdipClosePathFigure(GpPath* path) { GCALL(GdipClosePathFigure, path); }

// Filling treats open figures as if closed; GdipDrawPath strokes only the segments present, so an
// outline needs GdipClosePathFigure to meet its start.
void GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path) { GCALL(GdipFillPath, graphics, brush, path); }
void GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path) { GCALL(GdipDrawPath, graphics, pen, path); }
void GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, float x, float y, float w, float h) {
  GCALL(GdipFillRectangle, graphics, brush, x, y, w, h);
}
void GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, float x, float y, float w, float h) {
  GCALL(GdipFillEllipse, graphics, brush, x, y, w, h);
}
void GdipDrawLine(GpGraphics* graphics, GpPen* pen, float x1, float y1, float x2, float y2) {
  GCALL(GdipDrawLine, graphics, pen, x1, y1, x2, y2);
}

GdipSolidFill GdipCreateSolidFill(ARGB argb) {
  GpSolidFill* brush = nullptr;
  if (GCALL(GdipCreateSolidFill, argb, &brush) != 0) return nullptr;
  return GdipSolidFill(brush);
}

GdipLineBrush GdipCreateLineBrush(PointF start, PointF end, ARGB startArgb, ARGB endArgb, WrapMode wrapMode) {
  GpLineGradient* brush = nullptr;
  // The points are parameters held by value, so their addresses stay valid for the call.
  if (GCALL(GdipCreateLineBrush, &start, &end, startArgb, endArgb, static_cast<Gdiplus::GpWrapMode>(wrapMode),
            &brush) != 0) {
    return nullptr;
  }
  return GdipLineBrush(brush);
}

void GdipSetLinePresetBlend(GpLineGradient* brush, std::span<const ARGB> colours, std::span<const float> positions) {
  // One count is passed for both arrays, so a shorter positions span would be read past its end.
  // GDI+ also expects the first position to be 0 and the last 1, as in 0, 0.5, 1 for three
  // colours; that is left to the caller.
  if (colours.size() < 2 || positions.size() != colours.size()) return;
  GCALL(GdipSetLinePresetBlend, brush, colours.data(), positions.data(), static_cast<INT>(colours.size()));
}

GdipPen GdipCreatePen(ARGB argb, float width) {
  GpPen* pen = nullptr;
  if (GCALL(GdipCreatePen1, argb, width, Gdiplus::UnitPixel, &pen) != 0) return nullptr;
  return GdipPen(pen);
}

// The three settings are independent: if one fails it is counted and the others are still applied.
void GdipSetPenRound(GpPen* pen) {
  GCALL(GdipSetPenStartCap, pen, Gdiplus::LineCapRound);
  GCALL(GdipSetPenEndCap, pen, Gdiplus::LineCapRound);
  GCALL(GdipSetPenLineJoin, pen, Gdiplus::LineJoinRound);
}

GdipFontFamily GdipCreateFontFamily(std::string_view name) {
  // Keeps the converted name alive for the call that reads it through c_str().
  std::wstring wide = StrPtr(name);
  GpFontFamily* family = nullptr;
  if (GCALL(GdipCreateFontFamilyFromName, static_cast<const WCHAR*>(wide.c_str()),
            static_cast<Gdiplus::GpFontCollection*>(nullptr), &family) == 0 &&
      family != nullptr) {
    return GdipFontFamily(family);
  }
  // Starts the fallback from a clean output pointer, whatever the first attempt left there.
  family = nullptr;
  if (GCALL(GdipGetGenericFontFamilySansSerif, &family) != 0) return nullptr;
  return GdipFontFamily(family);
}

// The family is only borrowed and stays the caller's to release.
GdipFont GdipCreateFont(GpFontFamily* family, float size, FontStyle style) {
  GpFont* font = nullptr;
  if (GCALL(GdipCreateFont, static_cast<const GpFontFamily*>(family), size, static_cast<INT>(style),
            Gdiplus::UnitPixel, &font) != 0) {
    return nullptr;
  }
  return GdipFont(font);
}

GdipStringFormat GdipNewStringFormat(StringAlignment alignment, StringAlignment lineAlignment,
                                     StringTrimming trimming, StringFormatFlags flags) {
  GpStringFormat* generic = nullptr;  // belongs to GDI+: copied, never changed or deleted
  if (GCALL(GdipStringFormatGetGenericTypographic, &generic) != 0 || generic == nullptr) return nullptr;
  GpStringFormat* copy = nullptr;
  if (GCALL(GdipCloneStringFormat, static_cast<const GpStringFormat*>(generic), &copy) != 0) return nullptr;
  // Owned from here on. A setter that fails below is counted, but the format is still returned
  // with its other settings.
  GdipStringFormat format(copy);
  // Replaces the whole set of flags, so bits inherited from the generic format survive only if the
  // caller passes them.
  GCALL(GdipSetStringFormatFlags, format.get(), static_cast<INT>(flags));
  GCALL(GdipSetStringFormatAlign, format.get(), static_cast<Gdiplus::StringAlignment>(alignment));
  GCALL(GdipSetStringFormatLineAlign, format.get(), static_cast<Gdiplus::StringAlignment>(lineAlignment));
  GCALL(GdipSetStringFormatTrimming, format.get(), static_cast<Gdiplus::StringTrimming>(trimming));
  return format;
}

void GdipDrawString(GpGraphics* graphics, std::string_view text, GpFont* font, const RectF& layout,
                    GpStringFormat* format, GpBrush* brush) {
  std::wstring wide = StrPtr(text);
  if (wide.empty()) return;
  // The length is that of the wide string, in WCHAR units, which can differ from the byte length
  // of text.
  GCALL(GdipDrawString, graphics, static_cast<const WCHAR*>(wide.c_str()), static_cast<INT>(wide.size()),
        static_cast<const GpFont*>(font), &layout, static_cast<const GpStringFormat*>(format),
        static_cast<const GpBrush*>(brush));
}

// Adds the glyph outlines to the path rather than drawing them, so they can be filled or stroked
// like any shape. With no font object involved, family, style and size are passed separately.
void GdipAddPathString(GpPath* path, std::string_view text, GpFontFamily* family, FontStyle style, float size,
                       const RectF& layout, GpStringFormat* format) {
  std::wstring wide = StrPtr(text);
  if (wide.empty()) return;
  GCALL(GdipAddPathString, path, static_cast<const WCHAR*>(wide.c_str()), static_cast<INT>(wide.size()),
        static_cast<const GpFontFamily*>(family), static_cast<INT>(style), size, &layout,
        static_cast<const GpStringFormat*>(format));
}

RectF GdipMeasureString(GpGraphics* graphics, std::string_view text, GpFont* font, const RectF& layout,
                        GpStringFormat* format) {
  RectF box(0, 0, 0, 0);
  std::wstring wide = StrPtr(text);
  if (wide.empty()) return box;
  // The layout rectangle limits the measurement, so its width decides where text wraps. The last
  // two nulls decline the counts of characters fitted and lines filled.
  if (GCALL(GdipMeasureString, graphics, static_cast<const WCHAR*>(wide.c_str()), static_cast<INT>(wide.size()),
            static_cast<const GpFont*>(font), &layout, static_cast<const GpStringFormat*>(format), &box,
            static_cast<INT*>(nullptr), static_cast<INT*>(nullptr)) != 0) {
    // Returns fresh zeros instead of box, so the result does not depend on what a failed call
    // wrote there.
    return RectF(0, 0, 0, 0);
  }
  return box;
}

}  // namespace win32
