// The home page: the three picture cards and the play button, and the gold button the
// inner pages show as their main action.
#include <array>

#include "base/text.h"
#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {
namespace {

// A card title starts at 19 and shrinks in steps of 1 while it is too wide, down to 13; at 13 it
// is drawn even if it still does not fit.
constexpr double kCardTitleMax = 19, kCardTitleMin = 13;
constexpr double kPlayLabelMin = 14;

// Updating or repairing: the main button cancels.
bool cancelling(Phase phase) { return phase == PhaseUpdating || phase == PhaseRepairing; }

}  // namespace

// The hover amount h, from 0 to 1, drives each animated part: picture tint, frame colours and
// chevron. Both ways out register the hit exactly once, so a card outside the repaint can still be
// clicked.
void view::artCard(ui::Painter& p, int id, const ui::Rect& r, const ui::ImageRef& img, std::string_view kicker,
                   std::string_view title, std::string_view sub) {
  const double h = hv(id);
  // Without hover the tint is an empty colour rather than a colour with zero alpha. Half hovered,
  // the tint's alpha is 7 and the last argument 0.55.
  pictureCard(p, r, img, colCardBg, h > 0 ? alphaByte(0xC8F0EB, 14 * h) : ui::Color{}, colTeal,
              0.25 + 0.6 * h);
  // The rest lies inside the card: a repaint that does not reach it skips its measuring and
  // texts (the picture stays, drawn over the vignette's hole whatever the repaint).
  if (!touches(r)) {
    // The hit list needs this card even when nothing more of it is painted.
    addHit(id, r);
    return;
  }
  p.StrokeRound(r, 4, ui::Mix(colGoldDim, colGoldBright, h), 1.5);
  p.StrokeRound(r.Inset(3), 2.5, colTeal.A(0.18 + 0.2 * h), 0.8);

  const double x = r.X + 16;
  if (!kicker.empty()) {
    const ui::Font font{11, ui::Weight::Bold};
    const double kw = p.Measure(kicker, font).W;
    // The pill follows the measured kicker with 6 to spare on each side: a kicker 22 wide gets a
    // pill 34 wide.
    const ui::Rect pill{x - 6, r.Y + 11, kw + 12, 18};
    p.FillRound(pill, 9, ui::Color{0xC8041219});
    p.StrokeRound(pill, 9, colTeal.A(0.6), 1);
    p.Text(kicker, {x, r.Y + 12, r.W - 32, 16}, font, colTealLight, text::kLeftMiddle);
  }

  // The 58 taken off is 16 on the left and 42 on the right, which keeps the title clear of the
  // chevron. A card 258 wide leaves 200.
  const ui::Font titleFont = ui::FitFont(p, title, {kCardTitleMax, ui::Weight::Heading}, r.W - 58, kCardTitleMin, 1);
  const ui::Rect titleBox{x, r.Bottom() - 52, r.W - 58, 26};
  p.Text(title, titleBox.Offset(0, 1.6), titleFont, colTitleShadow, text::kLeftMiddle);
  p.TextGradient(title, titleBox, titleFont, colGoldPale, ui::Mix(colParchment, colGoldDeep, 0.45),
                 text::kLeftMiddle);
  p.Text(sub, {x + 1, r.Bottom() - 29, r.W - 58, 18}, {13, ui::Weight::Regular}, colTextSub, text::kLeftMiddle);
  chevron(p, r.Right() - 24 + 1.5 * h, r.Bottom() - 31, ui::Mix(colTextBright, colGoldBright, h));
  addHit(id, r);
}

