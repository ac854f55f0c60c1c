#include "launcher/app/ui/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "base/bands.h"
#include "launcher/app/ui/blend.h"
#include "launcher/app/ui/test_pixels.h"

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

// The premultiplied pixel of a colour with straight alpha.
uint32_t Premultiplied(Color c) { return ScaleChannels(c.ARGB | 0xFF000000u, c.Alpha()); }

// A colour with straight alpha: now and then opaque or clear.
Color RandomColor(std::mt19937& rng) {
  const uint32_t pick = rng() % 6;
  const uint32_t a = pick == 0 ? 255 : pick == 1 ? 0 : rng() % 256;
  return Color{a << 24 | static_cast<uint32_t>(rng() & 0xFFFFFF)};
}

std::vector<uint32_t> RandomPixels(std::mt19937& rng, size_t n) {
  std::vector<uint32_t> out(n);
  for (uint32_t& p : out) p = RandomPixel(rng);
  return out;
}

// A cover with clear, whole and partly covered bytes, placed about the w x h target.
CoverMask RandomMask(std::mt19937& rng, int w, int h) {
  CoverMask m;
  m.W = 1 + static_cast<int>(rng() % static_cast<uint32_t>(w));
  m.H = 1 + static_cast<int>(rng() % static_cast<uint32_t>(h));
  m.X = static_cast<int>(rng() % static_cast<uint32_t>(w)) - m.W / 2;
  m.Y = static_cast<int>(rng() % static_cast<uint32_t>(h)) - m.H / 2;
  m.A.resize(static_cast<size_t>(m.W) * m.H);
  for (uint8_t& a : m.A) {
    const uint32_t pick = rng() % 4;
    a = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<uint8_t>(rng());
  }
  return m;
}

// Whole pixels within the w x h target: all of it now and then.
PxRect RandomBounds(std::mt19937& rng, int w, int h) {
  if (rng() % 3 == 0) return {0, 0, w, h};
  const int x = static_cast<int>(rng() % static_cast<uint32_t>(w)), y = static_cast<int>(rng() % static_cast<uint32_t>(h));
  return {x, y, 1 + static_cast<int>(rng() % static_cast<uint32_t>(w - x)),
          1 + static_cast<int>(rng() % static_cast<uint32_t>(h - y))};
}

// Two colours or three with stops, along either axis of the box.
struct RandomShade {
  Color Colors[3];
  double Stops[3] = {0, 0, 1};
  Shade Value;
  RandomShade(std::mt19937& rng, const RoundBox& box) {
    for (Color& c : Colors) c = RandomColor(rng);
    Stops[1] = std::uniform_real_distribution<double>(0, 1)(rng);
    const bool vertical = rng() % 2 == 0;
    const float from = vertical ? box.T : box.L, to = vertical ? box.B : box.R;
    Value = Shade{.C1 = Colors[0], .C2 = Colors[2], .Vertical = vertical, .From = from - 1, .Length = to - from + 2};
    if (rng() % 2 == 0) {
      Value.Colors = Colors;
      Value.Stops = Stops;
    }
  }
};

// The clip's cover of pixel (x, y) besides its bounds.
float ClipCover(const RasterClip& clip, int x, int y) {
  float cover = clip.Round != nullptr ? Cover(*clip.Round, x, y) : 1.0f;
  if (const CoverMask* m = clip.Polygon) {
    const int mx = x - m->X, my = y - m->Y;
    const bool in = mx >= 0 && my >= 0 && mx < m->W && my < m->H;
    cover *= in ? static_cast<float>(m->A[static_cast<size_t>(my) * m->W + mx]) / 255.0f : 0.0f;
  }
  return cover;
}

bool InBounds(const PxRect& r, int x, int y) { return x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H; }

