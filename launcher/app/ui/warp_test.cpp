/*
 * Checks ui::WarpRows and ui::RowWarp byte for byte against Reference, a plain scalar form of the
 * same filter, or against a whole-picture run of the warp itself. Pictures, sizes and placements
 * come from generators with fixed seeds, so a failing round comes back on the next run, and
 * SCOPED_TRACE prints its geometry. The random comparisons alternate between the wide kernels and
 * the narrower path through a switch that outlives a single test. The rest covers row clipping,
 * one-pixel sources, and work split into bands, chunks or column ranges.
 */
#include "launcher/app/ui/warp.h"

#include "launcher/app/ui/blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace ui {
namespace {

// The alpha bytes are random too, so a test that finds 255 in the output knows the warp set it
// rather than copied it.
std::vector<uint8_t> RandomPixels(std::mt19937& rng, int w, int h) {
  std::vector<uint8_t> pix(size_t(w) * h * 4);
  for (uint8_t& b : pix) b = uint8_t(rng());
  return pix;
}

// The same filter, one channel and one pixel at a time, straight from its definition.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& src, int sw, int sh, int w, int h, double offX,
                               double offY, double dw, double dh) {
  // Splits a source position into two neighbouring indices and the right one's weight in 256ths:
  // with n = 10, p = 3.25 gives 3, 4 and 64.
  auto pair = [](double p, int n, int& i0, int& i1, int& frac) {
    i0 = int(std::floor(p));
    // Keeps the pair inside the source. At the last pixel, p = n - 1, the left index steps back to
    // n - 2 and the weight becomes 256, all on the right one. With n = 1 both indices are 0 and
    // the weight is 0.
    if (i0 >= n - 1) i0 = std::max(0, n - 2);
    i1 = std::min(i0 + 1, n - 1);
    frac = int((p - i0) * 256 + 0.5);
  };
  auto at = [&](int x, int y, int c) { return int(src[(size_t(y) * sw + x) * 4 + c]); };
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    int r0, r1, fy;
    // Maps pixel centres, hence the two halves. Scaling 4 rows onto 8 at offset 0, row 1 lands on
    // 0.5 * 1.5 - 0.5 = 0.25, while row 0 lands on -0.25 and is clamped to 0. The clamp also gives
    // rows outside the destination rect the source's edge row.
    pair(std::clamp(sh / dh * (y + 0.5 - offY) - 0.5, 0.0, double(sh - 1)), sh, r0, r1, fy);
    for (int x = 0; x < w; ++x) {
      int c0, c1, fx;
      pair(std::clamp(sw / dw * (x + 0.5 - offX) - 0.5, 0.0, double(sw - 1)), sw, c0, c1, fx);
      for (int c = 0; c < 4; ++c) {
        // Vertical first, rounded to a whole byte, then horizontal. The order and the rounding in
        // between are part of the expected result: 10 and 20 with fy = 64 give (1920 + 1280 + 128)
        // >> 8 = 13, and the second blend starts from that 13.
        int left = (at(c0, r0, c) * (256 - fy) + at(c0, r1, c) * fy + 128) >> 8;
        int right = (at(c1, r0, c) * (256 - fy) + at(c1, r1, c) * fy + 128) >> 8;
        out[(size_t(y) * w + x) * 4 + c] = uint8_t((left * (256 - fx) + right * fx + 128) >> 8);
      }
      // Replaces the alpha that the channel loop has just blended.
      out[(size_t(y) * w + x) * 4 + 3] = 255;
    }
  }
  return out;
}

// At scale 1 each centre maps to its own index, so the weight is 0, or 256 in the last column and
// row where the pair steps back. Either way one source pixel counts in full and the copy is exact.
TEST(WarpRows, SameSizeAtTheOriginCopiesWithOpaqueAlpha) {
  std::mt19937 rng(7);
  const int w = 37, h = 23;
  std::vector<uint8_t> src = RandomPixels(rng, w, h), dst(src.size());
  WarpRows(dst.data(), w, h, src.data(), w, h, 0, 0, w, h, 0, h);
  // Done after the warp, which has to see the random alpha; from here on src is the expected
  // picture.
  for (size_t i = 3; i < src.size(); i += 4) src[i] = 255;
  EXPECT_EQ(dst, src);
}

// Buffers of exactly the source's size, so that a read past it is caught by the sanitizer.
TEST(WarpRows, OnePixelSourcesStretchWithoutReadingOutside) {
  struct Case {
    int sw, sh;
  } cases[] = {{1, 1}, {1, 9}, {9, 1}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh);
    std::vector<uint8_t> src = RandomPixels(rng, c.sw, c.sh);
    const int w = 13, h = 11;
    std::vector<uint8_t> dst(size_t(w) * h * 4);
    // The rect runs from -2.5 to 13 across and from 1.25 to 10 down, so its left part is cut off
    // and rows 0 and 10 have their centres outside it.
    WarpRows(dst.data(), w, h, src.data(), c.sw, c.sh, -2.5, 1.25, 15.5, 8.75, 0, h);
    EXPECT_EQ(dst, Reference(src, c.sw, c.sh, w, h, -2.5, 1.25, 15.5, 8.75));
    // Blending a value with itself returns it, since the weights add up to 256. Only three bytes
    // are compared because the source's alpha is random.
    if (c.sw == 1 && c.sh == 1) {
      for (int i = 0; i < w * h; ++i)
        ASSERT_TRUE(std::equal(dst.begin() + 4 * i, dst.begin() + 4 * i + 3, src.begin())) << "pixel " << i;
    }
  }
}