// Hits are added in the order news, shop, guide. The strings built in each argument list live
// until that artCard call ends, which is long enough for its string_view parameters; artCard must
// not keep them.
void view::paintHomeCards(ui::Painter& p) {
  // The texts of a card the repaint does not reach are not looked up (artCard skips them).
  auto text = [&](const ui::Rect& card, std::string_view key) { return touches(card) ? ctl.T(key) : std::string(); };
  const HomeCard news = touches(lay.CardNews) ? ctl.HomeNews() : HomeCard{};
  artCard(p, wid::kCardNews, lay.CardNews, layers[2], base::UpperCase(text(lay.CardNews, "home.news_kicker")),
          news.Title, news.Subtitle);
  artCard(p, wid::kCardShop, lay.CardShop, layers[3], {}, text(lay.CardShop, "home.shop_title"),
          text(lay.CardShop, "home.shop_sub"));
  artCard(p, wid::kCardGuide, lay.CardGuide, layers[4], {}, text(lay.CardGuide, "home.guide_title"),
          text(lay.CardGuide, "home.guide_sub"));
}

// Returns 14 points as x, y pairs, clockwise from the top left. The side tips reach `notch` beyond
// r, so the shape is wider than its rectangle. Half the height must be at least notch + chamfer,
// or the side points change order and the outline crosses itself: with 5 and 4, at least 18 high.
std::array<double, 28> playShape(const ui::Rect& r, double notch, double chamfer) {
  const double R = r.Right(), B = r.Bottom(), cy = r.CY(), n = notch, d = chamfer;
  return {r.X + d, r.Y,    R - d, r.Y,    R,         r.Y + d, R,     cy - n, R + n,     cy,
          R,       cy + n, R,     B - d,  R - d,     B,       r.X + d, B,    r.X,       B - d,
          r.X,     cy + n, r.X - n, cy,   r.X,       cy - n,  r.X,   r.Y + d};
}

// The shadow and the label share the fitted font; fitting them apart could let them differ in
// size. The shadow goes first, 3 lower, so the label covers it.
void playLabel(ui::Painter& p, std::string_view text, const ui::Rect& r, const ui::Font& font, bool enabled) {
  const ui::Font fit = ui::FitFont(p, text, font, r.W - 36, kPlayLabelMin, 1);
  p.Text(text, r.Offset(0, 3), fit, ui::Color{0x6E000000}, text::kCentred);
  p.TextOutlined(text, r, fit, enabled ? ui::Color{0xFFFFF7E2} : ui::Color{0xC8EBE8DE}, ui::Color{0xEB341E06}, 2,
                 text::kCentred);
}

// Paints only and adds no hit, so the caller must see to that. Disabled outranks secondary for the
// fill, and secondary outranks held.
void view::goldButton(ui::Painter& p, int id, const ui::Rect& rest, std::string_view label, const ui::Font& font,
                      bool enabled, bool secondary) {
  const double h = enabled ? hv(id) : 0;
  const bool held = isPressed(id);
  // Everything below is placed from r, so glow, shape, gloss, outlines and label move down
  // together.
  const ui::Rect r = held ? rest.Offset(0, 1) : rest;
  const bool gold = enabled && !secondary;
  if (gold) glow(p, r, 6, colGoldGlow, 0.3 + 0.7 * h);
  const std::array<double, 28> shape = playShape(r, 5, 4);

  std::array<ui::Color, 3> fill;
  if (!enabled) {
    fill = {ui::Color{0xFF7D8A88}, ui::Color{0xFF606D6C}, ui::Color{0xFF4A5554}};
  } else if (secondary) {
    fill = {colTealTop, ui::Color{0xFF0E3038}, colTealBottom};
  } else if (held) {
    fill = {ui::Color{0xFFE8C068}, ui::Color{0xFFCF9A35}, ui::Color{0xFFA06A1A}};
  } else {
    constexpr std::array<ui::Color, 3> lit{ui::Color{0xFFFFF0C0}, ui::Color{0xFFF6C85E}, ui::Color{0xFFD29A38}};
    for (size_t i = 0; i < fill.size(); ++i) fill[i] = ui::Mix(goldGrad[i], lit[i], h);
  }
  p.FillPolygonStops(shape, r, fill, goldGradStops);

  if (gold) {
    // The gloss is a plain rectangle over the upper half; the clip cuts it at the chamfered
    // corners. It must be reset before the outlines and label, which would otherwise be cut too.
    p.ClipPolygon(shape);
    p.FillRoundGradient({r.X, r.Y, r.W, r.H / 2}, 0, ui::Color{0x46FFFCE6}, ui::Color{0x00FFFCE6}, true);
    p.ResetClip();
  }

  // Disabled and secondary (a Play press waits while an update runs): the grey fill keeps
  // the secondary outline.
  ui::Color outer{0x78DCE1DC}, inner{0x5A1E2828};
  if (secondary) {
    // A disabled button has h = 0, so here it gets the plain dim gold.
    outer = ui::Mix(colGoldDim, colGoldBright, h);
    inner = colTeal.A(0.3);
  } else if (enabled) {
    outer = alphaByte(0xFFF3CC, 217);
    inner = alphaByte(0x6E4710, 140);
  }
  p.StrokePolygon(shape, outer, 1.4);
  // The inner outline is a smaller shape of its own: its side tips end at r's edges, 5 inside the
  // outer tips.
  p.StrokePolygon(playShape({r.X + 3.5, r.Y + 3.5, r.W - 7, r.H - 7}, 3.5, 3), inner, 0.9);
  playLabel(p, label, r, font, enabled);
}

