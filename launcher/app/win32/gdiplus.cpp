#include "launcher/app/win32/gdiplus.h"

#include <fmt/format.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "launcher/app/win32/bind.h"

namespace win32 {
namespace G = Gdiplus::DllExports;
namespace {

std::mutex g_failures_mu;
GdipFailureTable g_failures;  // guarded by g_failures_mu

std::mutex g_token_mu;
ULONG_PTR g_token = 0;  // guarded by g_token_mu; 0 while GDI+ is not running

void CountFailure(const char* name, int status) {
  std::lock_guard lock(g_failures_mu);
  ++g_failures[name][status];
}

// Calls a flat GDI+ function and counts a failing status under the function's name.
template <class F, class... A>
int gcall(const char* name, F fn, A... args) {
  int status = static_cast<int>(fn(args...));
  if (status != 0) CountFailure(name, status);
  return status;
}
#define GCALL(fn, ...) gcall(#fn, &G::fn, __VA_ARGS__)

}  // namespace

base::Error GdipStatusError(int status) {
  return base::WithPayload(base::NewError(fmt::format("gdiplus status {}", status)), GdipStatus{status});
}

GdipFailureTable GdipFailures() {
  std::lock_guard lock(g_failures_mu);
  return g_failures;
}

void ResetGdipFailuresForTesting() {
  std::lock_guard lock(g_failures_mu);
  g_failures.clear();
}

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
  input.SuppressBackgroundThread = FALSE;
  input.SuppressExternalCodecs = FALSE;
  std::lock_guard lock(g_token_mu);
  if (g_token != 0) return {};  // already running: one start-up, one token
  ULONG_PTR token = 0;
  int status = gcall("GdiplusStartup", &Gdiplus::GdiplusStartup, &token, static_cast<const Gdiplus::GdiplusStartupInput*>(&input),
                     static_cast<Gdiplus::GdiplusStartupOutput*>(nullptr));
  if (status != 0) return GdipStatusError(status);
  g_token = token;
  return {};
}

void GdiplusShutdown() {
  std::lock_guard lock(g_token_mu);
  if (g_token == 0) return;
  Gdiplus::GdiplusShutdown(g_token);
  g_token = 0;
}

base::Result<GpGraphics*> GdipGetImageGraphicsContext(GpImage* image) {
  GpGraphics* graphics = nullptr;
  int status = GCALL(GdipGetImageGraphicsContext, image, &graphics);
  if (status != 0) return GdipStatusError(status);
  return graphics;
}

void GdipDeleteGraphics(GpGraphics* graphics) { GCALL(GdipDeleteGraphics, graphics); }
void GdipFlush(GpGraphics* graphics, int intention) {
  GCALL(GdipFlush, graphics, static_cast<Gdiplus::GpFlushIntention>(intention));
}
void GdipGraphicsClear(GpGraphics* graphics, ARGB argb) { GCALL(GdipGraphicsClear, graphics, argb); }

void GdipSetSmoothingMode(GpGraphics* graphics, int mode) {
  GCALL(GdipSetSmoothingMode, graphics, static_cast<Gdiplus::SmoothingMode>(mode));
}
void GdipSetTextRenderingHint(GpGraphics* graphics, int mode) {
  GCALL(GdipSetTextRenderingHint, graphics, static_cast<Gdiplus::TextRenderingHint>(mode));
}
void GdipSetPixelOffsetMode(GpGraphics* graphics, int mode) {
  GCALL(GdipSetPixelOffsetMode, graphics, static_cast<Gdiplus::PixelOffsetMode>(mode));
}
void GdipSetInterpolationMode(GpGraphics* graphics, int mode) {
  GCALL(GdipSetInterpolationMode, graphics, static_cast<Gdiplus::InterpolationMode>(mode));
}
void GdipSetCompositingQuality(GpGraphics* graphics, int mode) {
  GCALL(GdipSetCompositingQuality, graphics, static_cast<Gdiplus::CompositingQuality>(mode));
}

void GdipSetClipRect(GpGraphics* graphics, float x, float y, float w, float h, int combine) {
  GCALL(GdipSetClipRect, graphics, x, y, w, h, static_cast<Gdiplus::CombineMode>(combine));
}
void GdipSetClipPath(GpGraphics* graphics, GpPath* path, int combine) {
  GCALL(GdipSetClipPath, graphics, path, static_cast<Gdiplus::CombineMode>(combine));
}
void GdipResetClip(GpGraphics* graphics) { GCALL(GdipResetClip, graphics); }

base::Result<GpBitmap*> GdipCreateBitmapFromScan0(int width, int height, int stride, int format, BYTE* pixels) {
  GpBitmap* bitmap = nullptr;
  int status = GCALL(GdipCreateBitmapFromScan0, width, height, stride, format, pixels, &bitmap);
  if (status != 0) return GdipStatusError(status);
  return bitmap;
}

