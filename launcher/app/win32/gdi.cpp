/*
 * Makes bitmaps whose pixels can be read straight from memory, marks window areas for repaint, and
 * creates fonts, text and window prints through GDI. NewDIB returns a bitmap already selected into
 * a memory context of its own; BitBltFrom, Pixels and Close all take a null context to mean a
 * closed bitmap. Text passes through StrPtr first, so the lengths given to GDI count UTF-16 units.
 * Nothing here flushes GDI, which leaves that to whoever reads the pixels after drawing.
 */
#include "launcher/app/win32/gdi.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "launcher/app/win32/bind.h"

namespace win32 {
namespace {

using PrintWindowFn = BOOL(WINAPI*)(HWND, HDC, UINT);
Optional<PrintWindowFn> kPrintWindow{L"user32.dll", "PrintWindow"};

// Edges are summed in 64 bits and clamped here: x = 2147483640 with width 100 gives a right edge
// of 2147483647, where a 32-bit sum would overflow.
LONG Clamp32(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

// The region block is 32 bytes of header and 16 per rectangle on every build.
static_assert(sizeof(RGNDATAHEADER) == 32 && sizeof(RECT) == 16);
#if defined(__i386__)
static_assert(sizeof(BITMAPINFOHEADER) == 40);
#endif

void DIB::Close() {
  if (DC == nullptr) return;
  // GDI does not delete a bitmap that is still selected into a context, so the earlier one goes
  // back first.
  if (old != nullptr) ::SelectObject(DC, old);
  if (Bitmap != nullptr) ::DeleteObject(Bitmap);
  ::DeleteDC(DC);
  // The null context makes a later Close, such as the destructor's, return at once. W and H keep
  // their values.
  DC = nullptr;
  Bitmap = nullptr;
  Bits = nullptr;
  old = nullptr;
}

std::span<uint8_t> DIB::Pixels() const {
  if (DC == nullptr || Bits == nullptr) return {};
  // Rows of 32-bit pixels need no padding, so the size is exact: 3 x 2 pixels give 24 bytes. The
  // sides are widened before multiplying to keep the product out of int.
  return {static_cast<uint8_t*>(Bits), static_cast<size_t>(W) * static_cast<size_t>(H) * 4};
}

bool DIB::BitBltFrom(HDC src, int x, int y) const {
  if (DC == nullptr) return false;
  return ::BitBlt(DC, 0, 0, W, H, src, x, y, SRCCOPY | CAPTUREBLT) != FALSE;
}

base::Result<std::shared_ptr<DIB>> NewDIB(int w, int h) {
  if (w < 1 || h < 1) return base::NewError("win32: bad DIB size");
  HDC screen = ::GetDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  ::SetLastError(0);
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Read before the clean-up calls below can change it. The zero set before the call keeps an
  // older error from being reported as this one.
  DWORD code = ::GetLastError();
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) ::DeleteObject(bitmap);
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
    if (code != 0) return base::WinError(code);
    return base::NewError("CreateDIBSection failed");
  }
  auto dib = std::make_shared<DIB>();
  dib->DC = ::CreateCompatibleDC(screen);
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  // The bitmap is not in the struct yet, and Close does nothing without a context, so this path
  // deletes it by hand.
  if (dib->DC == nullptr) {
    base::Error err = LastError();
    ::DeleteObject(bitmap);
    return err;
  }
  dib->Bitmap = bitmap;
  dib->Bits = bits;
  dib->W = w;
  dib->H = h;
  // Keeps the context's own bitmap, which Close must select back before it can delete ours.
  dib->old = ::SelectObject(dib->DC, bitmap);
  return dib;
}

void InvalidateRects(HWND hwnd, std::span<const int32_t> rects) {
  const size_t count = rects.size() / 4;
  if (count == 0) return;
  if (count == 1) {
    // One rect needs no region: a hover's repaint is mostly one.
    const RECT rect{rects[0], rects[1], Clamp32(int64_t{rects[0]} + rects[2]), Clamp32(int64_t{rects[1]} + rects[3])};
    ::InvalidateRect(hwnd, &rect, FALSE);
    return;
  }
  // One block holds the header with the rectangles right behind it, as ExtCreateRegion expects:
  // two rectangles take 32 + 2 * 16 = 64 bytes.
  std::vector<uint8_t> block(sizeof(RGNDATAHEADER) + count * sizeof(RECT));
  auto* header = reinterpret_cast<RGNDATAHEADER*>(block.data());
  auto* out = reinterpret_cast<RECT*>(block.data() + sizeof(RGNDATAHEADER));
  // Starts inside out, so the first rectangle replaces all four edges. Cells (0, 0, 8, 8) and (16,
  // 0, 8, 8) end as 0, 0, 24, 8.
  RECT bounds{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (size_t i = 0; i < count; ++i) {
    const int32_t* r = rects.data() + i * 4;
    RECT rect{r[0], r[1], Clamp32(int64_t{r[0]} + r[2]), Clamp32(int64_t{r[1]} + r[3])};
    out[i] = rect;
    bounds.left = std::min(bounds.left, rect.left);
    bounds.top = std::min(bounds.top, rect.top);
    bounds.right = std::max(bounds.right, rect.right);
    bounds.bottom = std::max(bounds.bottom, rect.bottom);
  }
  header->dwSize = sizeof(RGNDATAHEADER);
  header->iType = RDH_RECTANGLES;
  header->nCount = static_cast<DWORD>(count);
  header->nRgnSize = static_cast<DWORD>(count * sizeof(RECT));
  header->rcBound = bounds;
  HRGN region = ::ExtCreateRegion(nullptr, static_cast<DWORD>(block.size()), reinterpret_cast<RGNDATA*>(block.data()));
  // InvalidateRgn does not take the region over, so it is deleted here. The fallback also repaints
  // the gaps between the rectangles.
  if (region != nullptr) {
    ::InvalidateRgn(hwnd, region, FALSE);
    ::DeleteObject(region);
  } else {
    ::InvalidateRect(hwnd, &bounds, FALSE);
  }
}

HFONT CreateFont(std::string_view face, int pixelHeight, int weight) {
  std::wstring name = StrPtr(face);
  // A negative height asks for character height; a positive one would mean the cell, which
  // includes the internal leading.
  return ::CreateFontW(-pixelHeight, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, name.c_str());
}

void DrawText(HDC dc, std::string_view text, RECT* rect, UINT format) {
  std::wstring wide = StrPtr(text);
  if (wide.empty()) return;
  ::DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), rect, format);
}

int TextWidth(HDC dc, std::string_view text) {
  std::wstring wide = StrPtr(text);
  SIZE size{};
  if (wide.empty() || !::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size)) return 0;
  return size.cx;
}

bool PrintWindow(HWND hwnd, HDC dc, UINT flags) {
  auto print = kPrintWindow.Get();
  return print != nullptr && print(hwnd, dc, flags) != FALSE;
}

}  // namespace win32
