// The toolkit's two GDI+ surfaces (Windows only): the off-screen Backbuffer the window
// paints into and the compositor reads, and the Image, a bitmap of a decoded picture that
// the views draw through an ImageRef.
//
//   ui::Backbuffer frame = BASE_TRY(ui::NewBackbuffer(w, h));
//   ui::Canvas canvas(frame.G(), scale, fonts);
//   ... paint ...
//   frame.Flush();                       // before reading frame.Pixels()
//
//   ui::Image logo = BASE_TRY(ui::NewImage(picture));
//   painter.DrawImage(logo.Ref(), box);
//
// Main thread only, between GDI+ start-up and shutdown: every surface must be closed (or
// destroyed) before GDI+ shuts down.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/error.h"
#include "launcher/app/ui/image.h"
#include "launcher/app/win32/gdi.h"
#include "launcher/app/win32/gdiplus.h"

namespace ui {

// An off-screen drawing surface: a 32-bit top-down DIB section, a GDI+ bitmap sharing its
// pixel memory and a graphics object drawing into that bitmap. Pixels are blue, green, red,
// alpha, premultiplied, rows top-down with a stride of 4 x width. Move-only; destruction
// closes it.
class Backbuffer {
 public:
  Backbuffer() = default;
  Backbuffer(Backbuffer&& other) noexcept = default;
  Backbuffer& operator=(Backbuffer&& other) noexcept;
  ~Backbuffer() { Close(); }

  // The graphics object to paint with; null once closed.
  win32::GpGraphics* G() const { return graphics_.get(); }
  // The DIB (its memory context for GDI, its pixels for the compositor); null once closed.
  win32::DIB* DIB() const { return dib_.get(); }
  int W() const { return dib_ ? dib_->W : 0; }
  int H() const { return dib_ ? dib_->H : 0; }
  // The pixel memory, no copy; empty once closed. Call Flush before reading what was drawn.
  std::span<uint8_t> Pixels() const { return dib_ ? dib_->Pixels() : std::span<uint8_t>(); }

  // Waits until GDI+ has drawn everything, then flushes GDI, so that the DIB's bytes hold
  // all that was drawn before.
  void Flush() const;
  // Deletes the graphics, disposes of the bitmap and closes the DIB, each once; harmless
  // on a closed or empty buffer.
  void Close();

 private:
  friend base::Result<Backbuffer> NewBackbuffer(int w, int h);
  // Destroyed in reverse order: the graphics, then the bitmap, then the memory under them.
  std::shared_ptr<win32::DIB> dib_;
  win32::GdipBitmap bitmap_;
  win32::GdipGraphics graphics_;
};

// A w x h buffer, its graphics set for the toolkit: anti-aliased shapes, anti-aliased
// grid-fitted text, half-pixel offset, high-quality bicubic interpolation, high-speed
// compositing. The DIB's error comes back unchanged (a side below 1 is "win32: bad DIB
// size"); a later failure releases what was made and returns GDI+'s status error.
base::Result<Backbuffer> NewBackbuffer(int w, int h);

// A GDI+ bitmap holding a copy of a picture, with its size in pixels. Move-only;
// destruction closes it. An ImageRef taken from it is valid until it is closed.
class Image {
 public:
  // Out of line, like the destructor: the handle's type is complete only there.
  Image() noexcept;
  Image(Image&&) noexcept;
  Image& operator=(Image&&) noexcept;
  ~Image();

  int W() const { return w_; }
  int H() const { return h_; }
  // The drawable reference; it holds no bitmap once the image is closed.
  ImageRef Ref() const;
  // Disposes of the bitmap once; harmless on a closed or empty image.
  void Close();

 private:
  friend base::Result<Image> NewImage(PARGBPicture picture);
  int w_ = 0;
  int h_ = 0;
  bool opaque_ = false;
  std::unique_ptr<ImageHandle> handle_;
};

// The picture as a 32-bit premultiplied bitmap. A picture with no pixels fails with
// "gdiplus: bad bitmap 0x0 (0 bytes)"; GDI+'s status error for a failed creation.
base::Result<Image> NewImage(Picture picture);
// The same from a picture made ready on another thread (PreparePARGB).
base::Result<Image> NewImage(PARGBPicture picture);

// The bitmap behind a reference; null when it holds none.
win32::GpBitmap* BitmapOf(const ImageRef& ref);
// Its premultiplied pixels (blue, green, red, alpha; stride 4 x W); empty when it holds none.
std::span<const uint8_t> PixelsOf(const ImageRef& ref);
// The picture resampled to w x h as GDI+ draws it into a buffer (premultiplied, stride w),
// made on first use and kept with the image until another size is asked for; empty when the
// reference holds none or the buffer cannot be made.
std::span<const uint32_t> ResampledOf(const ImageRef& ref, int w, int h);

}  // namespace ui
