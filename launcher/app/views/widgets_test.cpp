/*
 * Runs the page widgets on a painter that records calls instead of drawing, then checks the
 * rectangles, colours, widths and text options it was given. A widget call leaves its drawing in p
 * and, if the widget can be clicked, its area in v.hits. Both grow from call to call, so a test
 * that paints repeatedly clears what it is about to count. The expected numbers repeat the layout
 * arithmetic of the painting code, so a changed inset, font size or colour there has to be changed
 * here as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"
#include "testing/views/view_fixture.h"

namespace app {
namespace {

using testing_support::RecordingPainter;
using testing_support::ViewTest;
using Op = RecordingPainter::Op;

class WidgetsTest : public ViewTest {};

TEST_F(WidgetsTest, FrameButtonLooks) {
  const ui::Rect r{100, 200, 160, 40};
  const ui::Font font{15, ui::Weight::Semibold};
  struct Case {
    const char* name;
    bool enabled, hovered, pressed;
    // For an enabled button this is also the expected hit rectangle.
    ui::Rect drawn;  // where it is painted
    ui::Color border, label;
    bool glows, hits;
  } cases[] = {
      {"at rest", true, false, false, r, colGoldDim.A(0.85), ui::Color{0xFFF1E3C0}, false, true},
      {"hovered", true, true, false, r, colGoldBright, colWhite, true, true},
      // Held, the button drops by 1, and its hit with it.
      {"pressed", true, true, true, r.Offset(0, 1), colGoldBright, colWhite, true, true},
      {"disabled and hovered", false, true, false, r, colEdge, colMuted.A(0.7), false, false},
      {"disabled and held", false, true, true, r, colEdge, colMuted.A(0.7), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Hover progress is kept in anims, apart from hover itself, so both are reset. Otherwise the
    // blend left by a hovered case would tint the one after it. The reset has to come before Hover
    // and Press set up the new case.
    v.hits.clear();
    v.anims.clear();
    v.hover = v.pressed = 0;
    if (c.hovered) Hover(wid::kCheckNow);
    if (c.pressed) Press(wid::kCheckNow);
    p.Clear();
    // Opens the group that the button's hit is expected to carry, checked below.
    v.beginHits(grp::kPage);
    v.frameButton(p, wid::kCheckNow, r, "Check now", font, c.enabled);
    const auto strokes = p.Of(Op::StrokeRound);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0]->r, c.drawn);
    EXPECT_EQ(strokes[0]->color(), c.border);
    EXPECT_EQ(strokes[1]->color(), c.border.A(0.22));
    const auto* label = p.TextCall("Check now");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->color(), c.label);
    // The label's box keeps 8 from either side: what does not fit there is trimmed there.
    EXPECT_EQ(label->r, c.drawn.InsetXY(8, 0));
    EXPECT_EQ(label->opts, text::kCentred);
    // The button's own body is a gradient fill, so these two counts see the glow alone.
    EXPECT_EQ(p.Of(Op::FillRoundRing).size(), c.glows ? 3u : 0u) << "the glow's bands";
    EXPECT_EQ(p.Of(Op::FillRound).size(), c.glows ? 1u : 0u) << "the glow's innermost rect";
    if (c.hits) {
      ASSERT_EQ(v.hits.size(), 1u);
      EXPECT_EQ(v.hits[0].r, c.drawn) << "the hit is where the button is drawn";
      EXPECT_EQ(v.hits[0].group, grp::kPage);
    } else {
      EXPECT_TRUE(v.hits.empty());
    }
  }
}

TEST_F(WidgetsTest, FrameButtonLabelShrinksInHalvesToEleven) {
  // The recording painter measures 0.5 x size per letter; the label may be r.W - 16 wide.
  struct Case {
    const char* name;
    std::string label;
    // The expected size, reached from 15 in steps of 0.5. For 14 letters, 12.5 measures 87.5 and
    // is too wide, while 12 measures exactly 84, and an exact fit is accepted. Forty letters still
    // measure 220 at 11, so that label is left to be trimmed.
    double want;
  } cases[] = {
      {"fits", "Repair", 15},
      {"14 letters in 84 units: 12", "Check for news", 12},    // 7 x 12 = 84
      {"15 letters in 84 units: 11", "Check for newsX", 11},   // 7.5 x 11.5 > 84, 7.5 x 11 = 82.5
      {"never below 11", std::string(40, 'x'), 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.Clear();
    v.frameButton(p, wid::kRepair, {0, 0, 100, 40}, c.label, {15, ui::Weight::Bold}, true);
    const auto* label = p.TextCall(c.label);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font, (ui::Font{c.want, ui::Weight::Bold}));
    // The limit holds during the search too: no size below 11 is even measured.
    for (const auto* m : p.Of(Op::Measure)) EXPECT_GE(m->font.Size, 11);
  }
}

TEST_F(WidgetsTest, CheckboxHitIsBoxAndLabel) {
  const ui::Rect row{50, 100, 300, 30};
  v.checkbox(p, wid::kChecksFirst, row, "Remember", false);  // 8 letters at 14: 56 + 4
  ASSERT_EQ(v.hits.size(), 1u);
  // The hit stops at the label's end, 88 wide, and leaves the remaining 212 of the row dead to
  // clicks.
  EXPECT_EQ(v.hits[0].r, (ui::Rect{50, 100, 28 + 60, 30}));
  EXPECT_EQ(p.TextCall("Remember")->r, (ui::Rect{78, 100, 60, 30}));
  const auto box = p.Of(Op::StrokeRound);
  ASSERT_EQ(box.size(), 1u);
  // The 18-unit box is centred on the row's height: 100 + 30 / 2 - 9 = 106.
  EXPECT_EQ(box[0]->r, (ui::Rect{50, 106, 18, 18}));
  EXPECT_EQ(box[0]->color(), colGoldDim.A(0.7));
  EXPECT_TRUE(p.Of(Op::Polyline).empty()) << "no tick when unchecked";

  // A label wider than the row: the hit ends at the row's end.
  v.hits.clear();
  p.Clear();
  v.checkbox(p, wid::kChecksFirst + 1, row, std::string(60, 'x'), true);
  // The label measures 60 x 7 + 4 = 424 and is capped at 300 - 28 = 272, so box and label together
  // fill exactly the 300 of the row.
  EXPECT_EQ(v.hits[0].r, row);
  ASSERT_EQ(p.Of(Op::FillRoundStops).size(), 1u);
  EXPECT_THAT(p.Of(Op::FillRoundStops)[0]->colors, testing::ElementsAreArray(goldGrad));
  ASSERT_EQ(p.Of(Op::Polyline).size(), 1u);
  EXPECT_EQ(p.Of(Op::Polyline)[0]->color(), colOnGold);
}

TEST_F(WidgetsTest, LinkPlacement) {
  const ui::Rect r{100, 50, 300, 20};
  // "Rules" at 14: 35 + 2 = 37 wide.
  struct Case {
    int align;
    // Left edge of the label, the underline and the hit. Centring uses the 37 of the text, not the
    // 43 of the hit, which gives 231.5; the right-aligned link starts at 357 and its underline
    // ends 6 short of the side.
    double x;
  } cases[] = {{0, 100}, {1, 250 - 18.5}, {2, 400 - 37 - 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    v.hits.clear();
    p.Clear();
    v.link(p, wid::kRules, r, "Rules", c.align);
    ASSERT_EQ(v.hits.size(), 1u);
    EXPECT_EQ(v.hits[0].r, (ui::Rect{c.x, 50, 37 + 6, 20}));
    const auto underline = p.Of(Op::FillRect);
    ASSERT_EQ(underline.size(), 1u);
    // The underline lies 9 below the row's middle, 50 + 10 + 9 = 69, and spans the text without
    // the 6 extra units of the hit.
    EXPECT_EQ(underline[0]->r, (ui::Rect{c.x, 69, 37, 1}));
    EXPECT_EQ(underline[0]->color(), colGold.A(0.3));
  }
}

// Records the colour the field's icon was drawn in.
ui::Color gIconColor;
// An icon function returns nothing, so the colour has to leave through a global.
void recordIcon(ui::Painter&, double, double, ui::Color c) { gIconColor = c; }

TEST_F(WidgetsTest, FieldLooks) {
  const ui::Rect r{100, 100, 300, 44};
  struct Case {
    const char* name;
    bool focused, errored;
    ui::Color border;
    double width;
    // The ring is drawn for focus without an error only, and before the border, which is why the
    // border is read from strokes.back().
    bool ring;
    ui::Color icon;
  } cases[] = {
      {"at rest", false, false, colGoldDim.A(0.5), 1, false, colMuted},
      {"focused", true, false, colGoldBright, 1.5, true, colGoldBright},
      {"errored", false, true, colDanger, 1.5, false, colDanger},
      {"focused and errored", true, true, colDanger, 1.5, false, colGoldBright},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.Clear();
    // Cleared so that a field that drew no icon could not pass on the colour left by the case
    // before.
    gIconColor = {};
    v.field(p, r, c.focused, c.errored, recordIcon);
    const auto strokes = p.Of(Op::StrokeRound);
    ASSERT_EQ(strokes.size(), c.ring ? 2u : 1u);
    if (c.ring) {
      // A negative inset grows the rectangle: the ring is {98, 98, 304, 48}, 2 outside the field
      // on each side.
      EXPECT_EQ(strokes[0]->r, r.Inset(-2));
      EXPECT_EQ(strokes[0]->color(), colTeal.A(0.3));
    }
    EXPECT_EQ(strokes.back()->r, r);
    EXPECT_EQ(strokes.back()->color(), c.border);
    EXPECT_EQ(strokes.back()->width, c.width);
    EXPECT_EQ(gIconColor, c.icon);
    // The field only paints; it registers no hit of its own.
    EXPECT_TRUE(v.hits.empty());
  }
}

TEST_F(WidgetsTest, PathBox) {
  const ui::Rect r{100, 100, 400, 40};
  // No client folder is set yet, so the box shows the message in place of a path.
  v.pathBox(p, r);
  const auto* missing = p.TextCall("Client folder not found");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->color(), colDanger);

  p.Clear();
  ControllerTestAccess::SetClientRoot(*ctl, "C:\\Games\\Quelmark");
  v.pathBox(p, r);
  const auto* path = p.TextCall("C:\\Games\\Quelmark");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->color(), colText);
  EXPECT_EQ(path->opts, text::kLeftMiddlePath) << "a long path loses its middle";
  // 44 is kept on the left for the folder glyph and 12 on the right: 100 + 44 = 144 and 400 - 56 =
  // 344.
  EXPECT_EQ(path->r, (ui::Rect{144, 100, 344, 40}));
}

TEST_F(WidgetsTest, OrnateFrameLightsUp) {
  const ui::Rect r{0, 0, 200, 40};
  struct Case {
    double t;
    // The marks blend by 0.6 x t + 0.4, so they are already 0.4 of the way to bright at rest and
    // arrive there at t = 1.
    ui::Color outer, inner, marks;
  } cases[] = {
      {0, colGoldDim.A(0.75), colTeal.A(0.22), ui::Mix(colGoldDim, colGoldBright, 0.4)},
      {1, colGoldBright, colTeal.A(0.4), colGoldBright},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    p.Clear();
    v.ornateFrame(p, r, c.t);
    const auto strokes = p.Of(Op::StrokeRound);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0]->color(), c.outer);
    EXPECT_EQ(strokes[1]->color(), c.inner);
    // One polyline per corner. Its points are x, y pairs, so entries 1 and 3 are the heights of
    // the first two points, and their difference is the length of the bracket's arm.
    const auto brackets = p.Of(Op::Polyline);
    ASSERT_EQ(brackets.size(), 4u);
    EXPECT_EQ(brackets[0]->color(), c.marks);
    // A quarter of the shorter side: 10, not 16.
    EXPECT_DOUBLE_EQ(brackets[0]->points[1] - brackets[0]->points[3], 10);
    const auto diamonds = p.Of(Op::FillPolygon);
    // Two per corner: a large one in the colour of the marks, then a small teal one on top of it.
    ASSERT_EQ(diamonds.size(), 8u);
    EXPECT_EQ(diamonds[0]->color(), c.marks);
    EXPECT_EQ(diamonds[1]->color(), colTealLight);
  }
}

TEST_F(WidgetsTest, PaintPageDrawsTheFrameOnEveryInnerPage) {
  // Starts at 1 because page 0 is home, which has no painter inside the frame.
  for (int page = 1; page < ui::kPageCount; ++page) {
    SCOPED_TRACE(page);
    v.page = static_cast<ui::Page>(page);
    p.Clear();
    v.paintPage(p);
    // Guards the indexing below. The panel has to come first, or it would cover the frame.
    ASSERT_GE(p.Calls().size(), 3u);
    const auto& panel = p.Calls()[0];
    EXPECT_EQ(panel.op, Op::FillRound);
    EXPECT_EQ(panel.r, v.lay.Content);
    EXPECT_EQ(panel.color(), colPageBg);
    EXPECT_EQ(p.Calls()[1].op, Op::StrokeRound);
    EXPECT_EQ(p.Calls()[1].color(), colGoldDim.A(0.75)) << "the frame at rest";
  }
}

TEST_F(WidgetsTest, PageTitle) {
  v.pageTitle(p, "nav.settings");
  // The title is drawn twice: a dark copy 2 lower as its shadow, then the gradient copy over it.
  EXPECT_THAT(p.Texts(), testing::ElementsAre("Settings", "Settings"));
  const auto* shadow = p.TextCall("Settings");
  EXPECT_EQ(shadow->r, v.lay.PageTitle.Offset(0, 2));
  EXPECT_EQ(shadow->color(), ui::Color{0xA0000000});
  const auto title = p.Of(Op::TextGradient);
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(title[0]->r, v.lay.PageTitle);
  EXPECT_THAT(title[0]->colors, testing::ElementsAre(colGoldPale, colGoldDeep));
  EXPECT_EQ(title[0]->font, (ui::Font{28, ui::Weight::Heading}));
}

TEST_F(WidgetsTest, FramedBoxBracketsFitShortBoxes) {
  v.framedBox(p, {0, 0, 300, 32});
  const auto brackets = p.Of(Op::Polyline);
  ASSERT_EQ(brackets.size(), 4u);
  // A quarter of the height applies below 48; from there on the arm stays at 12.
  EXPECT_DOUBLE_EQ(brackets[0]->points[1] - brackets[0]->points[3], 8);  // 32 / 4
  EXPECT_EQ(brackets[0]->color(), colGoldDim.A(0.8));
}

}  // namespace
}  // namespace app