TEST(WarpRows, WritesOnlyTheRowsInsideTheDestination) {
  struct Case {
    int y0, y1;
    int firstWritten, endWritten;  // rows expected to change
  } cases[] = {
      {3, 3, 0, 0},    // empty range
      {5, 2, 0, 0},    // reversed
      {-4, 2, 0, 2},   // starts above the top
      {6, 20, 6, 8},   // ends below the bottom
      {9, 12, 0, 0},   // wholly below
      {-5, -1, 0, 0},  // wholly above
  };
  std::mt19937 rng(3);
  const int w = 6, h = 8;
  std::vector<uint8_t> src = RandomPixels(rng, 10, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rows " << c.y0 << ".." << c.y1);
    std::vector<uint8_t> dst(size_t(w) * h * 4, 0);
    WarpRows(dst.data(), w, h, src.data(), 10, 10, 0, 0, w, h, c.y0, c.y1);
    for (int y = 0; y < h; ++y) {
      // The buffer starts at zero and a written pixel has alpha 255, so a single non-zero byte
      // marks the row as written even if its colours are black.
      bool written = std::any_of(dst.begin() + 4 * w * y, dst.begin() + 4 * w * (y + 1), [](uint8_t b) { return b; });
      EXPECT_EQ(written, y >= c.firstWritten && y < c.endWritten) << "row " << y;
    }
  }
}

// With the eight-pixel kernels and without.
TEST(WarpRows, EqualsTheOneChannelReference) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> size(1, 48);
  // The zoom is relative to the destination, so the rect may cover just a part of it or reach well
  // past it, and the clamped edges get exercised as well.
  std::uniform_real_distribution<double> off(-12, 12), zoom(0.3, 3.2);
  for (int round = 0; round < 600; ++round) {
    SetWideKernelsForTesting(round % 2 == 0);
    const int sw = size(rng), sh = size(rng), w = size(rng), h = size(rng);
    const double offX = off(rng), offY = off(rng), dw = w * zoom(rng), dh = h * zoom(rng);
    SCOPED_TRACE(testing::Message() << sw << "x" << sh << " onto " << w << "x" << h << " at (" << offX << ", "
                                    << offY << ", " << dw << ", " << dh << ")");
    std::vector<uint8_t> src = RandomPixels(rng, sw, sh), dst(size_t(w) * h * 4);
    WarpRows(dst.data(), w, h, src.data(), sw, sh, offX, offY, dw, dh, 0, h);
    ASSERT_EQ(dst, Reference(src, sw, sh, w, h, offX, offY, dw, dh)) << (round % 2 ? "four" : "eight") << " at a time";
  }
  // Later tests in the same process expect the wide kernels on.
  SetWideKernelsForTesting(true);
}

// The background's own proportions: a source a little larger than the window, scaled by
// nearly one, so that neighbouring columns read neighbouring or the same source pixels.
TEST(WarpRows, NearlyOneToOneEqualsTheOneChannelReference) {
  std::mt19937 rng(76);
  // The warp steps 1 / zoom source pixels a column, about 0.98 to 1.06: below 1 two columns can
  // share a left pixel, above 1 one is skipped now and then.
  std::uniform_real_distribution<double> zoom(1.02 / 1.08, 1.10 / 1.08), off(-30, 0);
  for (int round = 0; round < 40; ++round) {
    SetWideKernelsForTesting(round % 2 == 0);
    const int w = 97 + int(rng() % 64), h = 5 + int(rng() % 8), sw = int(w * 1.1232), sh = int(h * 1.1232);
    // The picture is only 5 to 12 rows high, so the vertical offset is cut to between -3.75 and 0.
    const double z = zoom(rng), offX = off(rng), offY = off(rng) / 8;
    SCOPED_TRACE(testing::Message() << w << "x" << h << " zoom " << z << " at (" << offX << ", " << offY << ")");
    std::vector<uint8_t> src = RandomPixels(rng, sw, sh), dst(size_t(w) * h * 4);
    WarpRows(dst.data(), w, h, src.data(), sw, sh, offX, offY, sw * z, sh * z, 0, h);
    ASSERT_EQ(dst, Reference(src, sw, sh, w, h, offX, offY, sw * z, sh * z)) << (round % 2 ? "four" : "eight") << " at a time";
  }
  SetWideKernelsForTesting(true);
}

