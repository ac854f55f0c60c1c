// Classic GDI: 32-bit top-down DIB sections (back buffers, capture targets), invalidation
// of many rectangles through one region, the edit boxes' GDI font, text on a device
// context, window printing, and the one-line wrappers the toolkit uses.
//
// A DIB and its memory context are used by one thread at a time; GdiFlush must come between
// GDI drawing into a DIB and reading its memory.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.h"

namespace win32 {

// A top-down 32-bit bitmap selected into a memory context of its own. Pixels: W x H,
// 4 bytes each (blue, green, red, alpha), rows top to bottom, stride W x 4. Not copied:
// holders share one through NewDIB's shared pointer. Destruction closes it.
struct DIB {
  HDC DC = nullptr;          // memory context; null once closed
  HBITMAP Bitmap = nullptr;  // the DIB section
  void* Bits = nullptr;      // pixel memory owned by the system, valid until Close
  int W = 0;
  int H = 0;
  HGDIOBJ old = nullptr;  // the context's bitmap before ours, put back on Close

  DIB() = default;
  DIB(const DIB&) = delete;
  DIB& operator=(const DIB&) = delete;
  ~DIB() { Close(); }

  // Frees the section and the context; a second call does nothing.
  void Close();
  // The pixel memory (no copy); empty once closed.
  std::span<uint8_t> Pixels() const;
  // Copies W x H pixels from (x, y) of src to the DIB, layered windows included.
  bool BitBltFrom(HDC src, int x, int y) const;
};

// A new DIB of w x h pixels; "win32: bad DIB size" when a side is below 1; else the thread's
// last error, or "CreateDIBSection failed" when there is none.
base::Result<std::shared_ptr<DIB>> NewDIB(int w, int h);

// Marks rectangles (x, y, width, height in client pixels; four numbers each, a trailing
// partial group ignored) as needing paint, without erasing, through one region (a single
// rectangle directly); when the region cannot be made, their bounding rectangle.
void InvalidateRects(HWND hwnd, std::span<const int32_t> rects);

// A GDI font whose character height is pixelHeight pixels (TrueType, ClearType). Null on
// failure. (The name is the system's macro: it reads CreateFontW after windows.h.)
HFONT CreateFont(std::string_view face, int pixelHeight, int weight);

// DrawTextW of the text into rect with DrawText flags; no call for an empty text.
void DrawText(HDC dc, std::string_view text, RECT* rect, UINT format);
// How many pixels wide the text is on one line in the font selected into dc
// (GetTextExtentPoint32W); 0 for an empty text or when the call fails.
int TextWidth(HDC dc, std::string_view text);

// Asks the window to paint itself into dc (flag 2: full content); false when the function
// is missing or fails.
bool PrintWindow(HWND hwnd, HDC dc, UINT flags);

inline HDC CreateCompatibleDC(HDC dc) { return ::CreateCompatibleDC(dc); }
inline HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) { return ::SelectObject(dc, object); }
inline bool DeleteObject(HGDIOBJ object) { return ::DeleteObject(object) != FALSE; }
inline bool DeleteDC(HDC dc) { return ::DeleteDC(dc) != FALSE; }
inline void GdiFlush() { ::GdiFlush(); }
inline bool BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  return ::BitBlt(dest, x, y, w, h, src, sx, sy, rop) != FALSE;
}
inline HBRUSH CreateSolidBrush(COLORREF colour) { return ::CreateSolidBrush(colour); }
inline COLORREF SetTextColor(HDC dc, COLORREF colour) { return ::SetTextColor(dc, colour); }
inline COLORREF SetBkColor(HDC dc, COLORREF colour) { return ::SetBkColor(dc, colour); }
inline int SetBkMode(HDC dc, int mode) { return ::SetBkMode(dc, mode); }
// RGB(r, g, b) is the system's own macro.

}  // namespace win32
