#include "launcher/app/ui/geometry.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(Geometry, ToPxRoundsEachEdgeAwayFromZero) {
  struct Case {
    Rect r;
    double scale;
    PxRect want;
  } cases[] = {
      {R(0.5, 0.5, 1, 1), 1, {1, 1, 1, 1}},        // both edges round up: a half rounds away from zero
      {R(-0.5, -2.5, 1, 1), 1, {-1, -3, 2, 1}},    // negative halves round down
      {R(10, 20, 30, 40), 1.25, {13, 25, 37, 50}},  // 12.5 -> 13, (10+30)*1.25 = 50 -> W 37
      {R(262, 622, 248.5, 70), 1.5, {393, 933, 373, 105}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r.X << "," << c.r.Y << " at " << c.scale);
    EXPECT_EQ(c.r.ToPx(c.scale), c.want);
  }
  // Adjacent rects share their edge at a fractional scale: no gap, no overlap.
  PxRect a = R(0, 0, 248.5, 70).ToPx(1.25), b = R(248.5, 0, 248.5, 70).ToPx(1.25);
  EXPECT_EQ(a.X + a.W, b.X);
}

TEST(Geometry, FitScaleAndWindowSize) {
  struct Case {
    int dpi, workW, workH;
    double want;
  } cases[] = {
      {96, 0, 0, 1},
      {0, 0, 0, 1},                       // unknown DPI
      {192, 1920, 1040, 1040 * 0.96 / 720},  // the height caps it
      {48, 0, 0, 0.5},
      {96, 800, 600, 0.6},                // tiny work area: the width caps it
      {24, 800, 600, 0.5},                // never below a half
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.workW << " x " << c.workH);
    EXPECT_DOUBLE_EQ(FitScale(c.dpi, c.workW, c.workH), c.want);
  }
  EXPECT_EQ(WindowSize(1.25), (PxSize{1600, 900}));
  EXPECT_EQ(WindowSize(1.5), (PxSize{1920, 1080}));
  EXPECT_EQ(WindowSize(1.3866666666666667), (PxSize{1775, 998}));
}

TEST(Geometry, RectOperations) {
  Rect far = R(1000, 1000, 5, 5);
  EXPECT_EQ(R(0, 0, 0, 10).Union(far), far);  // an empty receiver is dropped, however far away
  EXPECT_EQ(far.Union(R(0, 0, 10, -1)), far);
  EXPECT_EQ(R(0, 0, 10, 10).Union(R(20, 5, 10, 10)), R(0, 0, 30, 15));

  Rect r = R(10, 10, 10, 10);
  EXPECT_TRUE(r.Contains(10, 10));
  EXPECT_FALSE(r.Contains(20, 15));  // right edge is outside
  EXPECT_FALSE(r.Contains(15, 20));  // bottom edge is outside
  EXPECT_FALSE(r.Intersects(R(20, 10, 5, 5)));  // touching edges do not count
  EXPECT_TRUE(r.Intersects(R(19.5, 19.5, 5, 5)));
  EXPECT_EQ(r.Inset(-2), R(8, 8, 14, 14));
  EXPECT_EQ(r.InsetXY(1, 3), R(11, 13, 8, 4));

  EXPECT_EQ((PxRect{0, 0, 10, 10}.Intersect(PxRect{5, 8, 10, 10})), (PxRect{5, 8, 5, 2}));
  EXPECT_EQ((PxRect{0, 0, 10, 10}.Intersect(PxRect{10, 0, 10, 10})), PxRect{});
  EXPECT_EQ((PxRect{5, 5, 2, 2}.Outset(3)), (PxRect{2, 2, 8, 8}));
}

TEST(Geometry, NewsListAndSegments) {
  Rect list = R(286, 130, 610, 400);
  EXPECT_EQ(NewsMaxScroll(list, 3), 0);   // 324 fit
  EXPECT_EQ(NewsMaxScroll(list, 4), 36);  // 100·4 + 12·3 − 400
  EXPECT_EQ(NewsMaxScroll(list, 0), 0);
  std::vector<Rect> cards = NewsCards(list, 3, 20);
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[2], R(286, 130 + 224 - 20, 610, 100));
  EXPECT_EQ(ClampScroll(-5, 36), 0);
  EXPECT_EQ(ClampScroll(50, 36), 36);

  std::vector<Rect> segs = Segments(R(10, 5, 90, 20), 3);
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[1], R(40, 5, 30, 20));
  EXPECT_TRUE(Segments(R(0, 0, 90, 20), 0).empty());
}

TEST(Geometry, EditBoxSitsCentredInsideItsField) {
  struct Case {
    Rect field;
    double scale, padL, padR;
    int lineH;
    PxRect want;
  } cases[] = {
      {R(463, 257, 354, 48), 1, 14, 14, 20, {477, 271, 326, 20}},  // 14 below the field's top
      {R(463, 257, 354, 48), 1.5, 14, 50, 30, {716, 407, 435, 30}},  // field (695, 386, 531, 72)
      {R(0, 0, 100, 15), 1, 0, 0, 20, {0, 1, 100, 13}},  // a short field: 2 less than it
      {R(0, 0, 100, 20), 1, 0, 0, 15, {0, 2, 100, 15}},  // (20 − 15) / 2 truncates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " lineH " << c.lineH);
    EXPECT_EQ(EditBox(c.field, c.scale, c.padL, c.padR, c.lineH), c.want);
  }
}

TEST(Geometry, ContainRectFitsWholePicture) {
  Rect box = R(100, 100, 200, 100);
  EXPECT_EQ(ContainRect(400, 100, box, false), R(100, 125, 200, 50));  // wide: fills the width
  EXPECT_EQ(ContainRect(100, 100, box, false), R(150, 100, 100, 100));  // centred
  EXPECT_EQ(ContainRect(100, 100, box, true), R(100, 100, 100, 100));   // at the left edge
  EXPECT_EQ(ContainRect(0, 100, box, false), box);
}

}  // namespace
}  // namespace ui
