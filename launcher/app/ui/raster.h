// The canvas's own rasteriser, portable: what its direct paths draw straight into a buffer
// of premultiplied BGRA pixels (rows top-down, stride 4 x width) when the clip lets them;
// coordinates here are pixels. Pure data and functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace ui {

// A shape's cover of its pixels, 0 to 255 a pixel (stride W), and where it starts: relative
// to the top-left corner of the box it was drawn in, or, placed, in the target's pixels.
struct CoverMask {
  int X = 0, Y = 0, W = 0, H = 0;
  std::vector<uint8_t> A;
};

}  // namespace ui
