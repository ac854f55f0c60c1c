// The picture codecs: Decode and the encoders, compiled once and on their own (the codecs'
// file-local names would clash in a unity batch). Only the two formats the launcher embeds
// and writes.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace ui {
namespace {

// The decoder's allocations go through these. While Decode runs, the one request of the
// picture's size (the decoder asks a byte or so more) is served from the picture's own
// buffer, so that the pixels are decoded straight into it: one picture-sized buffer, not
// a second one and a copy. Whatever else the decoder does with that buffer, Decode copies
// its result when it lands elsewhere, so the output never depends on the decoder's ways.
struct decodeTarget {
  unsigned char* pix = nullptr;
  size_t size = 0;  // pix holds size + kSlack bytes
  bool given = false;
};
constexpr size_t kSlack = 16;
thread_local decodeTarget* t_target = nullptr;

void* codecMalloc(size_t size) {
  if (decodeTarget* t = t_target; t && !t->given && size >= t->size && size <= t->size + kSlack) {
    t->given = true;
    return t->pix;
  }
  return std::malloc(size);
}

void codecFree(void* p) {
  if (decodeTarget* t = t_target; t && p == t->pix) return;  // the picture's own
  std::free(p);
}

void* codecRealloc(void* p, size_t size) {
  decodeTarget* t = t_target;
  if (!t || p != t->pix) return std::realloc(p, size);
  void* moved = std::malloc(size);
  if (moved) std::memcpy(moved, p, std::min(size, t->size + kSlack));
  return moved;
}

}  // namespace
}  // namespace ui

#define STBI_MALLOC(size) ::ui::codecMalloc(size)
#define STBI_FREE(p) ::ui::codecFree(p)
#define STBI_REALLOC(p, size) ::ui::codecRealloc(p, size)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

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

base::Result<Picture> Decode(std::span<const uint8_t> bytes) {
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels) || w < 1 || h < 1 ||
      size_t(w) * size_t(h) > (SIZE_MAX - kSlack) / 4) {
    return base::NewError(stbi_failure_reason() ? stbi_failure_reason() : "cannot decode picture");
  }
  Picture out;
  out.Pix.assign(size_t(w) * size_t(h) * 4 + kSlack, 0);
  decodeTarget target{out.Pix.data(), size_t(w) * size_t(h) * 4};
  t_target = &target;
  int dw = 0, dh = 0;
  stbi_uc* straight = stbi_load_from_memory(bytes.data(), int(bytes.size()), &dw, &dh, &channels, 4);
  t_target = nullptr;
  if (!straight) return base::NewError(stbi_failure_reason() ? stbi_failure_reason() : "cannot decode picture");
  if (straight != target.pix) {
    // Decoded elsewhere after all: copied in.
    if (dw == w && dh == h) std::memcpy(target.pix, straight, target.size);
    std::free(straight);
  }
  if (dw != w || dh != h) return base::NewError("cannot decode picture");
  out.Pix.resize(target.size);
  out.W = w;
  out.H = h;
  // Straight to premultiplied alpha, once, with 16-bit intermediate channels: c·0x101 times
  // a·0x101 over 0xFFFF, back to 8 bits. Opaque and fully transparent pixels are exact. A
  // JPEG (its start of image marker first) has no alpha: every pixel came out opaque, and
  // the pass over a window-sized picture would change nothing.
  const bool jpeg = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
  for (size_t i = 0; !jpeg && i < out.Pix.size(); i += 4) {
    const uint32_t a = out.Pix[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) out.Pix[i + c] = uint8_t(out.Pix[i + c] * 0x101u * (a * 0x101u) / 0xFFFFu >> 8);
  }
  return out;
}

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