void view::paintPlay(ui::Painter& p) {
  const std::string label = ctl.T(ctl.ButtonKey());
  const bool enabled = ctl.ButtonEnabled();
  const double h = enabled ? hv(wid::kMain) : 0;
  const bool held = isPressed(wid::kMain);
  const ui::Font font{34, ui::Weight::Heading};

  if (!layers[6]) {
    // Only when no art is pending does the drawn button stand in.
    if (artPending) return;
    // Without the art: the gold button between two studs, each with a chevron pointing out.
    const ui::Rect b = lay.PlayBar;
    // s mirrors one drawing to both sides. With a bar 332 wide the studs sit 166 + 42 = 208 from
    // its middle. The chevron is drawn first because its tip lies at the stud's centre, under the
    // discs, which go from largest to smallest.
    for (double s : {-1.0, 1.0}) {
      const double x = b.CX() + (b.W / 2 + 42) * s, y = b.CY();
      const double arrow[] = {x - 30 * s, b.Y + 6, x, b.CY(), x - 30 * s, b.Bottom() - 6};
      p.Polyline(arrow, colGoldDim, 2.2);
      p.FillCircle(x, y, 15, ui::Color{0xFF6E4710});
      p.FillCircle(x, y, 12.5, colGoldBright);
      p.FillCircle(x, y, 8, ui::Color{0xFF1AA597});
      p.FillCircle(x - 2, y - 2, 3, ui::Color{0xFFB8FFF4});
    }
    goldButton(p, wid::kMain, b, label, font, enabled, cancelling(ctl.Phase));
    return;
  }

  // Held with the mouse on it, art, plate and label sit 1 lower.
  const double dy = held ? 1 : 0;
  const ui::Rect art = playRect.Offset(0, dy), b = lay.PlayBar.Offset(0, dy);
  if (enabled) {
    glow(p, b.Inset(4), 6, colGoldGlow, 0.25 + 0.75 * h);
    p.DrawImage(layers[6], art);
  } else {
    p.DrawImage(layers[7], art);
  }
  const ui::Rect plate{b.X + 14, b.Y + 9, b.W - 28, b.H - 18};
  // Held replaces the hover light, while the cancel tint below is laid over either one.
  if (held) {
    p.FillRound(plate, 3, ui::Color{0x283C1E00});
  } else if (h > 0) {
    p.FillRound(plate, 3, alphaByte(0xFFF8DC, 36 * h));
  }
  if (cancelling(ctl.Phase)) p.FillRound(plate, 3, ui::Color{0x96042830});
  playLabel(p, label, b, font, enabled);
}

}  // namespace app
