#include "launcher/app/ui/placeholder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/golden.h"

namespace ui {
namespace {

TEST(Placeholder, OpaqueAndDeterministic) {
  Picture a = PlaceholderBackground(97, 61);
  ASSERT_EQ(a.W, 97);
  ASSERT_EQ(a.H, 61);
  for (size_t i = 3; i < a.Pix.size(); i += 4) ASSERT_EQ(a.Pix[i], 255) << "pixel " << i / 4;
  EXPECT_EQ(PlaceholderBackground(97, 61), a);
  EXPECT_TRUE(PlaceholderBackground(0, 10).Empty());
}

TEST(Placeholder, SunDiscAtItsCentre) {
  // The pixel nearest (0.62·w, 0.3·h) is the disc colour (246, 236, 208) plus one dither
  // offset shared by the three channels.
  Picture p = PlaceholderBackground(200, 100);
  const uint8_t* sun = p.At(123, 29);
  EXPECT_NEAR(sun[0], 246, 2);
  EXPECT_EQ(sun[0] - sun[1], 246 - 236);
  EXPECT_EQ(sun[1] - sun[2], 236 - 208);
}

TEST(Placeholder, TopLeftPixelDither) {
  EXPECT_EQ(PixelHash(0, 0), 0);  // no star at the top-left
  EXPECT_NEAR(PixelHash(7919, 0), 0.06463, 1e-5);
  // The sky's top colour (4, 11, 20) less about 1.306.
  Picture p = PlaceholderBackground(320, 180);
  EXPECT_EQ((std::vector<uint8_t>(p.At(0, 0), p.At(0, 0) + 4)), (std::vector<uint8_t>{3, 10, 19, 255}));
}

// A pixel that stands out from its left and right neighbours by more than a smooth
// gradient, the glitter and the dither can make: a star.
bool StandsOut(const Picture& p, int x, int y) {
  for (int c = 0; c < 3; ++c) {
    int mean = (p.At(x - 1, y)[c] + p.At(x + 1, y)[c]) / 2;
    if (std::abs(p.At(x, y)[c] - mean) > 20) return true;
  }
  return false;
}

TEST(Placeholder, NoStarsInTheSea) {
  const int w = 640, h = 360;
  Picture p = PlaceholderBackground(w, h);
  int skyStars = 0;
  for (int y = 0; y < h; ++y) {
    double v = (y + 0.5) / h;
    for (int x = 1; x < w - 1; ++x) {
      if (!StandsOut(p, x, y)) continue;
      ASSERT_LT(v, 0.58) << "a star in the sea at " << x << "," << y;
      if (v < 0.45) ++skyStars;
    }
  }
  EXPECT_GT(skyStars, 0);  // the detector sees the stars that are there
}

TEST(Placeholder, MatchesGolden) {
#ifdef _WIN32
  const int tolerance = 1;  // Wine's maths library may differ by one step
#else
  const int tolerance = 0;
#endif
  Picture p = PlaceholderBackground(320, 180);
  EXPECT_TRUE(testing_support::MatchesGolden(p.W, p.H, p.Pix, UI_TESTDATA "/placeholder_320x180.png", tolerance));
}

}  // namespace
}  // namespace ui