TEST(WarpRows, BandsAndChunksEqualOneCall) {
  std::mt19937 rng(5);
  const int sw = 173, sh = 97, w = 160, h = 90;
  std::vector<uint8_t> src = RandomPixels(rng, sw, sh), whole(size_t(w) * h * 4);
  WarpRows(whole.data(), w, h, src.data(), sw, sh, -7.3, -4.1, 171.2, 96.4, 0, h);
  for (int bands = 1; bands <= 4; ++bands) {
    SCOPED_TRACE(testing::Message() << bands << " bands");
    std::vector<uint8_t> banded(whole.size());
    // Integer division makes neighbouring bands meet: 90 rows in 4 bands split at 22, 45 and 67,
    // with no row missed or done twice.
    for (int i = 0; i < bands; ++i)
      WarpRows(banded.data(), w, h, src.data(), sw, sh, -7.3, -4.1, 171.2, 96.4, i * h / bands, (i + 1) * h / bands);
    EXPECT_EQ(banded, whole);
  }
  for (int chunk : {1, 7, 8, 200}) {
    SCOPED_TRACE(testing::Message() << "chunks of " << chunk << " rows");
    std::vector<uint8_t> chunked(whole.size());
    RowWarp warp(w, h, src.data(), sw, sh, -7.3, -4.1, 171.2, 96.4);
    // The last chunk may ask for rows past the end, such as 84 to 91 of 90, and counts on Rows to
    // limit them.
    for (int y = 0; y < h; y += chunk) warp.Rows(chunked.data(), y, y + chunk);
    EXPECT_EQ(chunked, whole);
  }
}

// Column ranges of rows, as the background job warps around opaque UI, over random
// pictures, placements and ranges (clipped, empty, one pixel, a row's tail, overlapping),
// one range a call or all in one: the pixels the whole rows get inside the ranges, the
// destination's own bytes outside them.
TEST(RowWarp, ColumnRangesWriteTheWholeRowsPixelsAndNothingElse) {
  std::mt19937 rng(318);
  std::uniform_int_distribution<int> size(1, 90);
  std::uniform_real_distribution<double> off(-12, 12), zoom(0.3, 3.2);
  for (int round = 0; round < 400; ++round) {
    SetWideKernelsForTesting(round % 2 == 0);
    const int sw = size(rng), sh = size(rng), w = size(rng), h = 1 + int(rng() % 12);
    const double offX = off(rng), offY = off(rng), dw = w * zoom(rng), dh = h * zoom(rng);
    std::vector<uint8_t> src = RandomPixels(rng, sw, sh), whole(size_t(w) * h * 4);
    RowWarp(w, h, src.data(), sw, sh, offX, offY, dw, dh).Rows(whole.data(), 0, h);
    // Random bytes rather than zeros, so that a stray write outside the ranges shows.
    const std::vector<uint8_t> before = RandomPixels(rng, w, h);
    std::vector<uint8_t> dst = before;
    RowWarp warp(w, h, src.data(), sw, sh, offX, offY, dw, dh);
    // A few ranges per row band, as a row's gaps between opaque runs come.
    const int y0 = int(rng() % h), y1 = y0 + 1 + int(rng() % (h - y0));
    // One flag a column for the union of the ranges; it serves for each row from y0 to y1.
    std::vector<uint8_t> inside(size_t(w), 0);
    std::vector<std::pair<int, int>> ranges;
    for (int n = 1 + int(rng() % 4); n > 0; --n) {
      // x0 runs from -3 to w + 2 and the length from 0 to w + 2, so ranges cross either edge or
      // are empty.
      int x0 = int(rng() % (w + 6)) - 3, x1 = x0 + int(rng() % (w + 3));
      // When x0 lies beyond w this turns the range round, and nothing may be written for it; the
      // marking loop below then does not run either.
      if (rng() % 4 == 0) x1 = w;
      warp.Cols(dst.data(), y0, y1, x0, x1);
      ranges.emplace_back(x0, x1);
      for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) inside[size_t(x)] = 1;
    }
    // All the ranges in one call: one vertical pass for them all.
    std::vector<uint8_t> listed = before;
    RowWarp(w, h, src.data(), sw, sh, offX, offY, dw, dh).Cols(listed.data(), y0, y1, ranges);
    // This shows only that the two ways agree; the pixel loop below then holds dst against the
    // whole picture.
    ASSERT_EQ(listed, dst) << "the ranges in one call";
    SCOPED_TRACE(testing::Message() << sw << "x" << sh << " onto " << w << "x" << h << " at (" << offX << ", "
                                    << offY << ", " << dw << ", " << dh << "), " << (round % 2 ? "four" : "eight")
                                    << " at a time");
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t at = (size_t(y) * w + x) * 4;
        const std::vector<uint8_t>& want = y >= y0 && y < y1 && inside[size_t(x)] ? whole : before;
        ASSERT_TRUE(std::equal(dst.begin() + at, dst.begin() + at + 4, want.begin() + at)) << "pixel " << x << ", " << y;
      }
  }
  SetWideKernelsForTesting(true);
}

}  // namespace
}  // namespace ui
