/*
 * Checks the painted pictures in two ways: against the files committed in ASSETS_DIR, and against
 * expectations about chosen pixels and areas. For the first, a fresh set is written to a temporary
 * folder, both sides are decoded, and within1 compares them channel by channel. Icon bytes pass
 * through readIcon, which turns bitmap and PNG entries alike into pictures the same checks can
 * use. The other tests paint in memory and probe alpha and brightness at fixed points.
 */
#include "launcher/assets/paint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace assets {
namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  // Binary mode keeps Windows from translating line ends inside picture data; a file that cannot
  // be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian, so 00 01 00 00 gives 256. The top byte is widened to unsigned first, since
// shifting 128 or more by 24 would not fit an int. The caller ensures at + 3 is inside b.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

struct iconImage {
  int size = 0;
  bool png = false;
  ui::Picture picture;  // bitmaps: straight alpha, as stored; PNGs: decoded
};

// The images of an icon file, each read by its own format.
std::vector<iconImage> readIcon(const std::vector<uint8_t>& file) {
  std::vector<iconImage> out;
  if (file.size() < 6) return out;
  int count = file[4] | file[5] << 8;
  for (int i = 0; i < count; ++i) {
    // A 6-byte header, then 16 bytes per entry: the third entry (i = 2) starts at 38.
    size_t entry = 6 + 16 * size_t(i);
    iconImage image;
    // The size field is one byte, so 256 is stored as 0.
    image.size = file[entry] == 0 ? 256 : file[entry];
    uint32_t length = le32(file, entry + 8), offset = le32(file, entry + 12);
    std::vector<uint8_t> data(file.begin() + offset, file.begin() + offset + length);
    image.png = data.size() > 8 && std::memcmp(data.data(), "\x89PNG", 4) == 0;
    if (image.png) {
      if (auto decoded = ui::Decode(data)) image.picture = std::move(*decoded);
    } else if (le32(data, 4) == uint32_t(image.size) && le32(data, 8) == uint32_t(2 * image.size)) {
      // The bitmap header counts the colour rows and the mask rows together, hence the doubled
      // height tested above: 32 for a 16-pixel image.
      image.picture = ui::Picture::Sized(image.size, image.size);
      for (int y = 0; y < image.size; ++y) {
        for (int x = 0; x < image.size; ++x) {
          // Rows are stored bottom-up after a 40-byte header: at size 16 the top row is stored row
          // 15, starting at byte 40 + 15 * 16 * 4 = 1000.
          const uint8_t* p = &data[40 + (size_t(image.size - 1 - y) * image.size + x) * 4];
          uint8_t* q = image.picture.At(x, y);
          // Stored as blue, green, red, alpha; the picture wants red first.
          q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
        }
      }
    }
    // Added even when no picture could be read, so indexes still match the icon's entries.
    out.push_back(std::move(image));
  }
  return out;
}

::testing::AssertionResult within1(const ui::Picture& a, const ui::Picture& b) {
  // Must come first: the loop below indexes b by a's length.
  if (a.W != b.W || a.H != b.H)
    return ::testing::AssertionFailure() << a.W << "x" << a.H << " against " << b.W << "x" << b.H;
  for (size_t i = 0; i < a.Pix.size(); ++i)
    if (std::abs(a.Pix[i] - b.Pix[i]) > 1)
      return ::testing::AssertionFailure() << "pixel " << i / 4 % a.W << "," << i / 4 / a.W << " channel " << i % 4 << ": "
                                           << int(a.Pix[i]) << " against " << int(b.Pix[i]);
  return ::testing::AssertionSuccess();
}

double luminance(const uint8_t* p) { return 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]; }

// The committed pictures are what the tool paints now: run `make assets` after a change.
TEST(Assets, CommittedFilesMatchAFreshRun) {
  testing_support::TempDir dir;
  ASSERT_THAT(WriteAll(dir.path()), testing_support::IsOk());
  for (const char* name : {"bg.jpg", "emblem.png", "play.png"}) {
    SCOPED_TRACE(name);
    auto fresh = ui::Decode(readFile(dir.Join(name)));
    auto committed = ui::Decode(readFile(std::string(ASSETS_DIR) + "/" + name));
    ASSERT_THAT(fresh, testing_support::IsOk());
    ASSERT_THAT(committed, testing_support::IsOk());
    EXPECT_TRUE(within1(*fresh, *committed));
  }
  std::vector<iconImage> fresh = readIcon(readFile(dir.Join("launcher.ico")));
  std::vector<iconImage> committed = readIcon(readFile(std::string(ASSETS_DIR) + "/launcher.ico"));
  ASSERT_EQ(fresh.size(), committed.size());
  for (size_t i = 0; i < fresh.size(); ++i) {
    SCOPED_TRACE(fresh[i].size);
    EXPECT_TRUE(within1(fresh[i].picture, committed[i].picture));
  }
}

