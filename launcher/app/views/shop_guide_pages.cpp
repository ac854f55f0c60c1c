// The shop and guide pages: two pages that lead to the website.
#include <string>

#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {
namespace {

constexpr int kShopPicture = 5;  // layers slot of the shop page's card picture
// Tip n takes its heading from the key "guide.tip" + n + "t" and its body from the same key
// without the "t". A higher count needs both texts in each language, and room for another 64 in
// the tips area.
constexpr int kTipCount = 5;
constexpr double kTipStep = 64;  // from one tip's top to the next

}  // namespace

void view::paintShopPage(ui::Painter& p) {
  const ui::ShopLayout& s = lay.Shop;
  const ui::Rect& c = s.Card;
  pageTitle(p, "nav.shop");
  // The card and the open-shop button are one widget: hovering either lights both.
  const double h = hv(wid::kShopOpen);
  // The last argument follows the hover, from 0.3 at rest through 0.5 halfway to 0.7 when fully
  // lit.
  pictureCard(p, c, layers[kShopPicture], colCardBg, ui::Color{}, colTeal, 0.3 + 0.4 * h);
  p.StrokeRound(c, 4, ui::Mix(colGoldDim, colGoldBright, h), 1.5);
  const ui::Rect t{c.X + 24, c.Bottom() - 70, c.W - 48, 34};
  const ui::Font titleFont{28, ui::Weight::Heading};
  const std::string title = ctl.T("home.shop_title");
  // The shadow is the same title 2 lower, and has to come first so that the gradient text lies
  // over it.
  p.Text(title, t.Offset(0, 2), titleFont, colTitleShadow, text::kLeftMiddle);
  p.TextGradient(title, t, titleFont, colGoldPale, colGoldDeep, text::kLeftMiddle);
  p.Text(ctl.T("home.shop_sub"), {c.X + 25, c.Bottom() - 36, c.W - 48, 20}, {14, ui::Weight::Regular}, colTextSub,
         text::kLeftMiddle);
  // The card registers under the same id as the button below, which makes a click on either the
  // same action and the widget's repaint rectangle the union of both.
  addHit(wid::kShopOpen, c);

  p.Text(ctl.T("shop.text"), s.Text, {14, ui::Weight::Regular}, colText, text::kLeftTopWrap);
  const ui::Font buttonFont{14, ui::Weight::Semibold};
  frameButton(p, wid::kShopOpen, s.Open, ctl.T("shop.open"), buttonFont, true);
  frameButton(p, wid::kTopUp, s.TopUp, ctl.T("shop.topup"), buttonFont, true);
}

void view::paintGuidePage(ui::Painter& p) {
  const ui::GuideLayout& g = lay.Guide;
  const ui::Rect& area = g.Tips;
  pageTitle(p, "guide.title");
  const ui::Font headFont{14, ui::Weight::Semibold};
  const ui::Font bodyFont{13, ui::Weight::Regular};
  for (int n = 1; n <= kTipCount; ++n) {
    const double y = area.Y + kTipStep * (n - 1);
    // The larger, dim diamond goes first; the smaller light one on the same centre would otherwise
    // be covered.
    diamond(p, area.X + 8, y + 10, 9, 11, colGoldDim);
    diamond(p, area.X + 8, y + 10, 4, 5, colTealLight);
    const std::string key = "guide.tip" + std::to_string(n);
    p.Text(ctl.T(key + "t"), {area.X + 24, y, area.W - 24, 21}, headFont, colGold, text::kLeftMiddle);
    // The heading takes 21 and the body 38, so a tip uses 59 of its 64 step and leaves 5 before
    // the next. Taller text boxes would run into the following tip.
    p.Text(ctl.T(key), {area.X + 24, y + 21, area.W - 24, 38}, bodyFont, colText, text::kLeftTopWrap);
  }
  const ui::Font buttonFont{14, ui::Weight::Semibold};
  frameButton(p, wid::kGuideOpen, g.Open, ctl.T("guide.open"), buttonFont, true);
  frameButton(p, wid::kRules, g.Rules, ctl.T("guide.rules"), buttonFont, true);
}

}  // namespace app
