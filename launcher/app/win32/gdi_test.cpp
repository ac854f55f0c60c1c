/*
 * Draws through real GDI and a real window, then reads back what the system holds: bitmap bytes,
 * the update region and the font's description. The bitmap test flushes GDI before it looks at
 * memory. InvalidateTest empties its window's update region in SetUp, so what a test finds there
 * comes from its own InvalidateRects calls.
 */
#include "launcher/app/win32/gdi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace win32 {
namespace {

using testing_support::FailsWithText;

TEST(DibTest, RefusesBadSizes) {
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 5}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    EXPECT_THAT(NewDIB(w, h), FailsWithText("win32: bad DIB size"));
  }
}

TEST(DibTest, TopDownBlueGreenRedPixelsAndCloseTwice) {
  auto dib = NewDIB(3, 2);
  ASSERT_THAT(dib, testing_support::IsOk());
  DIB& d = **dib;
  ASSERT_EQ(d.Pixels().size(), 3u * 2u * 4u);
  // Pixels gives a new span over the same memory at each call, so the two ends form one range. The
  // zeros let the second row show any stray write.
  std::fill(d.Pixels().begin(), d.Pixels().end(), 0);
  // Paint the top row through GDI; its bytes are blue, green, red.
  RECT top{0, 0, 3, 1};
  HBRUSH brush = CreateSolidBrush(RGB(0x10, 0x20, 0x30));
  ::FillRect(d.DC, &top, brush);
  win32::DeleteObject(brush);
  GdiFlush();
  // A pixel starts at row * 12 + column * 4, since a row is 3 pixels of 4 bytes: the top row's
  // third is at 8 and the second row begins at 12.
  auto px = d.Pixels();
  EXPECT_EQ(px[0], 0x30);
  EXPECT_EQ(px[1], 0x20);
  EXPECT_EQ(px[2], 0x10);
  EXPECT_EQ(px[8], 0x30);      // third pixel of the top row
  EXPECT_EQ(px[12 + 0], 0);    // second row untouched: no bottom-up flip, no gaps
  EXPECT_EQ(px[12 + 2], 0);

  auto copy = NewDIB(3, 2);
  ASSERT_THAT(copy, testing_support::IsOk());
  ASSERT_TRUE((*copy)->BitBltFrom(d.DC, 0, 0));
  GdiFlush();
  EXPECT_EQ((*copy)->Pixels()[0], 0x30);

  d.Close();
  EXPECT_EQ(d.DC, nullptr);
  EXPECT_TRUE(d.Pixels().empty());
  d.Close();  // harmless
  // The closed DIB refuses before it uses the source, so a null source does not matter here.
  EXPECT_FALSE(d.BitBltFrom(nullptr, 0, 0));
}

class InvalidateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A popup without a border has a client area of the full 64 x 32, large enough for the
    // rectangles below, as the update region is cut to the client area.
    hwnd_ = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 64, 32, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    ::UpdateWindow(hwnd_);
    ::ValidateRect(hwnd_, nullptr);
  }
  void TearDown() override { ::DestroyWindow(hwnd_); }
  HWND hwnd_ = nullptr;
};

TEST_F(InvalidateTest, TwoCellsMakeOneRegionOfExactlyThem) {
  const int32_t rects[] = {0, 0, 8, 8, 16, 0, 8, 8};
  InvalidateRects(hwnd_, rects);
  // GetUpdateRgn fills a region that already exists, so an empty one is made for it.
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(::GetUpdateRgn(hwnd_, region, FALSE), ERROR);
  RECT box{};
  ::GetRgnBox(region, &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  // The third number is a width, not an edge: 16 + 8 = 24.
  EXPECT_EQ(box.right, 24);
  EXPECT_EQ(box.bottom, 8);
  EXPECT_TRUE(::PtInRegion(region, 4, 4));
  EXPECT_FALSE(::PtInRegion(region, 12, 4));  // the gap between the cells stays valid
  EXPECT_TRUE(::PtInRegion(region, 20, 4));
  EXPECT_FALSE(::PtInRegion(region, 4, 12));
  ::DeleteObject(region);
}

TEST_F(InvalidateTest, PartialGroupsAreIgnored) {
  const int32_t none[] = {1, 2, 3};
  InvalidateRects(hwnd_, none);
  // Three numbers make no whole group, so the call returns without touching the window.
  EXPECT_FALSE(::GetUpdateRect(hwnd_, nullptr, FALSE));

  // 7 / 4 gives one rectangle, which takes the direct path without a region. Its edges are 4 + 8 =
  // 12, and the last three numbers must leave no trace.
  const int32_t seven[] = {4, 4, 8, 8, 30, 20, 5};
  InvalidateRects(hwnd_, seven);
  RECT box{};
  ASSERT_TRUE(::GetUpdateRect(hwnd_, &box, FALSE));
  EXPECT_EQ(box.left, 4);
  EXPECT_EQ(box.top, 4);
  EXPECT_EQ(box.right, 12);
  EXPECT_EQ(box.bottom, 12);
}

TEST(GdiFontTest, MakesAFontOfThePixelHeight) {
  HFONT font = CreateFont("Tahoma", 20, FW_BOLD);
  ASSERT_NE(font, nullptr);
  LOGFONTW lf{};
  ASSERT_GT(::GetObjectW(font, sizeof(lf), &lf), 0);
  EXPECT_EQ(lf.lfHeight, -20);  // character height, not cell height
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
  win32::DeleteObject(font);
}

}  // namespace
}  // namespace win32
