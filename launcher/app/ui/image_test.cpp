#include "launcher/app/ui/image.h"

#include <gtest/gtest.h>

#include <random>

#include <stb/stb_image.h>

#include "testing/golden.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace ui {
namespace {

using testing_support::FailsWithText;

// A picture from rows of grey levels, opaque.
Picture Greys(std::vector<std::vector<uint8_t>> rows) {
  Picture p = Picture::Sized(int(rows[0].size()), int(rows.size()));
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      uint8_t* px = p.At(x, y);
      px[0] = px[1] = px[2] = rows[y][x];
      px[3] = 255;
    }
  return p;
}

// A picture whose every pixel is different: x and y in red and green, their sum in blue.
Picture Ramp(int w, int h) {
  Picture p = Picture::Sized(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = p.At(x, y);
      px[0] = uint8_t(x * 7), px[1] = uint8_t(y * 11), px[2] = uint8_t(x * 3 + y * 5), px[3] = 255;
    }
  return p;
}

std::vector<uint8_t> RedChannel(const Picture& p) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < p.Pix.size(); i += 4) out.push_back(p.Pix[i]);
  return out;
}

// The w x h part of src at (x, y), copied.
Picture Crop(const Picture& src, int x, int y, int w, int h) {
  Picture p = Picture::Sized(w, h);
  for (int row = 0; row < h; ++row) std::copy_n(src.At(x, y + row), w * 4, p.At(0, row));
  return p;
}

TEST(Resample, TentFilterExactValues) {
  // Taps centred at −0.25, 0.25, 0.75, 1.25: pure first, 3:1, 1:3, pure second.
  EXPECT_EQ(RedChannel(ResizeTo(Greys({{0, 255}}), 4, 1)), (std::vector<uint8_t>{0, 64, 191, 255}));
  // Shrinking 4 -> 1: support 4, weights 0.625, 0.875, 0.875, 0.625 over their sum.
  EXPECT_EQ(RedChannel(ResizeTo(Greys({{0, 100, 200, 40}}), 1, 1)), (std::vector<uint8_t>{96}));
  // Vertically alike.
  EXPECT_EQ(RedChannel(ResizeTo(Greys({{0}, {255}}), 1, 4)), (std::vector<uint8_t>{0, 64, 191, 255}));
  // Its own size: one weight of 1 a pixel.
  Picture ramp = Ramp(13, 7);
  EXPECT_EQ(ResizeTo(ramp, 13, 7), ramp);
}

TEST(Resample, AlphaIsFilteredLikeTheColours) {
  Picture p = Picture::Sized(2, 1);
  uint8_t* red = p.At(1, 0);  // premultiplied half-transparent red beside a transparent pixel
  red[0] = 128, red[3] = 128;
  Picture out = ResizeTo(p, 4, 1);
  std::vector<uint8_t> alpha;
  for (int x = 0; x < 4; ++x) alpha.push_back(out.At(x, 0)[3]);
  EXPECT_EQ(alpha, (std::vector<uint8_t>{0, 32, 96, 128}));
  EXPECT_EQ(RedChannel(out), alpha);  // still premultiplied: red never exceeds alpha
}

