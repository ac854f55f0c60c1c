#include "launcher/app/ui/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ui {
namespace {

// A rounded rect about a w x h target, its edges on fractions of a pixel or now and then on
// whole pixels, with a radius from none to a pill's.
RoundBox RandomBox(std::mt19937& rng, int w = 40, int h = 40) {
  std::uniform_real_distribution<float> x(-4, static_cast<float>(w) + 4), y(-4, static_cast<float>(h) + 4);
  std::uniform_real_distribution<float> width(0, static_cast<float>(w) * 0.9f), height(0, static_cast<float>(h) * 0.9f);
  std::uniform_real_distribution<float> frac(0, 1);
  auto edge = [&](float v) { return rng() % 4 == 0 ? std::round(v) : v; };
  RoundBox s;
  s.L = edge(x(rng));
  s.T = edge(y(rng));
  s.R = s.L + edge(width(rng));
  s.B = s.T + edge(height(rng));
  const float most = std::min(s.R - s.L, s.B - s.T) / 2;
  const uint32_t pick = rng() % 5;
  s.Radius = pick == 0 ? 0 : pick == 1 ? most : most * frac(rng);
  return s;
}

TEST(RasterTest, CoverOfPlainBoxIsTheOverlapOfTheEdges) {
  const RoundBox s{1.25f, 2.5f, 4.75f, 3.0f, 0};
  EXPECT_FLOAT_EQ(Cover(s, 1, 2), 0.75f * 0.5f);
  EXPECT_FLOAT_EQ(Cover(s, 2, 2), 0.5f);
  EXPECT_FLOAT_EQ(Cover(s, 4, 2), 0.75f * 0.5f);
  EXPECT_EQ(Cover(s, 0, 2), 0.0f);
  EXPECT_EQ(Cover(s, 2, 3), 0.0f);
}

TEST(RasterTest, CornerPixelsFollowTheArc) {
  // A circle of radius 8 in a 16-pixel square: its centre pixel is whole, the square's
  // corner pixel outside the arc, and a pixel on the arc about half covered.
  const RoundBox circle{0, 0, 16, 16, 8};
  EXPECT_EQ(Cover(circle, 8, 8), 1.0f);
  EXPECT_EQ(Cover(circle, 0, 0), 0.0f);
  const float onArc = Cover(circle, 2, 2);  // its centre 0.22 inside the arc
  EXPECT_GT(onArc, 0.0f);
  EXPECT_LT(onArc, 1.0f);
}

// The runs of every row give every pixel exactly what Cover gives it, for rows and columns
// well past the shape on every side.
TEST(RasterTest, RowOfEqualsCoverOnEveryPixel) {
  std::mt19937 rng(46);
  for (int round = 0; round < 1500; ++round) {
    const RoundBox s = RandomBox(rng);
    SCOPED_TRACE(testing::Message() << "box " << s.L << ", " << s.T << ", " << s.R << ", " << s.B << " radius "
                                    << s.Radius);
    for (int y = static_cast<int>(std::floor(s.T)) - 2; y < static_cast<int>(std::ceil(s.B)) + 2; ++y) {
      const RowSpan row = RowOf(s, y);
      ASSERT_EQ(row.Cover, Overlap(y, s.T, s.B)) << "row " << y;
      if (row.Cover <= 0) {
        for (int x = static_cast<int>(s.L) - 2; x < static_cast<int>(s.R) + 3; ++x) ASSERT_EQ(Cover(s, x, y), 0.0f);
        continue;
      }
      ASSERT_LE(row.X0, row.A);
      ASSERT_LE(row.A, row.B);
      ASSERT_LE(row.B, row.X1);
      for (int x = static_cast<int>(std::floor(s.L)) - 2; x < static_cast<int>(std::ceil(s.R)) + 2; ++x) {
        const float cover = Cover(s, x, y);
        if (x < row.X0 || x >= row.X1) {
          ASSERT_EQ(cover, 0.0f) << "pixel " << x << ", " << y << " outside the row's runs";
        } else if (x >= row.A && x < row.B) {
          ASSERT_EQ(cover, row.Cover) << "pixel " << x << ", " << y << " in the row's constant run";
        }
      }
    }
  }
}

TEST(RasterTest, ShadeAtTakesEachPixelAtItsCentre) {
  // Two colours over 10 pixels from 0: pixel 0 at a twentieth, pixel 9 at nineteen.
  const Shade two{.C1 = Color{0x00000000}, .C2 = Color{0xC8C8C8C8}, .Vertical = true, .From = 0, .Length = 10};
  EXPECT_EQ(two.At(0).ARGB, 0x0A0A0A0Au);
  EXPECT_EQ(two.At(9).ARGB, 0xBEBEBEBEu);
  EXPECT_EQ(two.At(-5).ARGB, 0x00000000u);  // clamped before
  EXPECT_EQ(two.At(50).ARGB, 0xC8C8C8C8u);  // and after
  // Three stops mix premultiplied: halfway from opaque red to clear blue stays red.
  const Color colors[] = {Color{0xFFFF0000}, Color{0xFFFF0000}, Color{0x000000FF}};
  const double stops[] = {0, 0.5, 1};
  const Shade three{.C1 = colors[0], .C2 = colors[2], .From = 0, .Length = 4, .Colors = colors, .Stops = stops};
  EXPECT_EQ(three.At(0).ARGB, 0xFFFF0000u);
  EXPECT_EQ(three.At(2).ARGB, 0xBFFF0000u);  // t 0.625: a quarter of the way into the fade
}

}  // namespace
}  // namespace ui
