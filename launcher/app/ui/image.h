// Pictures: decoding embedded JPEG and PNG files and resampling them to the pixel sizes the
// window needs, the conversion to the byte order of GDI+ bitmaps and the compositor, and the
// encoders the self-test and the asset tool write files with.
//
//   ui::Picture art = BASE_TRY(ui::Decode(bytes));           // premultiplied once, here
//   ui::Picture bg = ui::ResizeCover(art, 1438, 809, 0.5, 0.5);
//   std::vector<uint8_t> bgra = ui::ToPARGB(bg);
//
// Resampling is a separable tent filter (wider support when shrinking) in single-precision
// floats over premultiplied values, so colours stay right at transparent edges. Every
// function is pure and may run on any thread; none can fail but Decode.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "launcher/app/ui/geometry.h"

namespace ui {

// A W x H picture of 4-byte pixels red, green, blue, alpha, premultiplied, rows top-down
// with a stride of 4 * W. Empty when W or H is 0.
struct Picture {
  int W = 0;
  int H = 0;
  std::vector<uint8_t> Pix;  // 4 * W * H bytes

  static Picture Sized(int w, int h);  // all transparent
  bool Empty() const { return W <= 0 || H <= 0; }
  uint8_t* At(int x, int y) { return Pix.data() + (size_t(y) * W + x) * 4; }
  const uint8_t* At(int x, int y) const { return Pix.data() + (size_t(y) * W + x) * 4; }
  friend bool operator==(const Picture&, const Picture&) = default;
};

// Opaque to portable code: the Windows half's bitmap behind an ImageRef.
struct ImageHandle;

// How the views hold a drawable picture: its pixel size and the handle of a bitmap made
// by the Windows half (null when there is none). A small value; copying it owns nothing.
struct ImageRef {
  int W = 0;
  int H = 0;
  ImageHandle* Handle = nullptr;
  bool Opaque = false;  // every pixel has alpha 255
  explicit operator bool() const { return Handle != nullptr; }
};

// Decodes a JPEG or PNG file from memory by its content into a premultiplied picture; the
// decoder's reason is the error's text for anything else or damaged data.
base::Result<Picture> Decode(std::span<const uint8_t> bytes);

// The whole picture scaled to w x h; empty for w or h <= 0.
Picture ResizeTo(const Picture& src, int w, int h);
// The largest part of the picture with the aspect of w x h, placed by the anchor (0..1),
// scaled to w x h.
Picture ResizeCover(const Picture& src, int w, int h, double ax, double ay);
// As ResizeCover, but for zoom > 1 the part 1/zoom as wide and high of the centred cover
// area, placed inside it by the anchor.
Picture ResizeCoverZoom(const Picture& src, int w, int h, double zoom, double ax, double ay);
// The cover crop in source pixels; the whole source when any size is not positive.
Rect CoverSrcRect(int srcW, int srcH, int dstW, int dstH, double ax, double ay);
// The source rect (in source pixels, fractional) of src resampled to w x h.
Picture ResampleRect(const Picture& src, const Rect& srcRect, int w, int h);

// The picture as premultiplied blue, green, red, alpha bytes, rows without gaps.
std::vector<uint8_t> ToPARGB(const Picture& src);
// The same, reordered in the picture's own bytes, which it takes (no new memory).
std::vector<uint8_t> ToPARGB(Picture&& src);
// A picture made ready, on any thread, for a platform image (ui::NewImage): its pixels as
// ToPARGB gives them, and whether every pixel is opaque (also when it has none).
struct PARGBPicture {
  std::vector<uint8_t> Pix;
  int W = 0, H = 0;
  bool Opaque = true;
};
PARGBPicture PreparePARGB(Picture&& src);
// The picture as straight (not premultiplied) red, green, blue, alpha bytes.
std::vector<uint8_t> ToStraightRGBA(const Picture& src);

// Straight RGBA rows (w x h, top to bottom) as the bytes of a PNG file, or of a JPEG file of
// quality 1 to 100 (alpha dropped); "png: bad image size" ("jpeg: ...") when the bytes do
// not fit the sides.
base::Result<std::string> EncodePNG(std::span<const uint8_t> rgba, int w, int h);
base::Result<std::string> EncodeJPEG(std::span<const uint8_t> rgba, int w, int h, int quality);

}  // namespace ui
