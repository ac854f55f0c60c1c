// GDI+ through its flat function set: start-up and shutdown, graphics over images, bitmaps
// from pixel buffers, rendering settings, clipping, paths, brushes, pens, fonts, string
// formats and text.
//
// gdiplus.dll is delay-loaded from the system folder; GdiplusStartup loads it first and
// reports a missing library, so no other wrapper may run before a successful start-up.
// Every GDI+ object made here comes back in an owning handle (a unique_ptr whose deleter
// makes the matching delete call), so it is released on every way out of its owner; the
// functions that use an object borrow it as a plain pointer (handle.get()). Every handle must
// be gone before GdiplusShutdown. A graphics object or bitmap is used by one thread at a
// time; the failure table may be read and written from any thread.
//
//   BASE_TRY(win32::GdiplusStartup());
//   win32::GdipBitmap bmp = BASE_TRY(win32::GdipBitmapFromPARGB(w, h, pixels));
//   win32::GdipGraphics g = BASE_TRY(win32::GdipGetImageGraphicsContext(bmp.get()));
//   win32::GdipSolidFill brush = win32::GdipCreateSolidFill(0xFF000000);
//   win32::GdipFillRectangle(g.get(), brush.get(), 0, 0, 10, 10);
//   ...                                   // brush, g and bmp are deleted as they go
//   win32::GdiplusShutdown();
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace win32 {

using Gdiplus::ARGB;
using Gdiplus::GpBitmap;
using Gdiplus::GpBrush;
using Gdiplus::GpFont;
using Gdiplus::GpFontFamily;
using Gdiplus::GpGraphics;
using Gdiplus::GpImage;
using Gdiplus::GpLineGradient;
using Gdiplus::GpPath;
using Gdiplus::GpPen;
using Gdiplus::GpSolidFill;
using Gdiplus::GpStringFormat;
using Gdiplus::PointF;
using Gdiplus::RectF;

// ---- Owning handles ------------------------------------------------------------------

// Deletes a GDI+ object with the call that matches its kind (a failing delete is counted
// like any other call). Null is never passed: unique_ptr skips it.
struct GdipDeleter {
  void operator()(GpGraphics* graphics) const;
  void operator()(GpImage* image) const;  // bitmaps
  void operator()(GpPath* path) const;
  void operator()(GpBrush* brush) const;  // solid and gradient brushes
  void operator()(GpPen* pen) const;
  void operator()(GpFontFamily* family) const;
  void operator()(GpFont* font) const;
  void operator()(GpStringFormat* format) const;
};

using GdipGraphics = std::unique_ptr<GpGraphics, GdipDeleter>;
using GdipBitmap = std::unique_ptr<GpBitmap, GdipDeleter>;
using GdipPath = std::unique_ptr<GpPath, GdipDeleter>;
using GdipSolidFill = std::unique_ptr<GpSolidFill, GdipDeleter>;
using GdipLineBrush = std::unique_ptr<GpLineGradient, GdipDeleter>;
using GdipPen = std::unique_ptr<GpPen, GdipDeleter>;
using GdipFontFamily = std::unique_ptr<GpFontFamily, GdipDeleter>;
using GdipFont = std::unique_ptr<GpFont, GdipDeleter>;
using GdipStringFormat = std::unique_ptr<GpStringFormat, GdipDeleter>;

// ---- Modes -----------------------------------------------------------------------------
// The values are GDI+'s own; only those the program uses are named.

enum class FlushIntention {
  Flush = 0,  // queue the pending drawing and return
  Sync = 1,   // return when the drawing is done
};

enum class SmoothingMode {
  None = 3,       // aliased edges
  AntiAlias = 4,  // anti-aliased edges of shapes and lines
};

enum class TextRenderingHint {
  AntiAliasGridFit = 3,  // anti-aliased glyphs fitted to the pixel grid
};

enum class PixelOffsetMode {
  Half = 4,  // pixel centres at half coordinates
};

enum class InterpolationMode {
  NearestNeighbor = 5,     // exact copies at 1:1
  HighQualityBicubic = 7,  // resampling when scaled
};

enum class CompositingQuality {
  HighSpeed = 1,  // plain source-over blending
};

enum class CombineMode {
  Replace = 0,    // the new region becomes the clip
  Intersect = 1,  // the clip shrinks to its overlap with the new region
};

enum class FillMode {
  Alternate = 0,  // even-odd: nested figures leave holes
  Winding = 1,    // non-zero: overlapping figures fill
};

enum class WrapMode {
  TileFlipXY = 3,  // a gradient mirrors itself beyond its end points
};

// Font style bits.
enum class FontStyle {
  Regular = 0,
  Bold = 1,
};

enum class StringAlignment {
  Near = 0,    // left, or top for the line alignment
  Center = 1,  // centred
  Far = 2,     // right, or bottom
};

enum class StringTrimming {
  None = 0,               // no trimming
  EllipsisCharacter = 3,  // cut at a character, with an ellipsis
  EllipsisWord = 4,       // cut at a word, with an ellipsis
  EllipsisPath = 5,       // an ellipsis in the middle, keeping the last path segment
};

// String format bits; combine with |.
enum class StringFormatFlags {
  None = 0,
  NoWrap = 0x1000,     // one line
  LineLimit = 0x2000,  // only whole lines inside the layout rect
  NoClip = 0x4000,     // drawing may leave the layout rect
};
constexpr StringFormatFlags operator|(StringFormatFlags a, StringFormatFlags b) {
  return static_cast<StringFormatFlags>(static_cast<int>(a) | static_cast<int>(b));
}

// ---- Status and failures -----------------------------------------------------------------

// The payload of a GDI+ failure: the status code (0 is Ok, 14 font family not found, ...).
// The error's text is "gdiplus status <code>"; read the code with
// base::FindPayload<win32::GdipStatus>(err).
struct GdipStatus {
  int code = 0;
};
base::Error GdipStatusError(int status);

// Function name -> status -> number of calls that returned it.
using GdipFailureTable = std::map<std::string, std::map<int, int64_t>>;
// A copy of the table of failed GDI+ calls. It only grows and outlives the shutdown.
GdipFailureTable GdipFailures();
// Test seam: empties the failure table.
void ResetGdipFailuresForTesting();

// The status of creating the named family from the installed fonts (0: installed), not
// counted in the failure table. Needs a running GDI+.
int GdipFontFamilyStatus(std::string_view name);

// ---- Start-up and graphics ----------------------------------------------------------

// Loads gdiplus.dll from the system folder (its load error is returned as it is) and starts
// GDI+ version 1. A failing status comes back as a GdipStatus error. Call once.
base::Error GdiplusStartup();
// Shuts GDI+ down when it runs; a second call does nothing.
void GdiplusShutdown();

// A graphics object drawing into the image, which must outlive it.
base::Result<GdipGraphics> GdipGetImageGraphicsContext(GpImage* image);
void GdipFlush(GpGraphics* graphics, FlushIntention intention);
void GdipGraphicsClear(GpGraphics* graphics, ARGB argb);

void GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode);
void GdipSetTextRenderingHint(GpGraphics* graphics, TextRenderingHint mode);
void GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode);
void GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode);
void GdipSetCompositingQuality(GpGraphics* graphics, CompositingQuality mode);

