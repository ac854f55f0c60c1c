// The window's fixed chrome: the logo, the control box, the navigation panel and the social
// buttons.
#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "launcher/app/core/i18n.h"
#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {
namespace {

// The brand starts at the largest size and shrinks a unit at a time to fit the logo box.
constexpr double kBrandMax = 50;
constexpr double kBrandMin = 26;
constexpr ui::Color kStarInk{0xFF0B2A33};  // the compass star's second colour
constexpr double kMinHairline = 12;       // a tagline hairline shorter than this is not drawn

// The translation key of each navigation entry, by page.
constexpr std::array<std::string_view, ui::kPageCount> kNavKeys{
    "nav.home", "nav.news", "nav.updates", "nav.files", "nav.settings", "nav.shop", "nav.guide",
};

// A colour with its alpha byte set to trunc(255 x share): the control box's hover fills
// are stated as a byte, not as a rounded fraction.
ui::Color withAlphaByte(uint32_t rgb, double bytes) {
  return ui::Color{(rgb & 0xFFFFFFu) | (static_cast<uint32_t>(bytes) & 0xFFu) << 24};
}

// The fill behind a hovered window button: its box less 3 at the sides and 4 above and below.
ui::Rect hoverBox(const ui::Rect& r) { return {r.X + 3, r.Y + 4, r.W - 6, r.H - 8}; }

}  // namespace

ui::Rect emblemRect(const ui::Rect& box, int w, int h) {
  return ui::ContainRect(w, h, {box.CX() - 46, box.Y, 92, 92}, false);
}

void view::paintLogo(ui::Painter& p) {
  ui::Rect box = lay.Logo;
  if (page != ui::Page::Home) {
    // The inner pages' frame starts further left: the logo keeps to the corner above the
    // navigation.
    box.W = lay.Content.X - 14 - lay.Logo.X;
    box.H = lay.NavPanel.Y - 8 - lay.Logo.Y;
  }
  const std::string brand = Brand();
  const ui::Font font = ui::FitFont(p, brand, {kBrandMax, ui::Weight::Heading}, box.W - 8, kBrandMin, 1);

  if (emblem && emblemW > 0) {
    p.DrawImage(emblem, emblemRect(box, emblemW, embH));
  } else if (!artPending) {
    compassStar(p, box.CX(), box.Y + 46, 38.64, colGold, kStarInk);
  }

  const ui::Rect b{box.X, box.Y + 90, box.W, 1.25 * font.Size};
  p.Text(brand, b.Offset(0, 2.5), font, colTitleShadow, text::kCentred);
  p.TextOutlined(brand, b, font, colGoldPale, ui::Color{0xD2281806}, 1.6, text::kCentred);
  p.TextGradient(brand, b, font, colGoldPale, colGoldDeep, text::kCentred);

  const std::string tagline = base::UpperCase(ctl.T("logo.tagline"));
  const ui::Font tagFont{11.5, ui::Weight::Semibold};
  p.Text(tagline, {box.X, b.Bottom() - 2, box.W, 16}, tagFont, colTextSoft, text::kCentred);
  const double half = std::min(p.Measure(tagline, tagFont).W, box.W) / 2;
  const double y = b.Bottom() - 2 + 8;
  // The hairlines keep to the logo's box: in the narrowed box of the inner pages they would
  // run off the window and into the page's frame; one shorter than kMinHairline is left out.
  const double left = std::max(box.X, box.CX() - half - 56), right = std::min(box.Right(), box.CX() + half + 56);
  if (box.CX() - half - 10 - left >= kMinHairline) hairline(p, left, box.CX() - half - 10, y, colGoldDim);
  if (right - (box.CX() + half + 10) >= kMinHairline) hairline(p, box.CX() + half + 10, right, y, colGoldDim);
}

void view::paintCtrl(ui::Painter& p) {
  const ui::Rect c = lay.Ctrl;
  p.FillRound(c, 6, ui::Color{0xDC041219});
  p.StrokeRound(c, 6, colBronze, 1);
  p.StrokeRound(c.Inset(3), 4, colTeal.A(0.18), 0.8);
  diamond(p, c.X, c.CY(), 5, 7, colBronze);
  diamond(p, c.Right(), c.CY(), 5, 7, colBronze);
  for (double x : lay.CtrlSeps) vline(p, x, c.Y + 6, c.Bottom() - 6, colBronze);

  if (const double h = hv(wid::kClose); h > 0) p.FillRound(hoverBox(lay.Close), 4, withAlphaByte(0xC42B1C, 210 * h));
  for (const auto& [id, r] : {std::pair{wid::kGear, lay.Gear}, std::pair{wid::kMin, lay.Min}}) {
    if (const double h = hv(id); h > 0) p.FillRound(hoverBox(r), 4, withAlphaByte(0x3FC1B0, 40 * h));
  }

  // On the settings page the gear marks where the player is, so it stays lit.
  const ui::Color gear = page == ui::Page::Settings ? colGold : ui::Mix(colTextBright, colGold, hv(wid::kGear));
  drawGear(p, lay.Gear.CX(), lay.Gear.CY(), 6.3, gear);
  const ui::Rect m = lay.Min;
  p.Line(m.CX() - 7.5, m.CY(), m.CX() + 7.5, m.CY(), ui::Mix(colTextBright, colGold, hv(wid::kMin)), 1.9);
  const ui::Rect x = lay.Close;
  const ui::Color cross = ui::Mix(colTextBright, colWhite, hv(wid::kClose));
  p.Line(x.CX() - 6.5, x.CY() - 6.5, x.CX() + 6.5, x.CY() + 6.5, cross, 1.9);
  p.Line(x.CX() - 6.5, x.CY() + 6.5, x.CX() + 6.5, x.CY() - 6.5, cross, 1.9);
}

