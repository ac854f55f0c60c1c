// GDI+ through its flat function set: start-up and shutdown, graphics over images, bitmaps
// from pixel buffers, rendering settings, clipping, paths, brushes, pens, fonts, string
// formats and text.
//
// gdiplus.dll is delay-loaded from the system folder; GdiplusStartup loads it first and
// reports a missing library, so no other wrapper may run before a successful start-up.
// Every GDI+ object made here is deleted by its creator with the matching wrapper, before
// GdiplusShutdown. A graphics object or bitmap is used by one thread at a time; the failure
// table may be read and written from any thread.
//
//   BASE_TRY(win32::GdiplusStartup());
//   Gdiplus::GpBitmap* bmp = BASE_TRY(win32::GdipBitmapFromPARGB(w, h, pixels));
//   Gdiplus::GpGraphics* g = BASE_TRY(win32::GdipGetImageGraphicsContext(bmp));
//   ...
//   win32::GdipDeleteGraphics(g);
//   win32::GdipDisposeImage(bmp);
//   win32::GdiplusShutdown();
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <map>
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
using Gdiplus::GpStringFormat;
using Gdiplus::PointF;
using Gdiplus::RectF;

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

base::Result<GpGraphics*> GdipGetImageGraphicsContext(GpImage* image);
void GdipDeleteGraphics(GpGraphics* graphics);
// intention 1 waits until the drawing is done.
void GdipFlush(GpGraphics* graphics, int intention);
void GdipGraphicsClear(GpGraphics* graphics, ARGB argb);

void GdipSetSmoothingMode(GpGraphics* graphics, int mode);
void GdipSetTextRenderingHint(GpGraphics* graphics, int mode);
void GdipSetPixelOffsetMode(GpGraphics* graphics, int mode);
void GdipSetInterpolationMode(GpGraphics* graphics, int mode);
void GdipSetCompositingQuality(GpGraphics* graphics, int mode);

// combine: 0 replaces the clip, 1 intersects with it.
void GdipSetClipRect(GpGraphics* graphics, float x, float y, float w, float h, int combine);
void GdipSetClipPath(GpGraphics* graphics, GpPath* path, int combine);
void GdipResetClip(GpGraphics* graphics);

// ---- Images --------------------------------------------------------------------------

// A bitmap over the caller's memory (which must outlive it), or over memory of GDI+'s own
// when pixels is null.
base::Result<GpBitmap*> GdipCreateBitmapFromScan0(int width, int height, int stride, int format, BYTE* pixels);
// A bitmap of GDI+'s own memory, filled from premultiplied pixels: rows top to bottom, each
// pixel blue, green, red, alpha. Fails with "gdiplus: bad bitmap WxH (N bytes)" when a side
// is below 1, the buffer is shorter than width x height x 4 bytes, or that byte count does
// not fit a 32-bit signed size (GDI+ strides and sizes are INT).
base::Result<GpBitmap*> GdipBitmapFromPARGB(int width, int height, std::span<const uint8_t> pixels);
void GdipDisposeImage(GpImage* image);
void GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int x, int y, int w, int h);

// ---- Paths and shapes ----------------------------------------------------------------

// fillMode: 0 alternate, 1 winding. Null on failure.
GpPath* GdipCreatePath(int fillMode);
void GdipDeletePath(GpPath* path);
void GdipAddPathArc(GpPath* path, float x, float y, float w, float h, float startAngle, float sweepAngle);
void GdipAddPathLine(GpPath* path, float x1, float y1, float x2, float y2);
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

GpBrush* GdipCreateSolidFill(ARGB argb);
// A linear gradient; the toolkit uses wrap mode 3 (tile, flipped in x and y).
GpLineGradient* GdipCreateLineBrush(PointF start, PointF end, ARGB startArgb, ARGB endArgb, int wrapMode);
// The gradient's colour stops (positions 0 to 1). Does nothing unless there are at least
// two colours and as many positions as colours.
void GdipSetLinePresetBlend(GpLineGradient* brush, std::span<const ARGB> colours, std::span<const float> positions);
void GdipDeleteBrush(GpBrush* brush);
// A pen whose width is in pixels; null on failure.
GpPen* GdipCreatePen(ARGB argb, float width);
// Round caps at both ends and round joins.
void GdipSetPenRound(GpPen* pen);
void GdipDeletePen(GpPen* pen);

// ---- Fonts and text ------------------------------------------------------------------

// The installed family of that name, else the generic sans-serif family (the failed
// creation is counted). Null only when both fail.
GpFontFamily* GdipCreateFontFamily(std::string_view name);
// A font of size pixels; style bits as GDI+ defines them (1 bold). Null on failure.
GpFont* GdipCreateFont(GpFontFamily* family, float size, int style);
void GdipDeleteFontFamily(GpFontFamily* family);
void GdipDeleteFont(GpFont* font);
// A copy of the generic typographic format with the flags, alignment, line alignment and
// trimming set, in that order. Null on failure.
GpStringFormat* GdipNewStringFormat(int alignment, int lineAlignment, int trimming, int flags);
void GdipDeleteStringFormat(GpStringFormat* format);

// The text wrappers make no call for an empty text (measuring then gives zeros, as does a
// failed measurement).
void GdipDrawString(GpGraphics* graphics, std::string_view text, GpFont* font, const RectF& layout,
                    GpStringFormat* format, GpBrush* brush);
void GdipAddPathString(GpPath* path, std::string_view text, GpFontFamily* family, int style, float size,
                       const RectF& layout, GpStringFormat* format);
RectF GdipMeasureString(GpGraphics* graphics, std::string_view text, GpFont* font, const RectF& layout,
                        GpStringFormat* format);

}  // namespace win32