// The plain rule of a fill, a pixel at a time over the whole target.
void ReferenceFill(std::vector<uint32_t>& pixels, int w, const RasterClip& clip, const RoundBox& outer,
                   const RoundBox* hole, Color c, const Shade* shade) {
  for (int y = 0; y < static_cast<int>(pixels.size()) / w; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!InBounds(clip.Bounds, x, y)) continue;
      const float shape = std::max(0.0f, Cover(outer, x, y) - (hole != nullptr ? Cover(*hole, x, y) : 0.0f));
      const float cover = shape * ClipCover(clip, x, y);
      const Color colour = shade == nullptr ? c : shade->At(static_cast<float>(shade->Vertical ? y : x));
      const int level = std::min(255, static_cast<int>(colour.Alpha() * cover + 0.5f));
      if (level > 0) BlendSolid(&pixels[static_cast<size_t>(y) * w + x], 1, ScaleChannels(colour.ARGB | 0xFF000000u, level));
    }
  }
}

::testing::AssertionResult SamePixels(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int w) {
  for (size_t i = 0; i < want.size(); ++i) {
    if (got[i] != want[i]) {
      std::ostringstream text;
      text << "pixel " << i % w << ", " << i / w << ": " << std::hex << got[i] << ", the plain rule gives " << want[i];
      return ::testing::AssertionFailure() << text.str();
    }
  }
  return ::testing::AssertionSuccess();
}

// One random fill over a w x h target: fractional edges and radii, with and without a hole,
// under no shaped clip, a rounded one or a polygon's cover, in one colour or a shade.
void CheckRandomFill(std::mt19937& rng, int w, int h, base::BandPool* bands) {
  const RoundBox outer = RandomBox(rng, w, h);
  std::optional<RoundBox> hole;
  if (rng() % 3 == 0) {
    std::uniform_real_distribution<float> part(0, 0.5f), frac(0, 1);
    const float width = outer.R - outer.L, height = outer.B - outer.T;
    hole = RoundBox{outer.L + width * part(rng), outer.T + height * part(rng), outer.R - width * part(rng),
                    outer.B - height * part(rng), 0};
    hole->Radius = std::min(hole->R - hole->L, hole->B - hole->T) / 2 * frac(rng);
  }
  const RoundBox round = RandomBox(rng, w, h);
  const CoverMask mask = RandomMask(rng, w, h);
  RasterClip clip{.Bounds = RandomBounds(rng, w, h)};
  const uint32_t kind = rng() % 3;
  if (kind == 1) clip.Round = &round;
  if (kind == 2) clip.Polygon = &mask;
  const Color c = RandomColor(rng);
  const RandomShade shade(rng, outer);
  const Shade* shading = rng() % 2 == 0 ? &shade.Value : nullptr;
  SCOPED_TRACE(::testing::Message() << "outer " << outer.L << ", " << outer.T << ", " << outer.R << ", " << outer.B
                                    << " r " << outer.Radius << (hole ? " with a hole" : "") << ", clip kind " << kind
                                    << ", colour " << std::hex << c.ARGB << (shading ? " shaded" : ""));
  const std::vector<uint32_t> before = RandomPixels(rng, static_cast<size_t>(w) * h);
  std::vector<uint32_t> fast = before, plain = before;
  FillShape(RasterTarget{fast.data(), w, h}, clip, outer, hole ? &*hole : nullptr, c, shading, bands);
  ReferenceFill(plain, w, clip, outer, hole ? &*hole : nullptr, c, shading);
  ASSERT_TRUE(SamePixels(fast, plain, w));
}

TEST(RasterTest, FillEqualsThePlainRule) {
  std::mt19937 rng(4601);
  for (int round = 0; round < 4000; ++round) {
    SCOPED_TRACE(round);
    CheckRandomFill(rng, 48, 40, nullptr);
    if (HasFailure()) return;
  }
}

// Large enough for bands of rows: each band replays its own rows.
TEST(RasterTest, FillInBandsEqualsThePlainRule) {
  base::BandPool pool(3);
  std::mt19937 rng(4602);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    CheckRandomFill(rng, 820, 500, round % 2 == 0 ? &pool : nullptr);
    if (HasFailure()) return;
  }
}

