// The picture codecs: the decoder behind Decode and the encoders, compiled once and on
// their own (the codecs' file-local names would clash in a unity batch). Only the two
// formats the launcher embeds and writes.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include <algorithm>
#include <string>

#include "launcher/app/ui/image.h"

namespace ui {
namespace {

void appendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

bool fits(std::span<const uint8_t> rgba, int w, int h) {
  return w >= 1 && h >= 1 && rgba.size() == static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
}

}  // namespace

base::Result<std::string> EncodePNG(std::span<const uint8_t> rgba, int w, int h) {
  if (!fits(rgba, w, h)) return base::NewError("png: bad image size");
  std::string out;
  if (!stbi_write_png_to_func(appendBytes, &out, w, h, 4, rgba.data(), w * 4)) return base::NewError("png: encoder failed");
  return out;
}

base::Result<std::string> EncodeJPEG(std::span<const uint8_t> rgba, int w, int h, int quality) {
  if (!fits(rgba, w, h)) return base::NewError("jpeg: bad image size");
  std::string out;
  if (!stbi_write_jpg_to_func(appendBytes, &out, w, h, 4, rgba.data(), quality))
    return base::NewError("jpeg: encoder failed");
  return out;
}

std::vector<uint8_t> ToStraightRGBA(const Picture& src) {
  std::vector<uint8_t> out(src.Pix.size());
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    const int a = src.Pix[i + 3];
    for (int c = 0; c < 3; ++c) out[i + c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (src.Pix[i + c] * 255 + a / 2) / a));
    out[i + 3] = static_cast<uint8_t>(a);
  }
  return out;
}

}  // namespace ui