void GdipSetClipRect(GpGraphics* graphics, float x, float y, float w, float h, CombineMode combine);
void GdipSetClipPath(GpGraphics* graphics, GpPath* path, CombineMode combine);
void GdipResetClip(GpGraphics* graphics);

// ---- Images --------------------------------------------------------------------------

// A 32-bit premultiplied (PARGB) bitmap over the caller's memory (which must outlive it),
// or over memory of GDI+'s own when pixels is null (stride 0).
base::Result<GdipBitmap> GdipCreateBitmapFromScan0(int width, int height, int stride, BYTE* pixels);
// A bitmap of GDI+'s own memory, filled from premultiplied pixels: rows top to bottom, each
// pixel blue, green, red, alpha. Fails with "gdiplus: bad bitmap WxH (N bytes)" when a side
// is below 1, the buffer is shorter than width x height x 4 bytes, or that byte count does
// not fit a 32-bit signed size (GDI+ strides and sizes are INT).
base::Result<GdipBitmap> GdipBitmapFromPARGB(int width, int height, std::span<const uint8_t> pixels);
// The same checks, but the bitmap draws from the caller's memory (stride 4 x width), which must
// outlive it: a picture kept by the caller is not held twice.
base::Result<GdipBitmap> GdipBitmapOverPARGB(int width, int height, std::span<uint8_t> pixels);
void GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int x, int y, int w, int h);
// The source rectangle (pixels of the image) drawn into the destination rectangle.
void GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, const RectF& dest, const RectF& source);