base::Result<GpBitmap*> GdipBitmapFromPARGB(int width, int height, std::span<const uint8_t> pixels) {
  // The byte count in 64 bits: in 32 bits a huge size wraps to a small one and a short
  // buffer would pass.
  const int64_t bytes = int64_t{width} * int64_t{height} * 4;
  if (width < 1 || height < 1 || bytes > INT_MAX || pixels.size() < static_cast<uint64_t>(bytes)) {
    return base::NewError(fmt::format("gdiplus: bad bitmap {}x{} ({} bytes)", width, height, pixels.size()));
  }
  GpBitmap* bitmap = BASE_TRY(GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr));
  Gdiplus::GpRect rect(0, 0, width, height);
  Gdiplus::BitmapData data{};
  int status = GCALL(GdipBitmapLockBits, bitmap, &rect, static_cast<UINT>(Gdiplus::ImageLockModeWrite),
                     PixelFormat32bppPARGB, &data);
  if (status != 0) {
    GdipDisposeImage(bitmap);
    return base::NewError("LockBits: " + GdipStatusError(status).text());
  }
  const int64_t row = int64_t{width} * 4;
  const int64_t stride = data.Stride;
  if (data.Scan0 == nullptr || data.Width != static_cast<UINT>(width) || data.Height != static_cast<UINT>(height) ||
      (stride < 0 ? -stride : stride) < row) {
    GCALL(GdipBitmapUnlockBits, bitmap, &data);
    GdipDisposeImage(bitmap);
    return base::NewError(fmt::format("LockBits: unexpected layout {}x{} stride {}", data.Width, data.Height,
                                      data.Stride));
  }
  auto* dest = static_cast<uint8_t*>(data.Scan0);
  for (int64_t i = 0; i < height; ++i) {
    std::memcpy(dest + i * stride, pixels.data() + i * row, static_cast<size_t>(row));
  }
  status = GCALL(GdipBitmapUnlockBits, bitmap, &data);
  if (status != 0) {
    GdipDisposeImage(bitmap);
    return base::NewError("UnlockBits: " + GdipStatusError(status).text());
  }
  return bitmap;
}

void GdipDisposeImage(GpImage* image) { GCALL(GdipDisposeImage, image); }
void GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int x, int y, int w, int h) {
  GCALL(GdipDrawImageRectI, graphics, image, x, y, w, h);
}

GpPath* GdipCreatePath(int fillMode) {
  GpPath* path = nullptr;
  if (GCALL(GdipCreatePath, static_cast<Gdiplus::GpFillMode>(fillMode), &path) != 0) return nullptr;
  return path;
}
void GdipDeletePath(GpPath* path) { GCALL(GdipDeletePath, path); }
void GdipAddPathArc(GpPath* path, float x, float y, float w, float h, float startAngle, float sweepAngle) {
  GCALL(GdipAddPathArc, path, x, y, w, h, startAngle, sweepAngle);
}
void GdipAddPathLine(GpPath* path, float x1, float y1, float x2, float y2) {
  GCALL(GdipAddPathLine, path, x1, y1, x2, y2);
}
void GdipAddPathRectangle(GpPath* path, float x, float y, float w, float h) {
  GCALL(GdipAddPathRectangle, path, x, y, w, h);
}
void GdipAddPathEllipse(GpPath* path, float x, float y, float w, float h) {
  GCALL(GdipAddPathEllipse, path, x, y, w, h);
}
void GdipAddPathPolygon(GpPath* path, std::span<const PointF> points) {
  GCALL(GdipAddPathPolygon, path, points.data(), static_cast<INT>(points.size()));
}
void GdipStartPathFigure(GpPath* path) { GCALL(GdipStartPathFigure, path); }
void GdipClosePathFigure(GpPath* path) { GCALL(GdipClosePathFigure, path); }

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

GpBrush* GdipCreateSolidFill(ARGB argb) {
  Gdiplus::GpSolidFill* brush = nullptr;
  if (GCALL(GdipCreateSolidFill, argb, &brush) != 0) return nullptr;
  return brush;
}

GpLineGradient* GdipCreateLineBrush(PointF start, PointF end, ARGB startArgb, ARGB endArgb, int wrapMode) {
  GpLineGradient* brush = nullptr;
  if (GCALL(GdipCreateLineBrush, &start, &end, startArgb, endArgb, static_cast<Gdiplus::GpWrapMode>(wrapMode),
            &brush) != 0) {
    return nullptr;
  }
  return brush;
}

void GdipSetLinePresetBlend(GpLineGradient* brush, std::span<const ARGB> colours, std::span<const float> positions) {
  if (colours.size() < 2 || positions.size() != colours.size()) return;
  GCALL(GdipSetLinePresetBlend, brush, colours.data(), positions.data(), static_cast<INT>(colours.size()));
}

