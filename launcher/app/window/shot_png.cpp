// The self-test's PNG encoder, compiled on its own: the encoder's file-local names would
// clash in a unity batch.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "launcher/app/window/shot_script.h"

namespace app {
namespace {

void appendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

base::Result<std::string> encodePng(std::span<const uint8_t> rgba, int width, int height) {
  if (width < 1 || height < 1 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return base::NewError("png: bad image size");
  std::string out;
  if (!stbi_write_png_to_func(appendBytes, &out, width, height, 4, rgba.data(), width * 4))
    return base::NewError("png: encoder failed");
  return out;
}

}  // namespace app
