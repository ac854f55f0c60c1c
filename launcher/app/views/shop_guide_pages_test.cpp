/*
 * Checks the shop and guide pages by painting them through a recording painter and reading back
 * the calls, texts and hits. Expected rectangles are worked out from the view's own layout with
 * the same offsets the pages use, so moving a text within its card or tip means changing the
 * numbers here too. Language, hover and pictures are set before PaintPage, since the checks see
 * only what that paint produced.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/pages_test_fixture.h"

namespace app {
namespace {

using testing::ElementsAre;

class ShopGuideTest : public PagesTest {};

// Paints twice: first with the picture slot empty, where the card is a plain fill with no clip or
// image, then with a picture in the slot.
TEST_F(ShopGuideTest, ShopCardWithAndWithoutItsPicture) {
  const ui::Rect& card = v.lay.Shop.Card;
  PaintPage(ui::Page::Shop);
  EXPECT_TRUE(p.Of(Op::DrawImage).empty());
  EXPECT_TRUE(p.Of(Op::ClipRound).empty());
  EXPECT_TRUE(Drew([&](ui::Painter& q) { q.FillRound(card, 4, ui::Color{0xFF04101A}); }));
  EXPECT_TRUE(Drew([&](ui::Painter& q) { q.StrokeRound(card, 4, colGoldDim, 1.5); }));
  EXPECT_EQ(TextIn({card.X + 25, card.Bottom() - 36, card.W - 48, 20})->text, "Premium, gold and items");
  EXPECT_EQ(p.Of(Op::TextGradient).size(), 2u) << "the page title and the card title";

  int token = 0;  // any address: the recording painter never draws the picture
  ui::ImageHandle* fake = reinterpret_cast<ui::ImageHandle*>(&token);
  // Slot 5 is the one the shop page reads as kShopPicture; the two must change together.
  v.layers[5] = {.W = 600, .H = 300, .Handle = fake};
  PaintPage(ui::Page::Shop);
  const auto clips = p.Of(Op::ClipRound);
  ASSERT_EQ(clips.size(), 1u);
  // The picture sits 1 inside the card, and its corner radius is 3 for the card's 4, so the two
  // curves stay concentric.
  EXPECT_EQ(clips[0]->r, card.Inset(1));
  EXPECT_EQ(clips[0]->radius, 3);
  const auto images = p.Of(Op::DrawImage);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->r, card.Inset(1));
  EXPECT_EQ(images[0]->image.Handle, fake);
  EXPECT_EQ(images[0]->clip, card.Inset(1));
  EXPECT_FALSE(p.TextCall("Shop")->clip.has_value()) << "the clip ends with the picture";
}

// The card's subtitle is said once: the text under the card does not repeat it, in any
// language.
TEST_F(ShopGuideTest, TheShopPageSaysItsSubtitleOnce) {
  for (Lang lang : {Lang::en, Lang::ru, Lang::uk}) {
    SCOPED_TRACE(lang.Code());
    ctl->SetLang(lang);
    PaintPage(ui::Page::Shop);
    // Both sides are case-folded so that a repeat differing only in capitals still counts. Each
    // painted text adds at most one, and the card's own subtitle accounts for the expected 1.
    const std::string subtitle = base::FoldCase(ctl->T("home.shop_sub"));
    int said = 0;
    for (const std::string& text : p.Texts()) said += base::FoldCase(text).find(subtitle) != std::string::npos;
    EXPECT_EQ(said, 1);
  }
}

TEST_F(ShopGuideTest, TheOpenShopButtonAndTheCardAreOneWidget) {
  const ui::Rect& card = v.lay.Shop.Card;
  Hover(wid::kShopOpen);
  PaintPage(ui::Page::Shop);
  EXPECT_TRUE(Drew([&](ui::Painter& q) { q.StrokeRound(card, 4, colGoldBright, 1.5); }));
  // Hits come in paint order: the card, the open button under the same id, then the top-up button.
  EXPECT_THAT(HitIds(), ElementsAre(wid::kShopOpen, wid::kShopOpen, wid::kTopUp));
  EXPECT_EQ(v.hitTest(card.CX(), card.CY()), wid::kShopOpen);
  EXPECT_EQ(v.hitTest(v.lay.Shop.Open.CX(), v.lay.Shop.Open.CY()), wid::kShopOpen);
  ASSERT_TRUE(v.widgetRect(wid::kShopOpen).has_value());
  // A negative inset grows the rectangle, here by 14 on every side of the union of card and
  // button.
  EXPECT_EQ(*v.widgetRect(wid::kShopOpen), card.Union(v.lay.Shop.Open).Inset(-14)) << "both repaint together";
}

TEST_F(ShopGuideTest, GuideTipsByNumber) {
  const ui::Rect& g = v.lay.Guide.Tips;
  PaintPage(ui::Page::Guide);
  const std::pair<std::string, std::string> tips[] = {
      {"guide.tip1t", "guide.tip1"}, {"guide.tip2t", "guide.tip2"}, {"guide.tip3t", "guide.tip3"},
      {"guide.tip4t", "guide.tip4"}, {"guide.tip5t", "guide.tip5"},
  };
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE(n + 1);
    // Tips are 64 apart, counted here from 0 where the page counts from 1.
    const double y = g.Y + 64 * n;
    const Call* head = TextIn({g.X + 24, y, g.W - 24, 21});
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->text, ctl->T(tips[n].first));
    EXPECT_NE(head->text, tips[n].first) << "every key has its text";
    EXPECT_EQ(head->color(), colGold);
    const Call* body = TextIn({g.X + 24, y + 21, g.W - 24, 38});
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->text, ctl->T(tips[n].second));
    EXPECT_EQ(body->opts, text::kLeftTopWrap);
  }
  // The fifth tip starts at 4 * 64 = 256; its heading is compared with literal text, so this check
  // does not go through the translation lookup.
  EXPECT_EQ(TextIn({g.X + 24, g.Y + 256, g.W - 24, 21})->text, "Play fair");
  EXPECT_THAT(HitIds(), ElementsAre(wid::kGuideOpen, wid::kRules));
}

}  // namespace
}  // namespace app