void view::paintNav(ui::Painter& p) {
  const ui::Rect n = lay.NavPanel;
  const ui::Rect n3 = n.Inset(3);
  p.FillRound(n, 6, colNavBg);
  p.StrokeRound(n, 6, colEdge, 1);
  p.StrokeRound(n3, 4, colBronze.A(0.25), 0.8);
  for (int i = 1; i < ui::kPageCount; ++i) hairline(p, lay.Nav[i].X + 16, n3.Right() - 6, lay.Nav[i].Y, colEdge);

  const ui::Font font{15.5, ui::Weight::Regular};
  for (int i = 0; i < ui::kPageCount; ++i) {
    const ui::Rect r = lay.Nav[i];
    const double h = hv(wid::kNavFirst + i);
    const bool active = i == static_cast<int>(page);
    if (active) {
      // Half a unit wider on each side, the height unchanged: the lit entry meets the
      // separators exactly.
      const ui::Rect a{r.X - 0.5, r.Y - 0.5, r.W + 1, r.H};
      glow(p, a, 5, colTeal, 0.7);
      p.FillRoundGradient(a, 5, colTealTop, colTealBottom, true);
      p.StrokeRound(a, 5, colGold, 1.3);
      p.StrokeRound(a.Inset(2.5), 3, ui::Color{0x287FE8D8}, 0.8);
      cornerBrackets(p, a.Inset(-1), 7, colGoldBright, 1.3);
      diamond(p, a.Right(), a.CY(), 11, 14, colGold);
      diamond(p, a.Right(), a.CY(), 6, 8, colTealBottom);
      diamond(p, a.Right(), a.CY(), 3, 4, colTealLight);
    } else if (h > 0) {
      p.FillRound(r.Inset(1), 5, colHover.A(0.45 * h));
      p.StrokeRound(r.Inset(1), 5, colGold.A(0.45 * h), 1);
    }
    navGlyphs[i](p, lay.NavIconX, r.CY(), active ? colGoldBright : ui::Mix(colGoldSoft, colGoldBright, h), colInk);
    const ui::Color label = active ? ui::Color{0xFFFFFAF0} : ui::Mix(colText.A(0.9), colText, h);
    p.Text(ctl.T(kNavKeys[i]), {lay.NavLabelX, r.Y, r.Right() - lay.NavLabelX - 12, r.H}, font, label,
           text::kLeftMiddle);
    if (i == static_cast<int>(ui::Page::Updates) && updatesBadge()) {
      p.FillCircle(r.Right() - 26, r.CY(), 4.5, colTeal);
      p.FillCircle(r.Right() - 26, r.CY(), 2, ui::Color{0xFFE8FFFB});
    }
  }
}

std::array<std::string, 3> view::socialURLs() const {
  Social s = ctl.SocialLinks();
  return {std::move(s.Chat), std::move(s.Messenger), std::move(s.Site)};
}

void view::paintSocial(ui::Painter& p) {
  const std::array<std::string, 3> urls = socialURLs();
  for (int i = 0; i < 3; ++i) {
    if (urls[i].empty()) continue;
    const int id = wid::kSocialFirst + i;
    const ui::Rect r = lay.Social[i];
    const double cx = r.CX(), cy = r.CY(), q = r.W / 2, h = hv(id);
    if (h > 0) glow(p, r, q, colTeal, h);
    p.FillCircle(cx, cy, q, ui::Color{0xE4041219});
    p.FillRing(cx, cy, q, q - 1.4, ui::Mix(colBronze, colGold, h));
    p.FillRing(cx, cy, q - 3, q - 3.8, colTeal.A(0.25));
    socialGlyphs[i](p, cx, cy, ui::Mix(colTextBright, colGoldBright, h), colInk);
    addHit(id, r);
  }
}

}  // namespace app
