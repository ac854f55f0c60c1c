#include "launcher/app/ui/effects.h"

#include <gtest/gtest.h>

#include <random>

#include <vector>

#include "launcher/app/ui/placeholder.h"

namespace ui {
namespace {

std::vector<uint8_t> pixelAt(const Picture& p, int x, int y) { return {p.At(x, y), p.At(x, y) + 4}; }

Picture filled(int w, int h, std::vector<uint8_t> rgba) {
  Picture p = Picture::Sized(w, h);
  for (size_t i = 0; i < p.Pix.size(); i += 4) std::copy(rgba.begin(), rgba.end(), p.Pix.begin() + i);
  return p;
}

TEST(Effects, SmoothstepBothWays) {
  EXPECT_EQ(Smoothstep(0, 1, -1), 0);
  EXPECT_EQ(Smoothstep(0, 1, 2), 1);
  EXPECT_DOUBLE_EQ(Smoothstep(0, 1, 0.25), 0.15625);
  EXPECT_DOUBLE_EQ(Smoothstep(0.3, 0, 0), 1);  // falling edge
  EXPECT_DOUBLE_EQ(Smoothstep(0.3, 0, 0.075), 1 - 0.15625);
}

TEST(Effects, BgElemCropsByItsAnchorOrFallsBack) {
  EXPECT_EQ(BgElem(64, 36, std::nullopt), PlaceholderBackground(64, 36));
  // A 106 x 106 grey source with a red border of 3 pixels: the 100 x 100 crop starts 3 in
  // and 3.72 down (1/1.06 of the cover area, anchored 0.62 down), so its left, right and
  // top edges stay grey and its bottom row takes some of the lower border.
  Picture src = filled(106, 106, {90, 90, 90, 255});
  for (int y = 0; y < 106; ++y) {
    for (int x = 0; x < 106; ++x) {
      if (x >= 3 && x < 103 && y >= 3 && y < 103) continue;
      uint8_t* red = src.At(x, y);
      red[0] = 255, red[1] = red[2] = 0;
    }
  }
  Picture out = BgElem(100, 100, src);
  ASSERT_EQ(out.W, 100);
  const std::vector<uint8_t> grey{90, 90, 90, 255};
  for (int i = 0; i < 99; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pixelAt(out, 0, i), grey);   // left
    EXPECT_EQ(pixelAt(out, 99, i), grey);  // right
    EXPECT_EQ(pixelAt(out, i, 0), grey);   // top
    EXPECT_GT(out.At(i, 99)[0], 150);      // bottom
  }
}

TEST(Effects, VignetteDarkness) {
  Picture v = VignetteLayer(1280, 720);
  ASSERT_EQ(v.W, 1280);
  ASSERT_EQ(v.H, 720);
  // The centre: darkness 0.1, the premultiplied (3, 16, 26)·0.1 at alpha 25.5 rounded up.
  EXPECT_EQ(pixelAt(v, 640, 360), (std::vector<uint8_t>{0, 2, 3, 26}));
  int lightest = 255;
  for (size_t i = 0; i < v.Pix.size(); i += 4) {
    lightest = std::min<int>(lightest, v.Pix[i + 3]);
    ASSERT_LE(v.Pix[i + 2], v.Pix[i + 3]);  // premultiplied
  }
  EXPECT_GE(lightest, 25);  // at least 10 % dark everywhere
  // Darker toward the bottom, the left edge and behind the logo than at the centre and
  // the right-hand middle, where the picture shows.
  struct {
    int x, y, atLeast;
  } darker[] = {
      {640, 719, 150},  // bottom edge
      {0, 360, 120},    // left edge
      {192, 122, 110},  // behind the logo (15 %, 17 %)
      {0, 719, 220},    // bottom-left corner, where the text sits
  };
  for (const auto& d : darker) {
    SCOPED_TRACE(testing::Message() << d.x << "," << d.y);
    EXPECT_GE(v.At(d.x, d.y)[3], d.atLeast);
  }
  EXPECT_LT(v.At(1000, 300)[3], 40);
  EXPECT_TRUE(VignetteLayer(0, 10).Empty());
}

// The overlay made in bands of rows, cut at random places of random sizes (the last band
// reaching past the bottom), is the one-pass overlay to the bit.
TEST(Effects, VignetteInBandsIsTheWholeOverlay) {
  std::mt19937 rng(11);
  for (int i = 0; i < 20; ++i) {
    const int w = 1 + int(rng() % 300), h = 1 + int(rng() % 200);
    Picture banded = Picture::Sized(w, h);
    for (int y = 0; y < h;) {
      const int next = y + 1 + int(rng() % 40);
      VignetteRows(banded, y, next);
      y = next;
    }
    ASSERT_EQ(banded, VignetteLayer(w, h)) << w << "x" << h;
  }
}

TEST(Effects, SeaCardShadesTheLowerPartOnly) {
  const int w = 100, h = 80;
  Picture card = SeaCard(w, h, filled(50, 50, {255, 255, 255, 255}), 1, 0.5, 0.5);
  ASSERT_EQ(card.W, w);
  ASSERT_EQ(card.H, h);
  for (int y = 0; y < h * 2 / 10; ++y)  // the top 20 % untouched
    for (int x = 0; x < w; ++x) ASSERT_EQ(pixelAt(card, x, y), (std::vector<uint8_t>{255, 255, 255, 255})) << x << "," << y;
  // At most 90 % shade toward (4, 16, 25): the bottom-left corner reaches the cap, the
  // bottom-right less.
  EXPECT_EQ(pixelAt(card, 0, h - 1), (std::vector<uint8_t>{29, 40, 48, 255}));
  EXPECT_GT(card.At(w - 1, h - 1)[0], 29);
  EXPECT_LT(card.At(w - 1, h - 1)[0], 100);
  for (size_t i = 0; i < card.Pix.size(); i += 4) ASSERT_GE(card.Pix[i], 29);

  // Without a picture: a crop of the placeholder landscape, opaque, the top untouched.
  Picture fallback = SeaCard(w, h, std::nullopt, 2.4, 0.78, 0.3);
  Picture base = ResizeCover(PlaceholderBackground(2 * w, 9 * w / 8), w, h, 0.6, 0.55);
  EXPECT_EQ(pixelAt(fallback, 10, 5), pixelAt(base, 10, 5));
  EXPECT_NE(pixelAt(fallback, 10, h - 1), pixelAt(base, 10, h - 1));
  EXPECT_TRUE(SeaCard(0, 5, std::nullopt, 1, 0.5, 0.5).Empty());
}

TEST(Effects, DesaturateKeepsAlpha) {
  struct {
    std::vector<uint8_t> in, want;
  } cases[] = {
      {{255, 0, 0, 255}, {61, 61, 61, 255}},       // 0.3 · 255 · 0.8 = 61.2
      {{0, 255, 0, 255}, {120, 120, 120, 255}},    // 0.59 · 255 · 0.8 = 120.36
      {{0, 0, 100, 128}, {8, 8, 8, 128}},          // translucent: alpha kept
      {{255, 255, 255, 255}, {204, 204, 204, 255}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    Picture out = Desaturate(filled(3, 2, c.in));
    ASSERT_EQ(out.W, 3);
    ASSERT_EQ(out.H, 2);
    EXPECT_EQ(pixelAt(out, 2, 1), c.want);
  }
}

}  // namespace
}  // namespace ui