void GdipDeleteBrush(GpBrush* brush) { GCALL(GdipDeleteBrush, brush); }

GpPen* GdipCreatePen(ARGB argb, float width) {
  GpPen* pen = nullptr;
  if (GCALL(GdipCreatePen1, argb, width, Gdiplus::UnitPixel, &pen) != 0) return nullptr;
  return pen;
}

void GdipSetPenRound(GpPen* pen) {
  GCALL(GdipSetPenStartCap, pen, Gdiplus::LineCapRound);
  GCALL(GdipSetPenEndCap, pen, Gdiplus::LineCapRound);
  GCALL(GdipSetPenLineJoin, pen, Gdiplus::LineJoinRound);
}

void GdipDeletePen(GpPen* pen) { GCALL(GdipDeletePen, pen); }

GpFontFamily* GdipCreateFontFamily(std::string_view name) {
  std::wstring wide = StrPtr(name);
  GpFontFamily* family = nullptr;
  if (GCALL(GdipCreateFontFamilyFromName, static_cast<const WCHAR*>(wide.c_str()),
            static_cast<Gdiplus::GpFontCollection*>(nullptr), &family) == 0 &&
      family != nullptr) {
    return family;
  }
  family = nullptr;
  if (GCALL(GdipGetGenericFontFamilySansSerif, &family) != 0) return nullptr;
  return family;
}

GpFont* GdipCreateFont(GpFontFamily* family, float size, int style) {
  GpFont* font = nullptr;
  if (GCALL(GdipCreateFont, static_cast<const GpFontFamily*>(family), size, style, Gdiplus::UnitPixel, &font) != 0) return nullptr;
  return font;
}

void GdipDeleteFontFamily(GpFontFamily* family) { GCALL(GdipDeleteFontFamily, family); }
void GdipDeleteFont(GpFont* font) { GCALL(GdipDeleteFont, font); }

GpStringFormat* GdipNewStringFormat(int alignment, int lineAlignment, int trimming, int flags) {
  GpStringFormat* generic = nullptr;  // belongs to GDI+: copied, never changed or deleted
  if (GCALL(GdipStringFormatGetGenericTypographic, &generic) != 0 || generic == nullptr) return nullptr;
  GpStringFormat* format = nullptr;
  if (GCALL(GdipCloneStringFormat, static_cast<const GpStringFormat*>(generic), &format) != 0) return nullptr;
  GCALL(GdipSetStringFormatFlags, format, flags);
  GCALL(GdipSetStringFormatAlign, format, static_cast<Gdiplus::StringAlignment>(alignment));
  GCALL(GdipSetStringFormatLineAlign, format, static_cast<Gdiplus::StringAlignment>(lineAlignment));
  GCALL(GdipSetStringFormatTrimming, format, static_cast<Gdiplus::StringTrimming>(trimming));
  return format;
}

void GdipDeleteStringFormat(GpStringFormat* format) { GCALL(GdipDeleteStringFormat, format); }

void GdipDrawString(GpGraphics* graphics, std::string_view text, GpFont* font, const RectF& layout,
                    GpStringFormat* format, GpBrush* brush) {
  std::wstring wide = StrPtr(text);
  if (wide.empty()) return;
  GCALL(GdipDrawString, graphics, static_cast<const WCHAR*>(wide.c_str()), static_cast<INT>(wide.size()),
        static_cast<const GpFont*>(font), &layout, static_cast<const GpStringFormat*>(format),
        static_cast<const GpBrush*>(brush));
}

void GdipAddPathString(GpPath* path, std::string_view text, GpFontFamily* family, int style, float size,
                       const RectF& layout, GpStringFormat* format) {
  std::wstring wide = StrPtr(text);
  if (wide.empty()) return;
  GCALL(GdipAddPathString, path, static_cast<const WCHAR*>(wide.c_str()), static_cast<INT>(wide.size()),
        static_cast<const GpFontFamily*>(family), style, size, &layout, static_cast<const GpStringFormat*>(format));
}

RectF GdipMeasureString(GpGraphics* graphics, std::string_view text, GpFont* font, const RectF& layout,
                        GpStringFormat* format) {
  RectF box(0, 0, 0, 0);
  std::wstring wide = StrPtr(text);
  if (wide.empty()) return box;
  if (GCALL(GdipMeasureString, graphics, static_cast<const WCHAR*>(wide.c_str()), static_cast<INT>(wide.size()),
            static_cast<const GpFont*>(font), &layout, static_cast<const GpStringFormat*>(format), &box,
            static_cast<INT*>(nullptr), static_cast<INT*>(nullptr)) != 0) {
    return RectF(0, 0, 0, 0);
  }
  return box;
}

}  // namespace win32
