/*
 * Builds the GDI+ surfaces over memory they own and hands out views into it. A Backbuffer stacks a
 * graphics on a bitmap on a DIB's bits, so the three are made in that order and released in
 * reverse. An Image keeps its pixels and bitmap in one heap handle, and an ImageRef carries the
 * bare pointer to it, which the free functions at the end read through. ResampledOf joins the two:
 * it draws an image into a temporary Backbuffer and keeps the copied result in the handle.
 */
#include "launcher/app/ui/surface.h"

#include <cstring>
#include <utility>
#include <vector>

namespace ui {

// What an ImageRef points at: the one owner of an Image's bitmap.
// The bitmap draws from the handle's own premultiplied pixels, which the canvas also reads
// to copy a picture drawn at its own size; declared first, they outlive the bitmap.
struct ImageHandle {
  std::vector<uint8_t> Pix;
  win32::GdipBitmap Bitmap;
  // The last size it was resampled to, and the result.
  int SizedW = 0, SizedH = 0;
  // One entry per pixel. ResampledOf returns a span into this vector, so a span taken earlier does
  // not survive a request for another size.
  std::vector<uint32_t> Sized;
};

Backbuffer& Backbuffer::operator=(Backbuffer&& other) noexcept {
  if (this != &other) {
    // Member-wise assignment would free the old memory before the graphics drawing into it.
    Close();
    dib_ = std::move(other.dib_);
    bitmap_ = std::move(other.bitmap_);
    graphics_ = std::move(other.graphics_);
  }
  return *this;
}

void Backbuffer::Flush() const {
  if (graphics_) win32::GdipFlush(graphics_.get(), win32::FlushIntention::Sync);
  win32::GdiFlush();
}

void Backbuffer::Close() {
  graphics_.reset();
  bitmap_.reset();
  dib_.reset();
}

base::Result<Backbuffer> NewBackbuffer(int w, int h) {
  Backbuffer buffer;
  buffer.dib_ = BASE_TRY(win32::NewDIB(w, h));
  // The bitmap is given the address of the DIB's bits, not a copy, so GDI and GDI+ work on the
  // same bytes. A width of 100 gives a stride of 400.
  buffer.bitmap_ = BASE_TRY(win32::GdipCreateBitmapFromScan0(w, h, w * 4, static_cast<BYTE*>(buffer.dib_->Bits)));
  buffer.graphics_ = BASE_TRY(win32::GdipGetImageGraphicsContext(buffer.bitmap_.get()));
  win32::GpGraphics* g = buffer.graphics_.get();
  win32::GdipSetSmoothingMode(g, win32::SmoothingMode::AntiAlias);
  win32::GdipSetTextRenderingHint(g, win32::TextRenderingHint::AntiAliasGridFit);
  win32::GdipSetPixelOffsetMode(g, win32::PixelOffsetMode::Half);
  win32::GdipSetInterpolationMode(g, win32::InterpolationMode::HighQualityBicubic);
  win32::GdipSetCompositingQuality(g, win32::CompositingQuality::HighSpeed);
  return buffer;
}

Image& Image::operator=(Image&&) noexcept = default;
Image::Image() noexcept = default;
Image::Image(Image&&) noexcept = default;
Image::~Image() = default;

ImageRef Image::Ref() const {
  // Close drops only the handle, so a closed image still reports its old size here.
  if (!handle_) return ImageRef{.W = w_, .H = h_};
  return ImageRef{.W = w_, .H = h_, .Handle = handle_.get(), .Opaque = opaque_};
}

void Image::Close() { handle_.reset(); }

base::Result<Image> NewImage(Picture picture) { return NewImage(PreparePARGB(std::move(picture))); }

base::Result<Image> NewImage(PARGBPicture picture) {
  const int w = picture.W, h = picture.H;
  auto handle = std::make_unique<ImageHandle>();
  // The pixels must be in the handle before the bitmap is made over them. Moving the handle or the
  // Image later moves only a pointer, so the bitmap's memory stays put.
  handle->Pix = std::move(picture.Pix);
  handle->Bitmap = BASE_TRY(win32::GdipBitmapOverPARGB(w, h, handle->Pix));
  Image image;
  image.handle_ = std::move(handle);
  image.w_ = w;
  image.h_ = h;
  image.opaque_ = picture.Opaque;
  return image;
}

win32::GpBitmap* BitmapOf(const ImageRef& ref) { return ref.Handle != nullptr ? ref.Handle->Bitmap.get() : nullptr; }

std::span<const uint8_t> PixelsOf(const ImageRef& ref) {
  return ref.Handle != nullptr ? std::span<const uint8_t>(ref.Handle->Pix) : std::span<const uint8_t>();
}

std::span<const uint32_t> ResampledOf(const ImageRef& ref, int w, int h) {
  ImageHandle* handle = ref.Handle;
  if (handle == nullptr || w <= 0 || h <= 0) return {};
  // Only one size is kept: asking for 64x64, 32x32 and 64x64 again draws three times. The stored
  // size starts at 0x0, which the check above rules out, so the first request always draws.
  if (handle->SizedW != w || handle->SizedH != h) {
    base::Result<Backbuffer> buffer = NewBackbuffer(w, h);
    if (!buffer) return {};
    // Drawing blends over what is already there, so the buffer starts fully transparent.
    std::memset(buffer->Pixels().data(), 0, buffer->Pixels().size());
    win32::GdipDrawImageRectI(buffer->G(), handle->Bitmap.get(), 0, 0, w, h);
    buffer->Flush();
    const std::span<uint8_t> pixels = buffer->Pixels();
    handle->Sized.assign(pixels.size() / 4, 0);
    std::memcpy(handle->Sized.data(), pixels.data(), pixels.size());
    // Recorded after the copy, so when no buffer can be made the earlier size and pixels still
    // match.
    handle->SizedW = w;
    handle->SizedH = h;
  }
  return handle->Sized;
}

}  // namespace ui
