/*
 * Paints the chrome of a view into a RecordingPainter and checks the recorded calls: their kind,
 * colour, rectangle and order. The fixture supplies the view v, the painter p and the controller
 * ctl; a test sets the page, hover, phase or links, paints one part and reads the calls back.
 * Recorded calls pile up, so the table-driven tests clear p before each paint. The hit list is
 * checked as well: the social buttons register themselves while being painted, the window buttons
 * and navigation entries do not.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "launcher/app/core/feed.h"
#include "launcher/app/core/i18n.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"
#include "testing/views/view_fixture.h"

namespace app {
namespace {

using testing_support::PointsBounds;
using testing_support::RecordingPainter;
using testing_support::ViewTest;
using Op = RecordingPainter::Op;

// The brand is process-wide: each test gets the default back.
class ChromeTest : public ViewTest {
 protected:
  void TearDown() override { SetBrand(savedBrand_); }

  // The fills of one colour among the calls of one kind.
  std::vector<const RecordingPainter::Call*> OfColor(Op op, ui::Color c) const {
    // Keeps the order in which p.Of lists the calls; tests rely on it when they take index 0 for
    // the left hairline.
    std::vector<const RecordingPainter::Call*> out;
    for (const auto* call : p.Of(op)) {
      if (call->color() == c) out.push_back(call);
    }
    return out;
  }

  // Replaces the whole LauncherInfo, so fields other than these two links return to their
  // defaults. Discord comes out in slot 0 of socialURLs and Telegram in slot 1.
  void SetFeedLinks(std::string discord, std::string telegram) {
    auto info = std::make_shared<LauncherInfo>();
    info->Links.Discord = std::move(discord);
    info->Links.Telegram = std::move(telegram);
    ControllerTestAccess::SetInfo(*ctl, std::move(info));
  }

 private:
  // Read while the fixture is being built, before the test body can call SetBrand.
  std::string savedBrand_ = Brand();
};

TEST_F(ChromeTest, BrandShrinksAUnitAtATimeToFitBetween50And26) {
  // The recording painter measures 0.5 x size a letter. At home the logo is 335 wide, so
  // the brand may be 327: n letters fit at s <= 654 / n. Inner pages leave 223 (215).
  struct Case {
    const char* name;
    ui::Page page;
    size_t letters;
    // Sizes go down from 50 in whole units: 14 letters allow 654 / 14 = 46.7, so 46. On an inner
    // page 10 letters allow 430 / 10 = 43, and an exact fit counts. 60 letters would need 10.9 but
    // stop at 26.
    double want;
  } cases[] = {
      {"short: the largest size", ui::Page::Home, 7, 50},
      {"13 letters still fit at 50", ui::Page::Home, 13, 50},
      {"14 letters: 46", ui::Page::Home, 14, 46},
      {"24 letters fit at 27", ui::Page::Home, 24, 27},
      {"too long at 27: 26", ui::Page::Home, 25, 26},
      {"too long even at 26: still 26", ui::Page::Home, 60, 26},
      {"an inner page's narrower box: 10 letters at 43", ui::Page::News, 10, 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetBrand(std::string(c.letters, 'B'));
    v.page = c.page;
    p.Clear();
    v.paintLogo(p);
    const auto brand = p.Of(Op::TextGradient);
    ASSERT_EQ(brand.size(), 1u);
    // The shadow is the brand's plain Text call; the outline and the gradient are recorded under
    // kinds of their own.
    const auto* shadow = p.TextCall(std::string(c.letters, 'B'));
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->color(), ui::Color{0xAA000000});
    EXPECT_EQ(shadow->r, brand[0]->r.Offset(0, 2.5));
    EXPECT_EQ(brand[0]->font, (ui::Font{c.want, ui::Weight::Heading}));
    EXPECT_EQ(brand[0]->r.H, 1.25 * c.want);
    EXPECT_EQ(brand[0]->colors, (std::vector<ui::Color>{colGoldPale, colGoldDeep}));
    // Shadow, outline and gradient all at the size found.
    EXPECT_EQ(p.Of(Op::TextOutlined)[0]->font.Size, c.want);
    EXPECT_EQ(shadow->font.Size, c.want);
  }
}

TEST_F(ChromeTest, EmblemOrCompassStar) {
  const ui::Rect logo = v.lay.Logo;
  // Its address merely serves as a non-null handle. There is an int behind it, so nothing may read
  // an image through it.
  int bitmap = 0;
  const ui::ImageRef picture{184, 92, reinterpret_cast<ui::ImageHandle*>(&bitmap)};
  struct Case {
    const char* name;
    ui::ImageRef emblem;
    int w, h;
    bool artPending;
    bool drawn;  // the picture, else the star (none while the art is on its way)
  } cases[] = {
      {"present: drawn in its aspect, centred in the 92 square", picture, 184, 92, false, true},
      {"absent", ui::ImageRef{}, 0, 0, false, false},
      {"width 0", picture, 0, 92, false, false},
      {"absent, the art on its way: no star either", ui::ImageRef{}, 0, 0, true, false},
      {"present while more art is on its way", picture, 184, 92, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.emblem = c.emblem;
    v.emblemW = c.w;
    v.embH = c.h;
    // paintLogo looks at the emblem first and at this flag only when there is none to draw, so
    // with a picture present it changes nothing.
    v.artPending = c.artPending;
    p.Clear();
    v.paintLogo(p);
    const auto images = p.Of(Op::DrawImage);
    // The star's other colour is not gold, so this filter finds one polygon for a drawn star.
    const auto star = OfColor(Op::FillPolygon, colGold);
    EXPECT_EQ(p.Of(Op::TextOutlined).size(), 1u) << "the brand, always";
    if (c.drawn) {
      ASSERT_EQ(images.size(), 1u);
      // 184 x 92 fitted into the 92 square is halved to 92 x 46, and the spare 46 units are shared
      // above and below: 23 each.
      EXPECT_EQ(images[0]->r, (ui::Rect{logo.CX() - 46, logo.Y + 23, 92, 46}));
      EXPECT_TRUE(star.empty());
    } else if (c.artPending) {
      EXPECT_TRUE(images.empty());
      EXPECT_TRUE(star.empty());
    } else {
      EXPECT_TRUE(images.empty());
      ASSERT_EQ(star.size(), 1u);
      const ui::Rect b = PointsBounds(star[0]->points);
      EXPECT_NEAR(b.CX(), logo.CX(), 0.01);
      EXPECT_NEAR(b.CY(), logo.Y + 46, 0.01);
      // 38.64 is the star's radius, so its bounds are twice that wide.
      EXPECT_NEAR(b.W, 2 * 38.64, 0.01);
    }
  }
}

TEST_F(ChromeTest, TaglineInUpperCaseBetweenTwoHairlines) {
  // The Ukrainian tagline makes the upper-casing deal with Cyrillic letters and not just ASCII.
  ctl->SetLang(Lang::uk);
  v.paintLogo(p);
  const std::string want = "QUELMARK 1.2 · ІГРОВИЙ СЕРВЕР";
  const auto* tagline = p.TextCall(want);
  ASSERT_NE(tagline, nullptr) << ::testing::PrintToString(p.Texts());
  EXPECT_EQ(tagline->font, (ui::Font{11.5, ui::Weight::Semibold}));
  EXPECT_EQ(tagline->color(), colTextSoft);
  // Hairlines are two gradients each; 56 to 10 units out from the measured text.
  const double half = RecordingPainter::MeasureText(want, tagline->font).W / 2;
  const double cx = v.lay.Logo.CX();
  // Of a hairline's two gradients only the left one is listed under the transparent colour, so
  // each call found stands for one hairline and its X is the line's left end.
  const auto lines = OfColor(Op::FillRoundGradient, colGoldDim.A(0));
  ASSERT_EQ(lines.size(), 2u);
  // At home the box's limits do not interfere: 29 characters at 5.75 measure 166.75, half of it
  // plus 56 is about 139.4, and half the box is 167.5.
  EXPECT_DOUBLE_EQ(lines[0]->r.X, cx - half - 56);
  EXPECT_DOUBLE_EQ(lines[1]->r.X, cx + half + 10);
  EXPECT_DOUBLE_EQ(lines[0]->r.CY(), tagline->r.Y + 8);

  // The inner pages' narrowed logo keeps them inside the window and out of the page's frame.
  v.page = ui::Page::Settings;
  p.Clear();
  v.paintLogo(p);
  const double left = v.lay.Logo.X, right = v.lay.Content.X - 14;
  const auto inner = OfColor(Op::FillRoundGradient, colGoldDim.A(0));
  // Keeps the loop below from passing with nothing to check. In the 223 wide box the left line
  // would start 139.4 from the centre and is cut to 111.5; it ends at 93.4, so about 18 units
  // remain, above the minimum of 12.
  ASSERT_FALSE(inner.empty());
  for (const auto* line : inner) {
    EXPECT_GE(line->r.X, left);
    EXPECT_LE(line->r.Right(), right);
  }
}

TEST_F(ChromeTest, ControlBoxHoverFillsAndGlyphColours) {
  struct Case {
    const char* name;
    ui::Page page;
    int hovered;
    // The raw animation value, which the view eases before use. The expected numbers fit 1 - (1 -
    // v)^3: 0.5 becomes 0.875, and 0.2 becomes 0.488, so the gear's fill has alpha 40 x 0.488 =
    // 19.52, truncated to 19 or 0x13.
    double value;
    ui::Color closeFill, minFill, gearFill;  // 0: no fill
    ui::Color gear, minus, cross;
  } cases[] = {
      {"at rest", ui::Page::Home, 0, 0, {}, {}, {}, colTextBright, colTextBright, colTextBright},
      // Alpha bytes truncated: 210 x 0.875 = 183.75 gives 183.
      {"close half hovered", ui::Page::Home, wid::kClose, 0.5, ui::Color{0xB7C42B1C}, {}, {}, colTextBright,
       colTextBright, ui::Mix(colTextBright, colWhite, 0.875)},
      {"minimise hovered", ui::Page::Home, wid::kMin, 1, {}, ui::Color{0x283FC1B0}, {}, colTextBright, colGold,
       colTextBright},
      {"gear hovered", ui::Page::Home, wid::kGear, 1, {}, {}, ui::Color{0x283FC1B0}, colGold, colTextBright,
       colTextBright},
      {"settings page: the gear gold at rest", ui::Page::Settings, 0, 0, {}, {}, {}, colGold, colTextBright,
       colTextBright},
      {"settings page: the gear gold while half hovered", ui::Page::Settings, wid::kGear, 0.2, {}, {},
       ui::Color{0x133FC1B0}, colGold, colTextBright, colTextBright},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Hover values stay in the view, so the last case's button would otherwise still be lit in
    // this one.
    v.anims.clear();
    v.page = c.page;
    if (c.hovered != 0) Hover(c.hovered, c.value);
    p.Clear();
    v.paintCtrl(p);
    // Finds a hover fill by its exact rectangle, which tells it from the control box's own
    // background; a transparent colour means that no fill was painted.
    auto fillIn = [&](const ui::Rect& r) {
      const ui::Rect want{r.X + 3, r.Y + 4, r.W - 6, r.H - 8};
      for (const auto* call : p.Of(Op::FillRound)) {
        if (call->r == want) return call->color();
      }
      return ui::Color{};
    };
    EXPECT_EQ(fillIn(v.lay.Close), c.closeFill);
    EXPECT_EQ(fillIn(v.lay.Min), c.minFill);
    EXPECT_EQ(fillIn(v.lay.Gear), c.gearFill);
    const auto lines = p.Of(Op::Line);
    // The order is that of painting: the minus, then the two strokes of the cross. The separators
    // must not be recorded as Line calls, or the indices would shift.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]->color(), c.minus);
    EXPECT_EQ(lines[1]->color(), c.cross);
    EXPECT_EQ(lines[2]->color(), c.cross);
    const auto gear = p.Inside(v.lay.Gear);
    ASSERT_FALSE(gear.empty());
    // The gear is painted after its hover fill, so it is the last call inside the button in every
    // case.
    EXPECT_EQ(gear.back()->op, Op::FillPolygon);
    EXPECT_EQ(gear.back()->color(), c.gear);
  }
  EXPECT_TRUE(v.hits.empty()) << "the window buttons are fixed rectangles";
}

TEST_F(ChromeTest, NavigationLightsTheCurrentPageAndHoversTheOthers) {
  v.page = ui::Page::Files;
  Hover(wid::kNavFirst + 1);                 // news, fully hovered
  v.anim(wid::kNavFirst + 3).Value = 1;      // the active entry's hover adds nothing
  v.paintNav(p);
  const ui::Rect files = v.lay.Nav[3];
  const ui::Rect lit{files.X - 0.5, files.Y - 0.5, files.W + 1, files.H};
  // A hovered entry's outline is gold at 0.45 of full alpha at most, so opaque gold picks out the
  // current page's frame alone.
  const auto gold = OfColor(Op::StrokeRound, colGold);
  ASSERT_EQ(gold.size(), 1u);
  EXPECT_EQ(gold[0]->r, lit);
  EXPECT_EQ(gold[0]->width, 1.3);
  const auto hoverFills = OfColor(Op::FillRound, colHover.A(0.45));
  // Two entries have a hover value of 1, yet one fill is expected, because the current page's
  // branch comes before the hover branch.
  ASSERT_EQ(hoverFills.size(), 1u);
  EXPECT_EQ(hoverFills[0]->r, v.lay.Nav[1].Inset(1));
  struct Label {
    const char* text;
    // At rest a label has 0.9 of the text colour's alpha and hovering brings it to full; the
    // current page's label has a fixed colour that hover does not touch.
    ui::Color color;
  } labels[] = {{"Home", colText.A(0.9)}, {"News", colText}, {"Game files", ui::Color{0xFFFFFAF0}}};
  for (const Label& l : labels) {
    SCOPED_TRACE(l.text);
    const auto* call = p.TextCall(l.text);
    ASSERT_NE(call, nullptr) << ::testing::PrintToString(p.Texts());
    EXPECT_EQ(call->color(), l.color);
    EXPECT_EQ(call->opts, text::kLeftMiddle);
  }
  EXPECT_TRUE(v.hits.empty()) << "the entries are fixed rectangles";
}

TEST_F(ChromeTest, UpdatesBadgeInPhases3To5Only) {
  // Walks the phases as integers, which needs the enumerators from PhaseIdle to PhaseLaunching to
  // be consecutive.
  for (int phase = PhaseIdle; phase <= PhaseLaunching; ++phase) {
    SCOPED_TRACE(phase);
    SetPhase(static_cast<Phase>(phase));
    p.Clear();
    v.paintNav(p);
    const bool want = phase == PhaseUpdating || phase == PhaseRepairing || phase == PhaseNeedUpdate;
    // The badge is two circles, a teal one with a pale one on top, so counting teal counts badges.
    const auto dots = OfColor(Op::FillCircle, colTeal);
    ASSERT_EQ(dots.size(), want ? 1u : 0u);
    if (want) {
      EXPECT_EQ(dots[0]->r.CX(), v.lay.Nav[2].Right() - 26);
      EXPECT_EQ(dots[0]->r.CY(), v.lay.Nav[2].CY());
      EXPECT_EQ(dots[0]->radius, 4.5);
    }
  }
}

TEST_F(ChromeTest, SocialButtonsOnlyForLinksInTheirOwnSlots) {
  struct Case {
    const char* name;
    std::string discord, telegram;
    // The ids expected, in slot order: 11 for the chat, 12 for the messenger, 13 for the site. An
    // empty link leaves a gap and does not move the later ones up.
    std::vector<int> ids;
  } cases[] = {
      {"only the website", "", "", {13}},
      {"all three", "https://discord.gg/quelmark", "https://t.me/quelmark", {11, 12, 13}},
      {"no messenger: the website keeps the third slot", "https://discord.gg/quelmark", "", {11, 13}},
      {"an unsafe link counts as none", "javascript:alert(1)", "https://t.me/quelmark", {12, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFeedLinks(c.discord, c.telegram);
    // The feed set above has no site link, yet each case expects id 13, so the address has to come
    // from elsewhere.
    ASSERT_FALSE(v.socialURLs()[2].empty());
    // Has to come before painting: the buttons are registered under the group opened here. The
    // exact comparison of ids also counts on the last case's entries being gone.
    v.beginHits(grp::kNav);
    p.Clear();
    v.paintSocial(p);
    std::vector<int> ids;
    for (const hit& h : v.hits) {
      ids.push_back(h.id);
      EXPECT_EQ(h.r, v.lay.Social[h.id - wid::kSocialFirst]);
      EXPECT_EQ(h.group, grp::kNav);
      // Goes through the view's own lookup, so a button is both listed and found at its centre.
      EXPECT_EQ(v.hitTest(h.r.CX(), h.r.CY()), h.id);
    }
    EXPECT_EQ(ids, c.ids);
    // Nothing painted in an empty slot.
    for (int i = 0; i < 3; ++i) {
      const bool shown = std::find(c.ids.begin(), c.ids.end(), wid::kSocialFirst + i) != c.ids.end();
      EXPECT_EQ(p.Inside(v.lay.Social[i]).empty(), !shown) << "slot " << i;
    }
  }
  // The last case's links are still set here: the javascript: one reads back as empty and the
  // https one unchanged.
  EXPECT_EQ(v.socialURLs()[0], "");
  EXPECT_EQ(v.socialURLs()[1], "https://t.me/quelmark");
}

TEST_F(ChromeTest, SocialButtonHoverGlowsAndGildsTheRing) {
  Hover(wid::kSocialFirst + 2);
  v.paintSocial(p);
  const ui::Rect r = v.lay.Social[2];
  EXPECT_EQ(p.Of(Op::FillRoundRing).size(), 3u) << "the glow's bands";
  const auto rings = p.Of(Op::FillRing);  // the button's two, then the globe's own
  ASSERT_GE(rings.size(), 2u);
  // The rings are listed in painting order: the outer one turns fully gold at full hover, while
  // the inner one keeps its faint teal whatever the hover.
  EXPECT_EQ(rings[0]->color(), colGold);
  EXPECT_EQ(rings[0]->radius, r.W / 2);
  EXPECT_EQ(rings[1]->color(), colTeal.A(0.25));
}

}  // namespace
}  // namespace app
