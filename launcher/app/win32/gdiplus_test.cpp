/*
 * Runs the GDI+ wrappers against the real library: bitmaps from pixel arrays, font fallback, text
 * drawing and measuring, gradient presets, start and shutdown. The suite starts GDI+ once, and its
 * tests share that session and one table of failed calls, emptied before each test. Assertions on
 * GdipFailures() show which calls failed, also for wrappers whose result does not tell.
 */
#include "launcher/app/win32/gdiplus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "launcher/app/win32/bind.h"
#include "testing/matchers.h"

namespace win32 {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing_support::FailsWithText;

class GdiplusTest : public ::testing::Test {
 protected:
  // One session serves the whole suite, so a test that shuts GDI+ down has to start it again
  // before it ends.
  static void SetUpTestSuite() { ASSERT_THAT(GdiplusStartup(), testing_support::IsOk()); }
  static void TearDownTestSuite() { GdiplusShutdown(); }
  // The table outlives a test; counts left by an earlier one would break the exact matches below.
  void SetUp() override { ResetGdipFailuresForTesting(); }
};

TEST_F(GdiplusTest, BitmapFromPARGBRefusesBadSizes) {
  // A 2 x 2 bitmap needs 2 * 2 * 4 = 16 bytes, so 15 is one short. 32768 x 32768 x 4 is 2^32 and
  // also wraps to 0 in 32 bits, where 16 bytes would look like plenty.
  struct Row {
    int w, h;
    size_t bytes;
    const char* want;
  } rows[] = {
      {2, 2, 15, "gdiplus: bad bitmap 2x2 (15 bytes)"},
      {0, 10, 100, "gdiplus: bad bitmap 0x10 (100 bytes)"},
      {10, -1, 100, "gdiplus: bad bitmap 10x-1 (100 bytes)"},
      // 65536 x 65536 x 4 wraps to 0 in 32 bits: a short buffer must not pass.
      {65536, 65536, 0, "gdiplus: bad bitmap 65536x65536 (0 bytes)"},
      {32768, 32768, 16, "gdiplus: bad bitmap 32768x32768 (16 bytes)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want);
    std::vector<uint8_t> pixels(row.bytes);
    EXPECT_THAT(GdipBitmapFromPARGB(row.w, row.h, pixels), FailsWithText(row.want));
  }
}

TEST_F(GdiplusTest, BitmapFromPARGBKeepsRowsAndChannels) {
  // 3 x 2 opaque pixels, bytes blue, green, red, alpha, rows top to bottom.
  const std::vector<uint8_t> pixels = {
      0x01, 0x02, 0x03, 0xFF, 0x11, 0x12, 0x13, 0xFF, 0x21, 0x22, 0x23, 0xFF,
      0x31, 0x32, 0x33, 0xFF, 0x41, 0x42, 0x43, 0xFF, 0x51, 0x52, 0x53, 0xFF,
  };
  // The colour bytes all differ, so swapped channels, flipped rows or a wrong stride would show in
  // the comparison.
  auto bitmap = GdipBitmapFromPARGB(3, 2, pixels);
  ASSERT_THAT(bitmap, testing_support::IsOk());
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      ARGB got = 0;
      ASSERT_EQ(Gdiplus::DllExports::GdipBitmapGetPixel(bitmap->get(), x, y, &got), Gdiplus::Ok);
      // Pixel (1, 1) starts at byte (1 * 3 + 1) * 4 = 16, the 0x41.
      const uint8_t* p = &pixels[(y * 3 + x) * 4];
      // GDI+ answers 0xAARRGGBB, so bytes 41 42 43 FF read back as 0xFF434241. With alpha at 255,
      // premultiplied and plain colours are equal.
      EXPECT_EQ(got, (ARGB{p[3]} << 24) | (ARGB{p[2]} << 16) | (ARGB{p[1]} << 8) | p[0]);
    }
  }
  bitmap->reset();
  EXPECT_THAT(GdipFailures(), IsEmpty());
}

TEST_F(GdiplusTest, MissingFamilyFallsBackAndIsCountedButTheProbeIsNot) {
  EXPECT_THAT(GdipFailures(), IsEmpty());

  // The probe reports the missing family in its return value and leaves the table alone.
  EXPECT_EQ(GdipFontFamilyStatus("No Such Family 7319"), Gdiplus::FontFamilyNotFound);
  EXPECT_THAT(GdipFailures(), IsEmpty());

  GdipFontFamily family = GdipCreateFontFamily("No Such Family 7319");
  ASSERT_NE(family, nullptr);  // the generic sans-serif family
  // The table maps a function name to status codes and their counts: status 14,
  // FontFamilyNotFound, once.
  EXPECT_THAT(GdipFailures(), ElementsAre(Pair("GdipCreateFontFamilyFromName", ElementsAre(Pair(14, 1)))));

  // The fallback family is installed: probing its name succeeds.
  WCHAR name[LF_FACESIZE] = {};
  // The call takes no buffer length, so name must have room for LF_FACESIZE characters.
  ASSERT_EQ(Gdiplus::DllExports::GdipGetFamilyName(family.get(), name, 0), Gdiplus::Ok);
  EXPECT_EQ(GdipFontFamilyStatus(utf16BufToString(name, LF_FACESIZE)), 0);
}

TEST_F(GdiplusTest, StatusErrorsCarryTheirCode) {
  base::Error err = GdipStatusError(14);
  EXPECT_EQ(err.text(), "gdiplus status 14");
  ASSERT_NE(base::FindPayload<GdipStatus>(err), nullptr);
  EXPECT_EQ(base::FindPayload<GdipStatus>(err)->code, 14);
}

