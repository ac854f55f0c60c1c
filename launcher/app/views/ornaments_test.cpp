/*
 * Checks the ornaments without a screen by drawing into a RecordingPainter and reading back the
 * calls it kept. The tests look at the order of operations, or at those of one kind, and compare
 * rects, colours, radii and points with values worked out by hand. Paint order matters as much as
 * geometry, because much of the look comes from one shape covering another. Painters are fresh for
 * each scenario or cleared between two, so call counts belong to a single drawing.
 */
#include "launcher/app/views/ornaments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "launcher/app/views/palette.h"
#include "testing/views/recording_painter.h"

namespace app {
namespace {

using testing_support::RecordingPainter;
using Op = RecordingPainter::Op;
constexpr double kPi = std::numbers::pi;

TEST(Glow, NothingAtStrengthZeroOrBelow) {
  // Zero and a negative value cover both sides of the s <= 0 test, and the empty record shows that
  // not even a transparent fill is issued.
  for (double s : {0.0, -0.5}) {
    SCOPED_TRACE(s);
    RecordingPainter p;
    glow(p, {10, 10, 40, 20}, 5, colTeal, s);
    EXPECT_TRUE(p.Calls().empty());
  }
}

// Four rects 2.2 apart at alpha a each: the bands between them, outermost first, carry 1, 2
// and 3 layers of a, the innermost rect 4 (k layers of a are 1 - (1 - a)^k).
TEST(Glow, BandsOutermostFirstThenTheInnermostRect) {
  RecordingPainter p;
  const ui::Rect r{10, 10, 40, 20};
  glow(p, r, 5, colTeal, 1);  // a = 51 / 255 = 0.2
  const auto bands = p.Of(Op::FillRoundRing);
  const auto inner = p.Of(Op::FillRound);
  // These stop the test on a wrong count, since the indexing below would otherwise read past the
  // end.
  ASSERT_EQ(bands.size(), 3u);
  ASSERT_EQ(inner.size(), 1u);
  // Three bands and one rect must account for the whole record, so no further kind of call slips
  // in.
  ASSERT_EQ(p.Calls().size(), 4u);
  EXPECT_EQ(p.Calls().back().op, Op::FillRound);
  const int alphas[] = {51, 92, 124};  // 0.2, 0.36, 0.488 of 255
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // i counts from the outside, so i = 0 is the band from 8.8 down to 6.6 and i = 2 the one from
    // 4.4 down to 2.2. Each hole is the next band's outer rect, which proves that they neither
    // overlap nor leave a gap.
    const double d = 2.2 * (4 - i), e = 2.2 * (3 - i);
    EXPECT_EQ(bands[i]->color(), colTeal.A(alphas[i] / 255.0));
    EXPECT_EQ(bands[i]->r, r.Inset(-d));
    EXPECT_DOUBLE_EQ(bands[i]->radius, 5 + d);
    EXPECT_EQ(bands[i]->hole, r.Inset(-e));
    EXPECT_DOUBLE_EQ(bands[i]->inner, 5 + e);
  }
  EXPECT_EQ(inner[0]->color().Alpha(), 151);  // 0.5904
  EXPECT_EQ(inner[0]->r, r.Inset(-2.2));
  EXPECT_DOUBLE_EQ(inner[0]->radius, 5 + 2.2);
}

// A card's glow under its opaque fill: the innermost rect becomes a band down to r inset by
// kGlowHidden, at the same four layers; under a translucent fill it stays whole.
TEST(Glow, UnderACardsOpaqueFillLeavesOutWhatItHides) {
  RecordingPainter p;
  const ui::Rect r{10, 10, 40, 20};
  // The empty picture makes pictureCard fill the card whole, so the one FillRound seen below
  // cannot come from the glow.
  pictureCard(p, r, {}, ui::Color{0xFF04101A}, {}, colTeal, 1);
  const auto bands = p.Of(Op::FillRoundRing);
  ASSERT_EQ(bands.size(), 4u);
  ASSERT_EQ(p.Of(Op::FillRound).size(), 1u);  // the card's fill, after the glow
  EXPECT_EQ(p.Of(Op::FillRound)[0]->r, r);
  EXPECT_EQ(bands[3]->color().Alpha(), 151);
  EXPECT_EQ(bands[3]->r, r.Inset(-2.2));
  EXPECT_EQ(bands[3]->hole, r.Inset(kGlowHidden));
  EXPECT_DOUBLE_EQ(bands[3]->inner, 4 - kGlowHidden);

  RecordingPainter seeThrough;
  // The alpha byte 0x80 is below 255, so the glow keeps its innermost FillRound, and the card's
  // own fill makes the second.
  pictureCard(seeThrough, r, {}, ui::Color{0x8004101A}, {}, colTeal, 1);
  EXPECT_EQ(seeThrough.Of(Op::FillRoundRing).size(), 3u);
  EXPECT_EQ(seeThrough.Of(Op::FillRound).size(), 2u);
}

// A card's fill, its picture under the rounded clip and the tint; under an opaque picture
// the fill is only the band out to the card's edge.
TEST(PictureCard, FillPictureAndTint) {
  int handle = 0;
  // The address of a local int serves as a non-null handle, enough to count as a picture; no image
  // lies behind it.
  const ui::ImageRef translucent{64, 32, reinterpret_cast<ui::ImageHandle*>(&handle)};
  ui::ImageRef opaque = translucent;
  opaque.Opaque = true;
  const ui::Rect r{10, 10, 60, 40}, in = r.Inset(1);
  const ui::Color fill{0xFF04101A}, tint{0x0EC8F0EB};
  struct Case {
    const char* name;
    ui::ImageRef picture;
    ui::Color tint;
    std::vector<Op> ops;
  } cases[] = {
      {"no picture", {}, tint, {Op::FillRound}},
      {"translucent picture", translucent, {}, {Op::FillRound, Op::ClipRound, Op::DrawImage, Op::ResetClip}},
      {"opaque picture, tinted", opaque, tint,
       {Op::FillRoundRing, Op::ClipRound, Op::DrawImage, Op::FillRect, Op::ResetClip}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPainter p;
    // The glow's strength is left at its default of 0, so the card's fill is the first call
    // recorded.
    pictureCard(p, r, c.picture, fill, c.tint);
    std::vector<Op> ops;
    for (const auto& call : p.Calls()) ops.push_back(call.op);
    EXPECT_EQ(ops, c.ops);
    const auto& first = p.Calls().front();
    EXPECT_EQ(first.r, r);
    EXPECT_EQ(first.radius, 4);
    EXPECT_EQ(first.color(), fill);
    // Only the opaque picture turns the fill into a band. Its hole's radius is the picture's 3
    // less kCardFillHidden, so 1.
    if (first.op == Op::FillRoundRing) {
      EXPECT_EQ(first.hole, in.Inset(kCardFillHidden));
      EXPECT_DOUBLE_EQ(first.inner, 3 - kCardFillHidden);
    }
    for (const auto* picture : p.Of(Op::DrawImage)) {
      EXPECT_EQ(picture->r, in);
      // The recorded clip shows that the picture was drawn while ClipRound was in force, not
      // merely after it.
      EXPECT_EQ(picture->clip, in);
    }
    for (const auto* t : p.Of(Op::FillRect)) EXPECT_EQ(t->color(), tint);
  }
}

TEST(Glow, ScalesTheColoursOwnAlpha) {
  RecordingPainter p;
  glow(p, {0, 0, 10, 10}, 2, colTeal.A(0.5), 0.5);  // alpha byte 128
  // One layer: 128 / 255 x 0.5 x 0.2 of 255, plus a half, truncated; the layers build on
  // that byte, as four fills of it would.
  EXPECT_EQ(p.Of(Op::FillRoundRing)[0]->color().Alpha(), 13);
  // This value tells the two ways of rounding apart: building on the byte 13 gives 48.2, so 48,
  // while the unrounded alpha of 0.0502 would give 47.5 less a little, so 47.
  EXPECT_EQ(p.Of(Op::FillRound)[0]->color().Alpha(), 48);  // 1 - (1 - 13/255)^4
}

TEST(Hairline, FadesInToTheMiddleAndOut) {
  RecordingPainter p;
  hairline(p, 100, 200, 50, colGoldDim);
  const auto halves = p.Of(Op::FillRoundGradient);
  ASSERT_EQ(halves.size(), 2u);
  // A one-unit line centred on y = 50 starts at 49.5. The halves meet at 150, where both have the
  // full colour.
  EXPECT_EQ(halves[0]->r, (ui::Rect{100, 49.5, 50, 1}));
  EXPECT_THAT(halves[0]->colors, testing::ElementsAre(colGoldDim.A(0), colGoldDim));
  EXPECT_EQ(halves[1]->r, (ui::Rect{150, 49.5, 50, 1}));
  EXPECT_THAT(halves[1]->colors, testing::ElementsAre(colGoldDim, colGoldDim.A(0)));
  EXPECT_FALSE(halves[0]->vertical);

  // Without clearing, the two gradients of hairline would be counted with those of vline.
  p.Clear();
  vline(p, 30, 0, 40, colBronze);
  const auto upright = p.Of(Op::FillRoundGradient);
  ASSERT_EQ(upright.size(), 2u);
  EXPECT_EQ(upright[0]->r, (ui::Rect{29.5, 0, 1, 20}));
  EXPECT_EQ(upright[1]->r, (ui::Rect{29.5, 20, 1, 20}));
  EXPECT_TRUE(upright[0]->vertical);
}

TEST(CornerBrackets, CrossOnASmallRect) {
  RecordingPainter p;
  // Inset by 2.5, the corners lie at 2.5 and 17.5, only 15 apart, while two arms need 24. The arms
  // are expected to keep their full length rather than be shortened to fit.
  cornerBrackets(p, {0, 0, 20, 20}, 12, colGold, 1.3);
  const auto marks = p.Of(Op::Polyline);
  ASSERT_EQ(marks.size(), 4u);
  // Top-left's horizontal arm ends right of where top-right's begins.
  EXPECT_THAT(marks[0]->points, testing::ElementsAre(2.5, 14.5, 2.5, 2.5, 14.5, 2.5));
  EXPECT_THAT(marks[1]->points, testing::ElementsAre(5.5, 2.5, 17.5, 2.5, 17.5, 14.5));
  EXPECT_EQ(marks[3]->width, 1.3);
}

TEST(ArcPts, PointsOnTheCircle) {
  const std::vector<double> full = arcPts(10, 20, 5, 0, 2 * kPi, 24);
  ASSERT_EQ(full.size(), 50u);  // 25 points
  // The last of the 25 points sits at indices 48 and 49. It is compared with a tolerance because
  // the sine of a rounded 2 pi is not exactly zero.
  EXPECT_NEAR(full[48], full[0], 1e-9);
  EXPECT_NEAR(full[49], full[1], 1e-9);
  EXPECT_DOUBLE_EQ(full[0], 15);
  EXPECT_DOUBLE_EQ(full[1], 20);
  // From pi to 2 pi is the upper half (y grows downward).
  const std::vector<double> upper = arcPts(0, 0, 8, kPi, 2 * kPi, 16);
  ASSERT_EQ(upper.size(), 34u);
  // Odd indices hold y. The small allowance is for the two ends, where the sine is zero only up to
  // rounding.
  for (size_t i = 1; i < upper.size(); i += 2) EXPECT_LE(upper[i], 1e-9);
  // Index 17 is the y of point 8, halfway through points 0 to 16.
  EXPECT_NEAR(upper[17], -8, 1e-9);  // the middle point is the top
}

TEST(DrawGear, OnePolygonOfEightTeethAndAHole) {
  RecordingPainter p;
  drawGear(p, 50, 60, 10, colGold);
  ASSERT_EQ(p.Calls().size(), 1u);
  const auto& gear = p.Calls()[0];
  ASSERT_EQ(gear.op, Op::FillPolygon);
  ASSERT_EQ(gear.points.size(), 64u);  // 32 points
  int toothPoints = 0;
  for (size_t i = 0; i < 64; i += 2) {
    // The distance from the centre gives back the radius used for the point, which may be just 10
    // at the root or 1.34 x 10 at the tip.
    const double r = std::hypot(gear.points[i] - 50, gear.points[i + 1] - 60);
    EXPECT_TRUE(std::abs(r - 10) < 1e-9 || std::abs(r - 13.4) < 1e-9) << r;
    // The comparison adds 1 for a tip point and 0 otherwise.
    toothPoints += std::abs(r - 13.4) < 1e-9;
  }
  EXPECT_EQ(toothPoints, 16);  // two a tooth
  ASSERT_EQ(gear.holes.size(), 1u);
  ASSERT_EQ(gear.holes[0].size(), 50u);  // 25 points
  EXPECT_NEAR(std::hypot(gear.holes[0][0] - 50, gear.holes[0][1] - 60), 4.5, 1e-9);
}

TEST(CompassStar, TwoStarsUnderACentreDisc) {
  RecordingPainter p;
  compassStar(p, 0, 0, 40, colGold, colInk);
  const auto& calls = p.Calls();
  ASSERT_EQ(calls.size(), 3u);
  // The second colour comes first because the small star lies beneath the large one.
  EXPECT_EQ(calls[0].color(), colInk);
  EXPECT_EQ(calls[1].color(), colGold);
  EXPECT_EQ(calls[0].points.size(), 16u);
  // The gold star points straight up first.
  EXPECT_NEAR(calls[1].points[0], 0, 1e-9);
  EXPECT_NEAR(calls[1].points[1], -40, 1e-9);
  EXPECT_EQ(calls[2].op, Op::FillCircle);
  // 0.16 x 40.
  EXPECT_DOUBLE_EQ(calls[2].radius, 6.4);
}

// Every glyph, with the tables that place them.
struct NamedGlyph {
  const char* name;
  Glyph draw;
  // True for a glyph that ignores c2. The test below checks both directions, so a wrong flag fails
  // either way.
  bool firstColourOnly;
};
// Calendar and swords are in none of the header's three tables, so this list is what brings them
// under test.
constexpr NamedGlyph kGlyphs[] = {
    {"house", glyphHouse, false},   {"scroll", glyphScroll, false},   {"update", glyphUpdate, true},
    {"folder", glyphFolder, false}, {"gear", glyphGear, true},        {"chest", glyphChest, false},
    {"book", glyphBook, false},     {"chat", glyphChat, false},       {"plane", glyphPlane, false},
    {"globe", glyphGlobe, true},    {"beacon", glyphBeacon, false},   {"kraken", glyphKraken, false},
    {"anchor", glyphAnchor, true},  {"user", glyphUser, true},        {"calendar", glyphCalendar, false},
    {"swords", glyphSwords, true},
};

TEST(Glyphs, CentredAndInTheirColours) {
  constexpr ui::Color c1{0xFF112233}, c2{0xFF445566};
  // A square of 32 around the centre leaves room for shapes beyond 12 units, such as the beacon's
  // beams at 13 and its peak at 13.5. With the centre away from the origin, a shape that forgot to
  // add cx or cy would land outside.
  const ui::Rect around{100 - 16, 200 - 16, 32, 32};
  for (const NamedGlyph& g : kGlyphs) {
    SCOPED_TRACE(g.name);
    RecordingPainter p;
    g.draw(p, 100, 200, c1, c2);
    ASSERT_FALSE(p.Calls().empty());
    EXPECT_EQ(p.Inside(around).size(), p.Calls().size()) << "drawn about its centre";
    bool usesSecond = false;
    for (const auto& call : p.Calls()) {
      for (ui::Color c : call.colors) {
        usesSecond |= c == c2;
        // The alpha is masked off for c1 because the beacon paints its beams with c1 at 0.55; c2
        // has to match in full.
        EXPECT_TRUE(c == c2 || (c.ARGB & 0xFFFFFF) == (c1.ARGB & 0xFFFFFF)) << std::hex << c.ARGB;
      }
    }
    EXPECT_EQ(usesSecond, !g.firstColourOnly);
  }
}

TEST(Glyphs, TablesByUse) {
  // The order is checked as well as the content, since callers pick a glyph by its index.
  EXPECT_THAT(navGlyphs, testing::ElementsAre(glyphHouse, glyphScroll, glyphUpdate, glyphFolder, glyphGear,
                                              glyphChest, glyphBook));
  EXPECT_THAT(socialGlyphs, testing::ElementsAre(glyphChat, glyphPlane, glyphGlobe));
  EXPECT_THAT(tileGlyphs, testing::ElementsAre(glyphBeacon, glyphKraken, glyphAnchor, glyphUser));
}

TEST(Glyphs, HouseIsARoofOverABodyWithADoor) {
  RecordingPainter p;
  // Drawn at the origin, the recorded points equal the offsets in the glyph.
  glyphHouse(p, 0, 0, colGold, colInk);
  ASSERT_EQ(p.Calls().size(), 2u);
  EXPECT_THAT(p.Calls()[0].points,
              testing::ElementsAre(0, -11, 12, -0.5, 9, -0.5, 9, 10, -9, 10, -9, -0.5, -12, -0.5));
  EXPECT_EQ(p.Calls()[1].r, (ui::Rect{-2.8, 2.5, 5.6, 7.5}));
  EXPECT_EQ(p.Calls()[1].color(), colInk);
}

TEST(Icons, EyeStruckDrawsTheGapFirst) {
  RecordingPainter open, struck;
  drawEye(open, 0, 0, colMuted, false);
  drawEye(struck, 0, 0, colMuted, true);
  // The lids are polylines and the pupil a circle, so any Line can only come from the strike.
  EXPECT_TRUE(open.Of(Op::Line).empty());
  const auto lines = struck.Of(Op::Line);
  ASSERT_EQ(lines.size(), 2u);
  // The wide stroke in colField has to come first, or it would cover the visible one.
  EXPECT_EQ(lines[0]->color(), colField);
  EXPECT_EQ(lines[0]->width, 3.4);
  EXPECT_EQ(lines[1]->color(), colMuted);
  EXPECT_EQ(lines[1]->width, 1.5);
}

TEST(Icons, UserShouldersAreARingCutByTheAlternateFill) {
  RecordingPainter p;
  drawUserIcon(p, 0, 0, colMuted);
  const auto shapes = p.Of(Op::FillPolygon);
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_EQ(shapes[0]->holes.size(), 1u);
  // 17 points for each arc, as x and y. The inner arc must arrive as a hole of the same polygon,
  // not as a second shape painted on top.
  EXPECT_EQ(shapes[0]->points.size(), 34u);
  EXPECT_EQ(shapes[0]->holes[0].size(), 34u);
}

TEST(Icons, FileChecksShareTheirDisc) {
  RecordingPainter found, missing;
  checkMark(found, 0, 0, colSuccess);
  crossMark(missing, 0, 0, colDanger);
  ASSERT_EQ(found.Of(Op::FillCircle).size(), 1u);
  EXPECT_EQ(found.Of(Op::FillCircle)[0]->color(), colSuccess.A(0.18));
  EXPECT_EQ(missing.Of(Op::FillCircle)[0]->color(), colDanger.A(0.18));
  // The marks differ in kind: the check is one bent stroke, the cross two separate lines.
  EXPECT_EQ(found.Of(Op::Polyline).size(), 1u);
  EXPECT_EQ(missing.Of(Op::Line).size(), 2u);
}

}  // namespace
}  // namespace app