// ---- Paths and shapes ----------------------------------------------------------------

// Null on failure.
GdipPath GdipCreatePath(FillMode fillMode);
void GdipAddPathArc(GpPath* path, float x, float y, float w, float h, float startAngle, float sweepAngle);
void GdipAddPathLine(GpPath* path, float x1, float y1, float x2, float y2);
// Straight segments through the points in order, in the current figure.
void GdipAddPathLines(GpPath* path, std::span<const PointF> points);
void GdipAddPathRectangle(GpPath* path, float x, float y, float w, float h);
void GdipAddPathEllipse(GpPath* path, float x, float y, float w, float h);
void GdipAddPathPolygon(GpPath* path, std::span<const PointF> points);
void GdipStartPathFigure(GpPath* path);
void GdipClosePathFigure(GpPath* path);

void GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);
void GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path);
void GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, float x, float y, float w, float h);
void GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, float x, float y, float w, float h);
void GdipDrawLine(GpGraphics* graphics, GpPen* pen, float x1, float y1, float x2, float y2);

// ---- Brushes and pens ----------------------------------------------------------------

// Null on failure.
GdipSolidFill GdipCreateSolidFill(ARGB argb);
// A linear gradient from start to end; null on failure.
GdipLineBrush GdipCreateLineBrush(PointF start, PointF end, ARGB startArgb, ARGB endArgb, WrapMode wrapMode);
// The gradient's colour stops (positions 0 to 1). Does nothing unless there are at least
// two colours and as many positions as colours.
void GdipSetLinePresetBlend(GpLineGradient* brush, std::span<const ARGB> colours, std::span<const float> positions);
// A pen whose width is in pixels; null on failure.
GdipPen GdipCreatePen(ARGB argb, float width);
// Round caps at both ends and round joins.
void GdipSetPenRound(GpPen* pen);

// ---- Fonts and text ------------------------------------------------------------------

// The installed family of that name, else the generic sans-serif family (the failed
// creation is counted). Null only when both fail.
GdipFontFamily GdipCreateFontFamily(std::string_view name);
// A font of size pixels. Null on failure.
GdipFont GdipCreateFont(GpFontFamily* family, float size, FontStyle style);
// A copy of the generic typographic format with the flags, alignment, line alignment and
// trimming set, in that order. Null on failure.
GdipStringFormat GdipNewStringFormat(StringAlignment alignment, StringAlignment lineAlignment,
                                     StringTrimming trimming, StringFormatFlags flags);

// The text wrappers make no call for an empty text (measuring then gives zeros, as does a
// failed measurement).
void GdipDrawString(GpGraphics* graphics, std::string_view text, GpFont* font, const RectF& layout,
                    GpStringFormat* format, GpBrush* brush);
void GdipAddPathString(GpPath* path, std::string_view text, GpFontFamily* family, FontStyle style, float size,
                       const RectF& layout, GpStringFormat* format);
RectF GdipMeasureString(GpGraphics* graphics, std::string_view text, GpFont* font, const RectF& layout,
                        GpStringFormat* format);

}  // namespace win32