// A shape's runs, worked out once, fill as the plain rule and FillShape do under pixel
// bounds: in any colour, under any bounds, with and without a hole, over random pixels.
TEST(RasterTest, FillFromRunsEqualsTheFill) {
  std::mt19937 rng(4603);
  constexpr int w = 48, h = 40;
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(round);
    const RoundBox outer = RandomBox(rng, w, h);
    std::optional<RoundBox> hole;
    if (rng() % 4 != 0) {
      std::uniform_real_distribution<float> part(0, 0.5f), frac(0, 1);
      const float width = outer.R - outer.L, height = outer.B - outer.T;
      hole = RoundBox{outer.L + width * part(rng), outer.T + height * part(rng), outer.R - width * part(rng),
                      outer.B - height * part(rng), 0};
      hole->Radius = std::min(hole->R - hole->L, hole->B - hole->T) / 2 * frac(rng);
    }
    const ShapeRuns runs = PlanShape(outer, hole ? &*hole : nullptr);
    // One plan serves every colour and bounds.
    for (int use = 0; use < 3; ++use) {
      const RasterClip clip{.Bounds = RandomBounds(rng, w, h)};
      const Color c = RandomColor(rng);
      SCOPED_TRACE(::testing::Message() << "outer " << outer.L << ", " << outer.T << ", " << outer.R << ", "
                                        << outer.B << " r " << outer.Radius << (hole ? " with a hole" : "")
                                        << ", colour " << std::hex << c.ARGB);
      const std::vector<uint32_t> before = RandomPixels(rng, static_cast<size_t>(w) * h);
      std::vector<uint32_t> planned = before, filled = before, plain = before;
      FillRuns(RasterTarget{planned.data(), w, h}, clip.Bounds, runs, c);
      FillShape(RasterTarget{filled.data(), w, h}, clip, outer, hole ? &*hole : nullptr, c, nullptr, nullptr);
      ReferenceFill(plain, w, clip, outer, hole ? &*hole : nullptr, c, nullptr);
      ASSERT_TRUE(SamePixels(planned, plain, w));
      ASSERT_TRUE(SamePixels(planned, filled, w));
    }
  }
}

// A picture of random pixels placed about the target, with a stride past its width.
struct RandomPicture {
  PxRect At;
  int Stride = 0;
  std::vector<uint32_t> Pixels;
  RandomPicture(std::mt19937& rng, int w, int h) {
    At.W = 1 + static_cast<int>(rng() % static_cast<uint32_t>(w));
    At.H = 1 + static_cast<int>(rng() % static_cast<uint32_t>(h));
    At.X = static_cast<int>(rng() % static_cast<uint32_t>(w + At.W)) - At.W;
    At.Y = static_cast<int>(rng() % static_cast<uint32_t>(h + At.H)) - At.H;
    Stride = At.W + static_cast<int>(rng() % 3);
    Pixels = RandomPixels(rng, static_cast<size_t>(Stride) * At.H);
  }
  uint32_t PixelAt(int x, int y) const { return Pixels[static_cast<size_t>(y - At.Y) * Stride + (x - At.X)]; }
};