TEST_F(GdiplusTest, EmptyTextMakesNoCall) {
  // A null graphics object makes every real call fail, so the table shows which calls ran.
  GdipFontFamily family = GdipCreateFontFamily("No Such Family 7319");
  GdipFont font = GdipCreateFont(family.get(), 12, FontStyle::Regular);
  ASSERT_NE(font, nullptr);
  // Creating the missing family recorded its fallback, which would spoil the check for an empty
  // table.
  ResetGdipFailuresForTesting();
  RectF layout(0, 0, 100, 20);

  GdipDrawString(nullptr, "", font.get(), layout, nullptr, nullptr);
  GdipDrawString(nullptr, std::string("\0", 1), font.get(), layout, nullptr, nullptr);  // empty once NULs go
  RectF box = GdipMeasureString(nullptr, "", font.get(), layout, nullptr);
  GdipAddPathString(nullptr, "", family.get(), FontStyle::Regular, 12, layout, nullptr);
  EXPECT_THAT(GdipFailures(), IsEmpty());
  EXPECT_EQ(box.Width, 0);
  EXPECT_EQ(box.Height, 0);

  // The control case: one real character does reach GDI+ and fails on the null graphics, so the
  // empty table above means that no call was made.
  box = GdipMeasureString(nullptr, "x", font.get(), layout, nullptr);
  EXPECT_EQ(box.Width, 0);  // a failed measurement leaves zeros
  EXPECT_THAT(GdipFailures(), ElementsAre(Pair("GdipMeasureString", ElementsAre(Pair(Gdiplus::InvalidParameter, 1)))));
}

TEST_F(GdiplusTest, DrawsAndMeasuresText) {
  auto bitmap = GdipCreateBitmapFromScan0(120, 40, 0, nullptr);
  ASSERT_THAT(bitmap, testing_support::IsOk());
  auto graphics = GdipGetImageGraphicsContext(bitmap->get());
  ASSERT_THAT(graphics, testing_support::IsOk());
  GpGraphics* g = graphics->get();
  // A white ground makes the dark pixels counted below come from the glyph alone.
  GdipGraphicsClear(g, 0xFFFFFFFF);
  GdipFontFamily family = GdipCreateFontFamily("Tahoma");
  GdipFont font = GdipCreateFont(family.get(), 16, FontStyle::Bold);
  GdipStringFormat format = GdipNewStringFormat(StringAlignment::Near, StringAlignment::Near, StringTrimming::None,
                                                StringFormatFlags::None);
  GdipSolidFill brush = GdipCreateSolidFill(0xFF000000);
  ASSERT_NE(font, nullptr);
  ASSERT_NE(format, nullptr);
  RectF layout(0, 0, 120, 40);

  RectF one = GdipMeasureString(g, "W", font.get(), layout, format.get());
  RectF three = GdipMeasureString(g, "WWW", font.get(), layout, format.get());
  EXPECT_GT(one.Width, 0);
  EXPECT_GT(three.Width, one.Width);

  GdipDrawString(g, "W", font.get(), layout, format.get(), brush.get());
  // Drawing may still be pending; Sync waits for it before the pixels are read.
  GdipFlush(g, FlushIntention::Sync);
  int dark = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) {
      ARGB c = 0;
      Gdiplus::DllExports::GdipBitmapGetPixel(bitmap->get(), x, y, &c);
      // The low byte is blue. For black on white, one channel is enough to tell ink from ground.
      if ((c & 0xFF) < 0x80) ++dark;
    }
  }
  EXPECT_GT(dark, 10);
  // This also shows that Tahoma was found, since a fallback would have been recorded.
  EXPECT_THAT(GdipFailures(), IsEmpty());
}

TEST_F(GdiplusTest, PresetBlendNeedsTwoColoursAndMatchingPositions) {
  GdipLineBrush brush = GdipCreateLineBrush(PointF(0, 0), PointF(10, 0), 0xFF000000, 0xFFFFFFFF, WrapMode::TileFlipXY);
  ASSERT_NE(brush, nullptr);
  auto count = [&] {
    INT n = -1;
    Gdiplus::DllExports::GdipGetLinePresetBlendCount(brush.get(), &n);
    return n;
  };
  // The count of a fresh brush is the baseline: a refused preset must leave it as it was.
  const int before = count();
  const ARGB colours[] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
  const float positions[] = {0.0f, 0.5f, 1.0f};
  // Equal lengths, but one colour is below the minimum of two; the next call has three colours for
  // two positions.
  GdipSetLinePresetBlend(brush.get(), std::span(colours, 1), std::span(positions, 1));
  EXPECT_EQ(count(), before);
  GdipSetLinePresetBlend(brush.get(), colours, std::span(positions, 2));
  EXPECT_EQ(count(), before);
  GdipSetLinePresetBlend(brush.get(), colours, positions);
  EXPECT_EQ(count(), 3);
}

TEST_F(GdiplusTest, ShutdownTwiceShutsDownOnceAndStartsAgain) {
  GdiplusShutdown();
  GdiplusShutdown();
  // Leaves GDI+ running again for TearDownTestSuite and for tests that may follow.
  ASSERT_THAT(GdiplusStartup(), testing_support::IsOk());
  // A path can be made only if the library truly runs again.
  EXPECT_NE(GdipCreatePath(FillMode::Alternate), nullptr);
}

}  // namespace
}  // namespace win32