TEST(Assets, IconHoldsEverySizeDrawnAtItsSize) {
  std::vector<iconImage> images = readIcon(IconFile());
  const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 256};
  ASSERT_EQ(images.size(), std::size(sizes));
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    EXPECT_EQ(images[i].size, sizes[i]);
    EXPECT_EQ(images[i].png, sizes[i] == 256);
    ASSERT_EQ(images[i].picture.W, sizes[i]);
    // Transparent corners, an opaque gold ring at the top and something of the rose at the
    // centre: every size shows the emblem's shapes.
    const ui::Picture& p = images[i].picture;
    // Scales with the icon to land on the ring: row 1 at 16 pixels, row 11 at 256.
    const int ringY = sizes[i] * 4 / 100 + 1;
    EXPECT_EQ(p.At(0, 0)[3], 0);
    EXPECT_EQ(p.At(sizes[i] - 1, sizes[i] - 1)[3], 0);
    EXPECT_GT(p.At(sizes[i] / 2, ringY)[3], 200);
    EXPECT_GT(p.At(sizes[i] / 2, ringY)[0], p.At(sizes[i] / 2, ringY)[2]);  // gold: red above blue
    EXPECT_GT(p.At(sizes[i] / 2, sizes[i] / 2)[3], 200);
  }
}

TEST(Assets, EmblemIsAntiAliasedGoldOnTransparent) {
  ui::Picture e = PaintEmblem(256);
  ASSERT_EQ(e.W, 256);
  int partial = 0;
  // Starts at 3 and steps by 4 to visit alpha bytes alone, counting those neither clear nor
  // opaque.
  for (size_t i = 3; i < e.Pix.size(); i += 4) partial += e.Pix[i] > 0 && e.Pix[i] < 255;
  EXPECT_GT(partial, 300);  // the ring's edges at least
  EXPECT_EQ(e.At(2, 2)[3], 0);
  EXPECT_EQ(e.At(128, 8)[3], 255);  // the ring
}

TEST(Assets, PlayPlateIsDarkWhereTheBarSits) {
  ui::Picture p = PaintPlay(970, 340);
  ASSERT_EQ(p.W, 970);
  ASSERT_EQ(p.H, 340);
  EXPECT_EQ(p.At(2, 2)[3], 0);      // transparent around the plate
  EXPECT_EQ(p.At(967, 337)[3], 0);
  // The bar's area at twice the design size: dark and opaque inside, gold around it.
  for (int y = 120; y < 220; y += 10) {
    for (int x = 180; x < 800; x += 20) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      ASSERT_EQ(p.At(x, y)[3], 255);
      ASSERT_LT(luminance(p.At(x, y)), 50);
    }
  }
  EXPECT_GT(luminance(p.At(300, 89)), 120);  // the top rim
  EXPECT_GT(luminance(p.At(40, 170)), 100);  // the left point
}

TEST(Assets, BackgroundIsDarkLeftAndBottomWithTheMoonNearTheDriftCentre) {
  std::vector<uint8_t> jpeg = EncodeJpeg(PaintBackground(2560, 1440), 90);
  EXPECT_LT(jpeg.size(), 1u << 20);
  auto bg = ui::Decode(jpeg);
  ASSERT_THAT(bg, testing_support::IsOk());
  ASSERT_EQ(bg->W, 2560);
  ASSERT_EQ(bg->H, 1440);
  // Samples every fourth pixel both ways; the area must not be empty, or n stays 0.
  auto meanLuminance = [&](int x0, int y0, int x1, int y1) {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; y += 4)
      for (int x = x0; x < x1; x += 4) sum += luminance(bg->At(x, y)), ++n;
    return sum / n;
  };
  // The brightest spot is the moon, near 56 % across and 35 % down.
  int bx = 0, by = 0;
  // Below any luminance, so even a black first pixel is taken; on ties the first one found stays.
  double best = -1;
  for (int y = 0; y < 1440; y += 3)
    for (int x = 0; x < 2560; x += 3)
      if (double l = luminance(bg->At(x, y)); l > best) best = l, bx = x, by = y;
  // Allows x from about 1374 to 1493 and, below, y from 444 to 564.
  EXPECT_NEAR(bx, 0.56 * 2560, 60);
  EXPECT_NEAR(by, 0.35 * 1440, 60);
  // This area surrounds the moon, and the limits are relative to it.
  double middle = meanLuminance(1100, 300, 1800, 900);
  EXPECT_LT(meanLuminance(0, 0, 400, 1440), middle * 0.6);       // the left, behind the logo
  EXPECT_LT(meanLuminance(0, 1200, 2560, 1440), middle * 0.6);   // the bottom, behind the text
}

}  // namespace
}  // namespace assets