TEST(Resample, CoverSrcRectCases) {
  struct Case {
    int srcW, srcH, dstW, dstH;
    double ax, ay;
    Rect want;
  } cases[] = {
      {2000, 1000, 1000, 1000, 0.5, 0.5, R(500, 0, 1000, 1000)},
      {2000, 1000, 1000, 1000, 0, 0.5, R(0, 0, 1000, 1000)},
      {2000, 1000, 1000, 1000, 1, 0, R(1000, 0, 1000, 1000)},
      {1000, 2000, 1000, 500, 0.5, 0.25, R(0, 375, 1000, 500)},  // taller: cropped in height
      {1600, 900, 1280, 720, 0.3, 0.7, R(0, 0, 1600, 900)},      // same aspect: whole
      {1000, 500, 0, 500, 0.5, 0.5, R(0, 0, 1000, 500)},         // no target width: whole source
      {1000, 500, 500, 0, 0.5, 0.5, R(0, 0, 1000, 500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH);
    EXPECT_EQ(CoverSrcRect(c.srcW, c.srcH, c.dstW, c.dstH, c.ax, c.ay), c.want);
  }
}

TEST(Resample, CoverCropsAndZoomTakesThePart) {
  Picture ramp = Ramp(8, 4);
  EXPECT_EQ(ResizeCover(ramp, 4, 4, 0, 0.5), Crop(ramp, 0, 0, 4, 4));
  EXPECT_EQ(ResizeCover(ramp, 4, 4, 1, 0.5), Crop(ramp, 4, 0, 4, 4));
  Picture square = Ramp(8, 8);
  EXPECT_EQ(ResizeCoverZoom(square, 4, 4, 2, 0, 0), Crop(square, 0, 0, 4, 4));  // the top-left quarter
  EXPECT_EQ(ResizeCoverZoom(square, 4, 4, 2, 1, 1), Crop(square, 4, 4, 4, 4));
  EXPECT_EQ(ResizeCoverZoom(ramp, 4, 4, 1, 1, 0.5), ResizeCover(ramp, 4, 4, 1, 0.5));  // no zoom at 1
}

TEST(Resample, SpansPastThePictureReadOnlyItsEdges) {
  // Anchors outside 0..1 put the whole span beyond an edge: every tap is the edge pixel.
  Picture ramp = Ramp(20, 10);
  Picture right = ResizeCover(ramp, 10, 10, 5, 0.5);
  Picture left = ResizeCover(ramp, 10, 10, -3, 0.5);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      ASSERT_TRUE(std::equal(right.At(x, y), right.At(x, y) + 4, ramp.At(19, y)));
      ASSERT_TRUE(std::equal(left.At(x, y), left.At(x, y) + 4, ramp.At(0, y)));
    }
  // Zoomed past the bottom as well.
  Picture corner = ResizeCoverZoom(Ramp(10, 10), 3, 3, 4, 9, 9);
  for (int i = 0; i < 3 * 3; ++i) EXPECT_TRUE(std::equal(corner.At(i % 3, i / 3), corner.At(i % 3, i / 3) + 4, Ramp(10, 10).At(9, 9)));
}

TEST(Resample, EmptySourceAndTarget) {
  EXPECT_EQ(ResizeTo(Picture{}, 3, 2), Picture::Sized(3, 2));  // transparent, nothing read
  EXPECT_EQ(ResizeCover(Picture{}, 3, 2, 0.5, 0.5), Picture::Sized(3, 2));
  EXPECT_TRUE(ResizeTo(Ramp(4, 4), 0, 5).Empty());
  EXPECT_TRUE(ResizeTo(Ramp(4, 4), 5, -1).Empty());
}

TEST(Resample, ToPARGBSwapsRedAndBlue) {
  Picture p = Picture::Sized(2, 1);
  std::copy_n((const uint8_t[]){10, 20, 30, 40, 1, 2, 3, 255}, 8, p.Pix.data());
  EXPECT_EQ(ToPARGB(p), (std::vector<uint8_t>{30, 20, 10, 40, 3, 2, 1, 255}));
  // Taken, the picture's own bytes are reordered and it is left empty.
  const uint8_t* bytes = p.Pix.data();
  const std::vector<uint8_t> taken = ToPARGB(std::move(p));
  EXPECT_EQ(taken, (std::vector<uint8_t>{30, 20, 10, 40, 3, 2, 1, 255}));
  EXPECT_EQ(taken.data(), bytes);
  EXPECT_TRUE(p.Empty());  // NOLINT(bugprone-use-after-move): left empty on purpose
}

// The word-at-a-time reorder against the plain rule, a byte swap per pixel, over random
// pictures of odd sizes.
TEST(Resample, ToPARGBIsTheByteSwapOverRandomPictures) {
  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) {
    Picture p = Picture::Sized(1 + int(rng() % 97), 1 + int(rng() % 31));
    for (uint8_t& b : p.Pix) b = uint8_t(rng());
    std::vector<uint8_t> want = p.Pix;
    for (size_t j = 0; j + 3 < want.size(); j += 4) std::swap(want[j], want[j + 2]);
    ASSERT_EQ(ToPARGB(p), want) << p.W << "x" << p.H;
    ASSERT_EQ(ToPARGB(std::move(p)), want);
  }
}

