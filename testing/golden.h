// Pictures in tests: save a pixel buffer as PNG and compare it with a reference PNG (a
// "golden") kept beside the test, exactly or within a per-channel tolerance.
//
//   EXPECT_TRUE(testing_support::MatchesGolden(w, h, rgba, UI_TESTDATA "/placeholder_320x180.png"));
//   EXPECT_TRUE(testing_support::MatchesGolden(w, h, rgba, path, /*tolerance=*/1));
//
// On a mismatch the actual picture and a difference picture (differing pixels red over the
// dimmed reference) are written to golden-diff/ in the working folder, and their paths
// are in the failure message. With LAUNCHER_UPDATE_GOLDENS=1 in the environment (`make
// goldens`) a comparison that fails writes the actual picture as the new reference instead, and a
// difference picture when it changed: look at them before committing.
//
// Buffers are 4 bytes a pixel, red, green, blue, alpha, rows without gaps; their bytes are
// stored as they are (a premultiplied buffer is stored premultiplied), so the comparison is
// byte for byte. BGRA buffers (the window's DIBs) go through SwapRedBlue first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace testing_support {

struct PngPixels {
  int W = 0;
  int H = 0;
  std::vector<uint8_t> RGBA;
};

// The buffer with bytes 0 and 2 of every pixel exchanged (BGRA <-> RGBA).
std::vector<uint8_t> SwapRedBlue(std::span<const uint8_t> pixels);

// Writes a w x h RGBA buffer as a PNG file.
base::Error SavePng(const std::string& path, int w, int h, std::span<const uint8_t> rgba);
// Reads a PNG file as RGBA, whatever its colour type.
base::Result<PngPixels> LoadPng(const std::string& path);

// Success when the golden at goldenPath has the buffer's size and every channel of every
// pixel is within tolerance of it.
::testing::AssertionResult MatchesGolden(int w, int h, std::span<const uint8_t> rgba, const std::string& goldenPath,
                                         int tolerance = 0);

}  // namespace testing_support
