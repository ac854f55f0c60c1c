#include "launcher/app/ui/surface.h"

#include <utility>

namespace ui {

// What an ImageRef points at: the one owner of an Image's bitmap.
struct ImageHandle {
  win32::GdipBitmap Bitmap;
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
  if (!handle_) return ImageRef{.W = w_, .H = h_};
  return ImageRef{.W = w_, .H = h_, .Handle = handle_.get()};
}

void Image::Close() { handle_.reset(); }

base::Result<Image> NewImage(const Picture& picture) {
  std::vector<uint8_t> pixels = ToPARGB(picture);
  Image image;
  image.handle_ = std::make_unique<ImageHandle>(
      ImageHandle{BASE_TRY(win32::GdipBitmapFromPARGB(picture.W, picture.H, pixels))});
  image.w_ = picture.W;
  image.h_ = picture.H;
  return image;
}

win32::GpBitmap* BitmapOf(const ImageRef& ref) { return ref.Handle != nullptr ? ref.Handle->Bitmap.get() : nullptr; }

}  // namespace ui