// Made ready off the window's thread: the reordered pixels, the size, and opaque only when
// every alpha is 255.
TEST(Resample, PreparePARGBTellsWhetherEveryPixelIsOpaque) {
  const struct {
    std::vector<uint8_t> pix;
    bool opaque;
  } cases[] = {
      {{10, 20, 30, 255, 1, 2, 3, 255}, true},
      {{10, 20, 30, 255, 1, 2, 3, 254}, false},  // the last pixel decides
      {{10, 20, 30, 0, 1, 2, 3, 255}, false},
  };
  for (const auto& c : cases) {
    Picture p = Picture::Sized(2, 1);
    p.Pix = c.pix;
    const PARGBPicture got = PreparePARGB(std::move(p));
    EXPECT_EQ(got.Pix, ToPARGB(Picture{.W = 2, .H = 1, .Pix = c.pix}));
    EXPECT_EQ(got.W, 2);
    EXPECT_EQ(got.H, 1);
    EXPECT_EQ(got.Opaque, c.opaque) << int(c.pix[3]) << " " << int(c.pix[7]);
  }
  EXPECT_TRUE(PreparePARGB(Picture{}).Opaque);  // no pixel is not opaque
}

TEST(Decode, PngIsPremultipliedOnce) {
  // Straight colours as a PNG stores them: a half-transparent orange, a transparent white,
  // an opaque blue.
  const std::vector<uint8_t> straight = {200, 100, 50, 128, 255, 255, 255, 0, 0, 0, 255, 255};
  testing_support::TempDir dir;
  std::string path = dir.Join("three.png");
  ASSERT_THAT(testing_support::SavePng(path, 3, 1, straight), testing_support::IsOk());
  std::string file = testing_support::ReadFileOrDie(path);
  base::Result<Picture> got = Decode(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
  ASSERT_THAT(got, testing_support::IsOk());
  EXPECT_EQ(got->W, 3);
  EXPECT_EQ(got->H, 1);
  EXPECT_EQ(got->Pix, (std::vector<uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 0, 0, 255, 255}));
}

// Pictures of several sizes, so that the decoder's output lands in the picture's own buffer
// and in buffers of its own: the same pixels either way, PNG exactly (premultiplied), JPEG
// near its source and opaque.
TEST(Decode, EverySizeGivesTheFilesPixels) {
  auto pattern = [](int w, int h, bool alpha) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = rgba.data() + (size_t(y) * w + x) * 4;
        p[0] = uint8_t(60 + x * 120 / w), p[1] = uint8_t(80 + y * 100 / h), p[2] = 128;
        p[3] = alpha ? uint8_t((x * 7 + y * 13) % 256) : 255;
      }
    return rgba;
  };
  auto bytes = [](const std::string& file) { return std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()); };
  for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {17, 9}, {130, 70}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const std::vector<uint8_t> straight = pattern(w, h, true);
    base::Result<std::string> png = EncodePNG(straight, w, h);
    ASSERT_THAT(png, testing_support::IsOk());
    base::Result<Picture> fromPng = Decode(bytes(*png));
    ASSERT_THAT(fromPng, testing_support::IsOk());
    ASSERT_EQ(fromPng->Pix.size(), straight.size());
    for (size_t i = 0; i < straight.size(); i += 4) {
      const uint32_t a = straight[i + 3];
      ASSERT_EQ(fromPng->Pix[i + 3], a) << i;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(fromPng->Pix[i + c], uint8_t(straight[i + c] * 0x101u * (a * 0x101u) / 0xFFFFu >> 8)) << i;
    }

    const std::vector<uint8_t> opaque = pattern(w, h, false);
    base::Result<std::string> jpeg = EncodeJPEG(opaque, w, h, 95);
    ASSERT_THAT(jpeg, testing_support::IsOk());
    base::Result<Picture> fromJpeg = Decode(bytes(*jpeg));
    ASSERT_THAT(fromJpeg, testing_support::IsOk());
    ASSERT_EQ(fromJpeg->Pix.size(), opaque.size());
    for (size_t i = 0; i < opaque.size(); ++i) ASSERT_NEAR(fromJpeg->Pix[i], opaque[i], 12) << i;
  }
}