// A picture blended, or copied (whole, or around random holes that may overlap or reach
// past it), under no shaped clip or a rounded one, against the plain rule of each pixel:
// the picture's pixel scaled by the clip's cover, then blended over; a copy's pixel in a
// hole kept.
void CheckRandomPicture(std::mt19937& rng, int w, int h, base::BandPool* bands) {
  const RandomPicture picture(rng, w, h);
  const RoundBox round = RandomBox(rng, w, h);
  RasterClip clip{.Bounds = RandomBounds(rng, w, h)};
  if (rng() % 2 == 0) clip.Round = &round;
  SCOPED_TRACE(::testing::Message() << "picture at " << picture.At.X << ", " << picture.At.Y << " size "
                                    << picture.At.W << " x " << picture.At.H << (clip.Round ? ", rounded clip" : ""));
  const std::vector<uint32_t> before = RandomPixels(rng, static_cast<size_t>(w) * h);
  std::vector<PxRect> holes(rng() % 4);
  for (PxRect& hole : holes) hole = RandomBounds(rng, w, h);
  std::vector<uint32_t> blended = before, copied = before, around = before, plainBlend = before, plainCopy = before,
                        plainAround = before;
  const RasterTarget target{blended.data(), w, h};
  BlendPixels(target, clip, picture.Pixels.data(), picture.Stride, picture.At, bands);
  CopyPixels(RasterTarget{copied.data(), w, h}, clip.Bounds, picture.Pixels.data(), picture.Stride, picture.At,
             bands);
  CopyPixelsAround(RasterTarget{around.data(), w, h}, clip.Bounds, picture.Pixels.data(), picture.Stride, picture.At,
                   holes, bands);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!InBounds(clip.Bounds, x, y) || !InBounds(picture.At, x, y)) continue;
      const size_t i = static_cast<size_t>(y) * w + x;
      const uint32_t s = ScaleChannels(picture.PixelAt(x, y), static_cast<uint32_t>(ClipCover(clip, x, y) * 255 + 0.5f));
      BlendOver(&plainBlend[i], &s, 1);
      plainCopy[i] = picture.PixelAt(x, y);
      if (std::ranges::none_of(holes, [&](const PxRect& hole) { return InBounds(hole, x, y); }))
        plainAround[i] = picture.PixelAt(x, y);
    }
  }
  ASSERT_TRUE(SamePixels(blended, plainBlend, w)) << "blended";
  ASSERT_TRUE(SamePixels(copied, plainCopy, w)) << "copied";
  ASSERT_TRUE(SamePixels(around, plainAround, w)) << "copied around " << holes.size() << " holes";
}

TEST(RasterTest, PicturesEqualThePlainRule) {
  std::mt19937 rng(4603);
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    CheckRandomPicture(rng, 48, 40, nullptr);
    if (HasFailure()) return;
  }
  base::BandPool pool(3);
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    CheckRandomPicture(rng, 820, 500, round % 2 == 0 ? &pool : nullptr);
    if (HasFailure()) return;
  }
}

// A cover tinted in one colour, by rows (a vertical shade) and by columns (a horizontal one),
// against the shade's colour at each pixel scaled by the cover's byte.
TEST(RasterTest, TintEqualsTheShadePerPixel) {
  std::mt19937 rng(4604);
  std::vector<uint32_t> tinted, columns;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const int w = 48, h = 40;
    const CoverMask mask = RandomMask(rng, w, h);
    const PxRect cut = PxRect{mask.X, mask.Y, mask.W, mask.H}.Intersect(RandomBounds(rng, w, h));
    if (cut.W <= 0 || cut.H <= 0) continue;
    const Color c = RandomColor(rng);
    const RandomShade shade(rng, RandomBox(rng, w, h));
    const Shade* shading = rng() % 3 == 0 ? nullptr : &shade.Value;
    TintCover(mask, mask.X, mask.Y, cut, c, shading, tinted, columns);
    ASSERT_EQ(tinted.size(), static_cast<size_t>(cut.W) * cut.H);
    for (int y = cut.Y; y < cut.Y + cut.H; ++y) {
      for (int x = cut.X; x < cut.X + cut.W; ++x) {
        const Color colour = shading == nullptr ? c : shading->At(static_cast<float>(shading->Vertical ? y : x));
        const uint8_t k = mask.A[static_cast<size_t>(y - mask.Y) * mask.W + (x - mask.X)];
        const uint32_t want = ScaleChannels(Premultiplied(colour), k);
        ASSERT_EQ(tinted[static_cast<size_t>(y - cut.Y) * cut.W + (x - cut.X)], want)
            << "pixel " << x << ", " << y << (shading ? shading->Vertical ? " by rows" : " by columns" : " solid");
      }
    }
  }
}

}  // namespace
}  // namespace ui
