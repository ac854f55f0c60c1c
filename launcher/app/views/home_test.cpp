/*
 * Paints the home page's pieces into a recording painter and checks the calls it kept: rectangles,
 * colours, fonts, clips and, where it matters, their order. Most tests walk a table of cases over
 * one shared view and painter, so each pass first clears what the last one left, then sets its
 * state, paints and compares. Expected positions are worked out again from the layout rectangles,
 * so a changed offset in the painting code needs the same change here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"
#include "testing/views/view_fixture.h"

namespace app {
namespace {

using testing_support::RecordingPainter;
using testing_support::ViewTest;
using Op = RecordingPainter::Op;

// Stand-ins for prepared pictures: the recording painter only keeps the reference.
char gArt[8];
// Each slot gives a different address, so a test can tell by the handle which layer was drawn. The
// slot must be 0 to 7, the size of gArt.
ui::ImageRef Art(int slot) { return ui::ImageRef{64, 32, reinterpret_cast<ui::ImageHandle*>(&gArt[slot])}; }

class HomeTest : public ViewTest {
 protected:
  // Clears first, so that the recorded calls belong to this one paint.
  void PaintPlay() {
    p.Clear();
    v.paintPlay(p);
  }
  // The one picture drawn, or null.
  const RecordingPainter::Call* Picture() const {
    // Two pictures give null just as none does, so a test that asks for non-null also catches a
    // picture drawn twice.
    const auto images = p.Of(Op::DrawImage);
    return images.size() == 1 ? images[0] : nullptr;
  }
};

// The rectangle runs from 100 to 400 and from 200 to 260, with its middle at 230. The chamfer of 4
// gives 104 and 396, and the notch of 5 puts the tips at 95 and 405, outside the rectangle.
TEST_F(HomeTest, PlayShapeCutsTheCornersAndPointsOutAtMidHeight) {
  EXPECT_THAT(playShape({100, 200, 300, 60}, 5, 4),
              testing::ElementsAre(104, 200, 396, 200, 400, 204, 400, 225, 405, 230, 400, 235, 400, 256, 396, 260,
                                   104, 260, 100, 256, 100, 235, 95, 230, 100, 225, 100, 204));
}

TEST_F(HomeTest, LabelsShrinkToFit) {
  // The recording painter measures 0.5 x size per letter.
  struct Case {
    const char* name;
    std::string text;
    // playLabel keeps 36 of the width free, so a box of 136 leaves 100 for the text.
    double width;  // of the box
    double want;
  } cases[] = {
      {"fits at 34", "Play", 136, 34},
      {"6 letters in 100: 33", "Update", 136, 33},    // 3 x 34 = 102, 3 x 33 = 99
      {"never below 14", std::string(30, 'x'), 136, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.Clear();
    const ui::Rect r{0, 0, c.width, 60};
    playLabel(p, c.text, r, {34, ui::Weight::Heading}, true);
    // The shadow is plain text and the label outlined text, so the two kinds of call tell them
    // apart.
    const auto shadow = p.Of(Op::Text), label = p.Of(Op::TextOutlined);
    ASSERT_EQ(shadow.size(), 1u);
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0]->font, (ui::Font{c.want, ui::Weight::Heading}));
    EXPECT_EQ(shadow[0]->font, label[0]->font);
    EXPECT_EQ(shadow[0]->r, r.Offset(0, 3));
    EXPECT_EQ(label[0]->r, r);
    EXPECT_EQ(label[0]->opts, text::kCentred);
    // The search itself must stop at 14 too, not just its result: no smaller size may even be
    // measured.
    for (const auto* m : p.Of(Op::Measure)) EXPECT_GE(m->font.Size, 14);
  }
  p.Clear();
  playLabel(p, "Wait", {0, 0, 200, 60}, {34, ui::Weight::Heading}, false);
  // The colours are recorded as fill, then outline; only the fill changes when disabled.
  EXPECT_EQ(p.Of(Op::TextOutlined)[0]->colors, (std::vector<ui::Color>{ui::Color{0xC8EBE8DE}, ui::Color{0xEB341E06}}))
      << "a disabled label is greyed";
}

TEST_F(HomeTest, CardTitleShrinksFrom19To13) {
  const ui::Rect r{0, 0, 258, 180};  // titles may be 200 wide
  struct Case {
    const char* name;
    std::string title;
    double want;
  } cases[] = {
      {"fits at 19", std::string(20, 'x'), 19},  // 190
      {"22 letters: 18", std::string(22, 'x'), 18},  // 11 x 19 = 209, 11 x 18 = 198
      {"never below 13", std::string(60, 'x'), 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.Clear();
    // With no picture and an empty kicker, the title is the only text drawn with a gradient.
    v.artCard(p, wid::kCardShop, r, {}, "", c.title, "sub");
    const auto title = p.Of(Op::TextGradient);
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0]->font, (ui::Font{c.want, ui::Weight::Heading}));
    // The card is 180 high, so the title box starts at 180 - 52 = 128, and its shadow 1.6 lower at
    // 129.6.
    EXPECT_EQ(title[0]->r, (ui::Rect{16, 128, 200, 26}));
    EXPECT_EQ(p.TextCall(c.title)->r, (ui::Rect{16, 129.6, 200, 26})) << "the shadow";
  }
}

TEST_F(HomeTest, CardWithAndWithoutPictureKickerAndHover) {
  const ui::Rect r{900, 100, 300, 200};  // clear of the fixed rectangles
  struct Case {
    const char* name;
    bool picture;
    std::string kicker;
    double hover;
  } cases[] = {
      {"bare", false, "", 0},
      {"picture and kicker", true, "NEWS", 0},
      {"picture, hovered", true, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.Clear();
    v.hits.clear();
    // The hover left by an earlier case would otherwise still light this card.
    v.anims.clear();
    if (c.hover > 0) Hover(wid::kCardNews, c.hover);
    // Comes after the hits are cleared and before the card is painted, because artCard adds its
    // hit during the paint.
    v.beginHits(grp::kPage);
    v.artCard(p, wid::kCardNews, r, c.picture ? Art(2) : ui::ImageRef{}, c.kicker, "Title", "Sub");

    const auto pictures = p.Of(Op::DrawImage);
    ASSERT_EQ(pictures.size(), c.picture ? 1u : 0u);
    if (c.picture) {
      EXPECT_EQ(pictures[0]->r, r.Inset(1));
      EXPECT_EQ(pictures[0]->clip, r.Inset(1)) << "clipped to the rounded inside";
      EXPECT_EQ(p.Of(Op::ClipRound)[0]->radius, 3);
    }
    // The dark fill stays under a missing picture; a hover lights the picture.
    const auto tint = p.Of(Op::FillRect);
    // The tint needs both a picture and a hover; a bare card gets none.
    ASSERT_EQ(tint.size(), c.picture && c.hover > 0 ? 1u : 0u);
    if (!tint.empty()) {
      EXPECT_EQ(tint[0]->color(), alphaByte(0xC8F0EB, 14));
    }

    const auto* kicker = p.TextCall(c.kicker);
    if (c.kicker.empty()) {
      EXPECT_EQ(kicker, nullptr);
    } else {
      ASSERT_NE(kicker, nullptr);
      EXPECT_EQ(kicker->color(), colTealLight);
      // The pill: 4 letters at 11 are 22 wide.
      const ui::Rect pill{r.X + 10, r.Y + 11, 34, 18};
      // The kicker's own box is 268 wide and runs far past the pill, so it is not counted among
      // the calls inside it.
      EXPECT_EQ(p.Inside(pill).size(), 2u) << "pill fill and ring";
      EXPECT_EQ(kicker->r, (ui::Rect{r.X + 16, r.Y + 12, 268, 16}));
    }
    const auto frame = p.Of(Op::StrokeRound);
    // The gold frame is the first ring recorded; the teal one inside it and the pill's ring
    // follow.
    EXPECT_EQ(frame[0]->color(), ui::Mix(colGoldDim, colGoldBright, c.hover));
    // The chevron slides right at full hover.
    const auto chevron = p.Of(Op::Polyline);
    ASSERT_EQ(chevron.size(), 1u);
    // Points are stored as x, y pairs, so index 2 is the x of the second point. It lies 4.5 right
    // of the position artCard passes: 1180.5 at rest and 1182 at full hover.
    EXPECT_DOUBLE_EQ(chevron[0]->points[2], r.Right() - 24 + 1.5 * c.hover + 4.5);
    ASSERT_EQ(v.hits.size(), 1u);
    EXPECT_EQ(v.hits[0].r, r);
    // A point 1 inside the lower left corner still hits, as the hit area is the whole rectangle
    // and not the rounded frame.
    EXPECT_EQ(v.hitTest(r.X + 1, r.Bottom() - 1), wid::kCardNews);
  }
}

TEST_F(HomeTest, HomeCardsReadTheNewsAndUpperCaseTheKicker) {
  // Only the news card gets a picture; the other two must still paint their texts and add their
  // hits.
  v.layers[2] = Art(2);
  v.beginHits(grp::kPage);
  v.paintHomeCards(p);
  const HomeCard news = ctl->HomeNews();
  EXPECT_NE(p.TextCall(news.Title), nullptr);
  EXPECT_NE(p.TextCall(news.Subtitle), nullptr);
  EXPECT_NE(p.TextCall("LATEST NEWS"), nullptr) << "the kicker in capitals";
  // The order matters here: the cards are checked by index as news, shop, guide.
  ASSERT_EQ(v.hits.size(), 3u);
  EXPECT_EQ(v.hits[0].id, wid::kCardNews);
  EXPECT_EQ(v.hits[0].r, v.lay.CardNews);
  EXPECT_EQ(v.hits[1].r, v.lay.CardShop);
  EXPECT_EQ(v.hits[2].id, wid::kCardGuide);
  EXPECT_EQ(v.hits[2].r, v.lay.CardGuide);
  for (const hit& h : v.hits) EXPECT_EQ(h.group, grp::kPage);
  EXPECT_EQ(p.Of(Op::DrawImage).size(), 1u) << "only the news card has a picture here";
}

TEST_F(HomeTest, PlayButtonOverTheArtInEveryState) {
  v.layers[6] = Art(6);
  v.layers[7] = Art(7);
  // Set apart from the bar so that the art, placed by playRect, cannot be mistaken for the plate
  // and label, placed by the bar.
  v.playRect = {500, 520, 280, 90};
  const ui::Rect bar = v.lay.PlayBar;
  // Repeats the insets of paintPlay: 14 at each side, 9 above and below.
  const ui::Rect plate{bar.X + 14, bar.Y + 9, bar.W - 28, bar.H - 18};
  struct Case {
    const char* name;
    Phase phase;
    bool hovered, held;  // the mouse on the button; the left button held on it
    int art;             // layer drawn
    double dy;           // art, plate and label moved down
    bool glows;
    // Listed in drawing order, without the glow's own rectangle.
    std::vector<ui::Color> plateFills;
    ui::Color labelFill;
  } cases[] = {
      {"ready", PhaseReady, false, false, 6, 0, true, {}, ui::Color{0xFFFFF7E2}},
      {"ready, hovered", PhaseReady, true, false, 6, 0, true, {alphaByte(0xFFF8DC, 36)}, ui::Color{0xFFFFF7E2}},
      {"held on it", PhaseReady, true, true, 6, 1, true, {ui::Color{0x283C1E00}}, ui::Color{0xFFFFF7E2}},
      {"held, mouse off", PhaseReady, false, true, 6, 0, true, {}, ui::Color{0xFFFFF7E2}},
      {"updating: cancel", PhaseUpdating, false, false, 6, 0, true, {ui::Color{0x96042830}}, ui::Color{0xFFFFF7E2}},
      {"checking: disabled", PhaseChecking, true, false, 7, 0, false, {}, ui::Color{0xC8EBE8DE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPhase(c.phase);
    v.anims.clear();
    v.hover = v.pressed = 0;
    // Hover without an amount means full hover, which gives the plate light its alpha of 36.
    if (c.hovered) Hover(wid::kMain);
    // Pressed alone does not make the button look held: the case with the mouse off it expects no
    // shift and no plate fill.
    if (c.held) v.pressed = wid::kMain;
    PaintPlay();

    const auto* art = Picture();
    ASSERT_NE(art, nullptr);
    // Comparing handles shows which layer was used: 6 when enabled, 7 when disabled.
    EXPECT_EQ(art->image.Handle, Art(c.art).Handle);
    EXPECT_EQ(art->r, v.playRect.Offset(0, c.dy));
    // The glow's three bands and its innermost rect lie around the plate's box, before the art.
    const auto rounds = p.Of(Op::FillRound);
    // The glow's innermost rectangle is a rounded fill like the plate's and comes first, so the
    // plate fills start at index 1 with a glow and at 0 without.
    const size_t glowRings = c.glows ? 1 : 0;
    ASSERT_EQ(rounds.size(), glowRings + c.plateFills.size());
    EXPECT_EQ(p.Of(Op::FillRoundRing).size(), c.glows ? 3u : 0u);
    if (c.glows) {
      // Inset by 4 and then grown by 2.2, it ends up 1.8 inside the bar.
      EXPECT_EQ(rounds[0]->r, bar.Offset(0, c.dy).Inset(4).Inset(-2.2));
    }
    for (size_t i = 0; i < c.plateFills.size(); ++i) {
      EXPECT_EQ(rounds[glowRings + i]->r, plate.Offset(0, c.dy));
      EXPECT_EQ(rounds[glowRings + i]->color(), c.plateFills[i]);
    }
    const auto label = p.Of(Op::TextOutlined);
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0]->text, ctl->T(ctl->ButtonKey()));
    EXPECT_EQ(label[0]->r, bar.Offset(0, c.dy));
    EXPECT_EQ(label[0]->color(), c.labelFill);
    EXPECT_TRUE(v.hits.empty()) << "the main button is a fixed rectangle";
  }
}

TEST_F(HomeTest, PlayButtonWithoutArtIsTheGoldButtonBetweenStuds) {
  const ui::Rect bar = v.lay.PlayBar;
  // One phase for each look: ready gives the gold button, repairing the teal one that cancels.
  for (Phase phase : {PhaseReady, PhaseRepairing}) {
    SCOPED_TRACE(phase);
    SetPhase(phase);
    PaintPlay();
    EXPECT_TRUE(p.Of(Op::DrawImage).empty());
    const auto studs = p.Of(Op::FillCircle);
    // Four discs for each of two studs, the left stud first, so index 4 is the largest disc of the
    // right one.
    ASSERT_EQ(studs.size(), 8u);
    EXPECT_EQ(studs[0]->r.CX(), bar.CX() - bar.W / 2 - 42);
    EXPECT_EQ(studs[4]->r.CX(), bar.CX() + bar.W / 2 + 42);
    EXPECT_EQ(studs[1]->color(), colGoldBright);
    const auto arrows = p.Of(Op::Polyline);
    ASSERT_EQ(arrows.size(), 2u);
    // The chevron starts 30 nearer the bar than the stud's centre, which on the left side means a
    // larger x.
    EXPECT_EQ(arrows[0]->points[0], studs[0]->r.CX() + 30) << "the left chevron points out to the left";
    const auto fill = p.Of(Op::FillPolygonStops);
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_EQ(fill[0]->r, bar);
    // Nothing is hovered, so the gold stop is expected unblended.
    EXPECT_EQ(fill[0]->colors[0], phase == PhaseRepairing ? colTealTop : goldGrad[0]);
  }
}

// A paint made while the art set is on its way draws nothing in place of the play art (the
// frame with the art will not show one), and over the art it is the usual button.
TEST_F(HomeTest, WhileTheArtIsOnItsWayNothingStandsInForThePlayArt) {
  v.artPending = true;
  PaintPlay();
  EXPECT_TRUE(p.Calls().empty());
  // artPending stays true on purpose: once the layers are there, the flag must no longer hold the
  // button back.
  v.layers[6] = Art(6);
  v.layers[7] = Art(7);
  PaintPlay();
  EXPECT_NE(Picture(), nullptr) << "the play art";
  EXPECT_EQ(p.Of(Op::TextOutlined).size(), 1u) << "the label";
}

// Goes through the fills, outlines and effects for each mix of enabled, secondary, hovered and
// pressed. The rows for disabled buttons show that grey wins over both hover and teal, while a
// secondary one keeps its gold outline.
TEST_F(HomeTest, GoldButtonLooks) {
  const ui::Rect r{100, 600, 240, 50};
  const ui::Font font{21, ui::Weight::Heading};
  const ui::Color grey[] = {ui::Color{0xFF7D8A88}, ui::Color{0xFF606D6C}, ui::Color{0xFF4A5554}};
  const ui::Color teal[] = {colTealTop, ui::Color{0xFF0E3038}, colTealBottom};
  const ui::Color held[] = {ui::Color{0xFFE8C068}, ui::Color{0xFFCF9A35}, ui::Color{0xFFA06A1A}};
  const ui::Color lit[] = {ui::Color{0xFFFFF0C0}, ui::Color{0xFFF6C85E}, ui::Color{0xFFD29A38}};
  const ui::Color goldOuter = alphaByte(0xFFF3CC, 217), goldInner = alphaByte(0x6E4710, 140);
  struct Case {
    const char* name;
    bool enabled, secondary, hovered, pressed;
    // Points at three colours in the arrays above or in goldGrad, which must outlive the table.
    const ui::Color* fill;
    ui::Color outer, inner;
    // One flag serves both, since glow and gloss are drawn under the same condition: enabled and
    // not secondary.
    bool glowAndGloss;
    double dy;
  } cases[] = {
      {"gold at rest", true, false, false, false, goldGrad.data(), goldOuter, goldInner, true, 0},
      {"gold hovered", true, false, true, false, lit, goldOuter, goldInner, true, 0},
      {"gold pressed", true, false, true, true, held, goldOuter, goldInner, true, 1},
      {"secondary", true, true, false, false, teal, colGoldDim, colTeal.A(0.3), false, 0},
      {"disabled, hovered", false, false, true, false, grey, ui::Color{0x78DCE1DC}, ui::Color{0x5A1E2828}, false, 0},
      // A Play press waiting while an update runs.
      {"disabled and secondary", false, true, true, false, grey, colGoldDim, colTeal.A(0.3), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.anims.clear();
    v.hover = v.pressed = 0;
    if (c.hovered) Hover(wid::kMain);
    // The pressed row is hovered as well, which the held look needs.
    if (c.pressed) v.pressed = wid::kMain;
    p.Clear();
    v.goldButton(p, wid::kMain, r, "Play", font, c.enabled, c.secondary);
    const ui::Rect d = r.Offset(0, c.dy);
    const auto fill = p.Of(Op::FillPolygonStops);
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_THAT(fill[0]->colors, testing::ElementsAre(c.fill[0], c.fill[1], c.fill[2]));
    EXPECT_THAT(fill[0]->stops, testing::ElementsAreArray(goldGradStops));
    EXPECT_EQ(fill[0]->r, d);
    const std::array<double, 28> shape = playShape(d, 5, 4);
    // Built from the shifted rectangle, so this also proves that the outline moves down with a
    // press.
    EXPECT_EQ(fill[0]->points, std::vector<double>(shape.begin(), shape.end()));
    const auto outlines = p.Of(Op::StrokePolygon);
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(outlines[0]->color(), c.outer);
    EXPECT_EQ(outlines[1]->color(), c.inner);
    // The first point is the inset of 3.5 plus the inner chamfer of 3: x = 106.5 for a button at
    // 100.
    EXPECT_EQ(outlines[1]->points[0], d.X + 3.5 + 3);
    EXPECT_EQ(p.Of(Op::FillRoundRing).size(), c.glowAndGloss ? 3u : 0u) << "glow";
    // The gloss is recorded as a gradient fill, a different call, so this one is the middle of the
    // glow.
    EXPECT_EQ(p.Of(Op::FillRound).size(), c.glowAndGloss ? 1u : 0u) << "glow";
    EXPECT_EQ(p.Of(Op::ClipPolygon).size(), c.glowAndGloss ? 1u : 0u) << "gloss";
    if (c.glowAndGloss) {
      const auto gloss = p.Of(Op::FillRoundGradient);
      ASSERT_EQ(gloss.size(), 1u);
      EXPECT_EQ(gloss[0]->r, (ui::Rect{d.X, d.Y, d.W, d.H / 2}));
      // The clip follows the shape and not the rectangle, so with the tips it spans 95 to 345
      // here.
      EXPECT_EQ(gloss[0]->clip, testing_support::PointsBounds(shape));
    }
    EXPECT_EQ(p.Of(Op::TextOutlined)[0]->r, d);
    // goldButton leaves hit areas to its caller.
    EXPECT_TRUE(v.hits.empty());
  }
}

}  // namespace
}  // namespace app