// A JPEG's pixels come out as the decoder gives them, opaque, as the premultiplying rule
// would leave them (the pass is skipped for a JPEG): random pictures, sizes and qualities,
// both chroma layouts (the encoder subsamples below quality 90).
TEST(Decode, JpegIsTheDecodersOwnOpaquePixels) {
  std::mt19937 rng(7);
  auto bytes = [](const std::string& file) { return std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()); };
  for (int round = 0; round < 24; ++round) {
    const int w = 1 + int(rng() % 90), h = 1 + int(rng() % 60), quality = 40 + int(rng() % 60);
    SCOPED_TRACE(testing::Message() << w << "x" << h << " q" << quality);
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (uint8_t& b : rgba) b = uint8_t(rng());
    base::Result<std::string> jpeg = EncodeJPEG(rgba, w, h, quality);
    ASSERT_THAT(jpeg, testing_support::IsOk());
    int dw = 0, dh = 0, channels = 0;
    stbi_uc* plain = stbi_load_from_memory(bytes(*jpeg).data(), int(jpeg->size()), &dw, &dh, &channels, 4);
    ASSERT_NE(plain, nullptr);
    std::vector<uint8_t> want(plain, plain + size_t(dw) * dh * 4);
    stbi_image_free(plain);
    for (size_t i = 0; i < want.size(); i += 4) {
      const uint32_t a = want[i + 3];
      ASSERT_EQ(a, 255u) << i;
      for (int c = 0; c < 3; ++c) want[i + c] = uint8_t(want[i + c] * 0x101u * (a * 0x101u) / 0xFFFFu >> 8);
    }
    base::Result<Picture> got = Decode(bytes(*jpeg));
    ASSERT_THAT(got, testing_support::IsOk());
    ASSERT_EQ(got->W, dw);
    ASSERT_EQ(got->H, dh);
    EXPECT_TRUE(got->Pix == want);
  }
}

TEST(Decode, RejectsWhatIsNoPicture) {
  const uint8_t text[] = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  EXPECT_THAT(Decode(text), FailsWithText(testing::HasSubstr("unknown image type")));
  // A PNG signature with nothing after it.
  const uint8_t cut[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_THAT(Decode(cut), FailsWithText(testing::Not(testing::IsEmpty())));
  EXPECT_THAT(Decode({}), FailsWithText(testing::Not(testing::IsEmpty())));
}

// The encoders' files read back with an independent decoder (PNG exactly, JPEG at its size),
// and refuse pixels that do not fit the sides.
TEST(Encode, PngAndJpegReadBackAndRefuseABadSize) {
  const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 8, 7, 128, 1, 2, 3, 0, 4, 5, 6, 255};
  base::Result<std::string> png = EncodePNG(rgba, 3, 2);
  ASSERT_THAT(png, testing_support::IsOk());
  testing_support::TempDir dir;
  testing_support::WriteFileOrDie(dir.Join("a.png"), *png);
  base::Result<testing_support::PngPixels> back = testing_support::LoadPng(dir.Join("a.png"));
  ASSERT_THAT(back, testing_support::IsOk());
  EXPECT_EQ(back->W, 3);
  EXPECT_EQ(back->H, 2);
  EXPECT_EQ(back->RGBA, rgba);

  base::Result<std::string> jpeg = EncodeJPEG(rgba, 3, 2, 90);
  ASSERT_THAT(jpeg, testing_support::IsOk());
  base::Result<Picture> decoded = Decode(std::span(reinterpret_cast<const uint8_t*>(jpeg->data()), jpeg->size()));
  ASSERT_THAT(decoded, testing_support::IsOk());
  EXPECT_EQ(decoded->W, 3);
  EXPECT_EQ(decoded->H, 2);

  EXPECT_THAT(EncodePNG(rgba, 2, 2), FailsWithText(testing::StrEq("png: bad image size")));
  EXPECT_THAT(EncodePNG({}, 0, 0), FailsWithText(testing::StrEq("png: bad image size")));
  EXPECT_THAT(EncodeJPEG(rgba, 3, 3, 90), FailsWithText(testing::StrEq("jpeg: bad image size")));
}

TEST(Encode, StraightRGBAUndoesThePremultiplication) {
  Picture p = Picture::Sized(3, 1);
  std::copy_n((const uint8_t[]){100, 50, 25, 128, 0, 0, 0, 0, 0, 0, 255, 255}, 12, p.Pix.data());
  EXPECT_EQ(ToStraightRGBA(p), (std::vector<uint8_t>{199, 100, 50, 128, 0, 0, 0, 0, 0, 0, 255, 255}));
}

}  // namespace
}  // namespace ui
