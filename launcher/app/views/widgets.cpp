// The frame of the inner pages and the widgets they and the sign-in dialog are built from.
#include <algorithm>

#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {
namespace {

// The painter of each page inside the frame, by page number. Home has none: its cards are
// painted instead of a frame.
using PagePainter = void (view::*)(ui::Painter&);
constexpr std::array<PagePainter, ui::kPageCount> kPagePainters{
    nullptr,                   // home
    &view::paintNewsPage,      // news
    &view::paintUpdatesPage,   // updates
    &view::paintFiles,         // files
    &view::paintSettingsPage,  // settings
    &view::paintShopPage,      // shop
    &view::paintGuidePage,     // guide
};

constexpr ui::Color kLabelRest{0xFFF1E3C0};  // frame button label at rest
constexpr double kMinLabelSize = 11;         // a frame button's label never shrinks below
constexpr double kLabelInset = 8;            // room kept between a frame button's label and its sides

}  // namespace

void view::paintPage(ui::Painter& p) {
  p.FillRound(lay.Content, 8, colPageBg);
  ornateFrame(p, lay.Content, 0);
  const int n = static_cast<int>(page);
  if (n >= 0 && n < ui::kPageCount && kPagePainters[n] != nullptr) (this->*kPagePainters[n])(p);
}

void view::pageTitle(ui::Painter& p, std::string_view key) {
  const ui::Rect t = lay.PageTitle;
  const std::string title = ctl.T(key);
  const ui::Font font{28, ui::Weight::Heading};
  p.Text(title, t.Offset(0, 2), font, ui::Color{0xA0000000}, text::kLeftMiddle);
  p.TextGradient(title, t, font, colGoldPale, colGoldDeep, text::kLeftMiddle);
  const double y = t.Bottom() + 4;
  diamond(p, t.X + 4, y, 7, 7, colGoldDim);
  diamond(p, t.X + 4, y, 2.6, 2.6, colTealLight);
  p.FillRoundGradient({t.X + 10, y - 0.5, 260, 1}, 0, colGoldDim, colGoldDim.A(0), false);
}

void view::framedBox(ui::Painter& p, const ui::Rect& r) {
  p.FillRound(r, 6, ui::Color{0xB4030E14});
  p.StrokeRound(r, 6, colEdge, 1);
  cornerBrackets(p, r, std::min(12.0, r.H / 4), colGoldDim.A(0.8), 1.3);
}

void view::frameButton(ui::Painter& p, int id, const ui::Rect& r, std::string_view label, const ui::Font& font,
                       bool enabled) {
  const double h = enabled ? hv(id) : 0;
  // Held, the button is drawn 1 lower, and its hit goes with it.
  const ui::Rect d = enabled && isPressed(id) ? r.Offset(0, 1) : r;
  glow(p, d, 5, colTeal, 0.6 * h);
  p.FillRoundGradient(d, 5, ui::Mix(colTealTop, ui::Color{0xFF1D5A64}, h), colTealBottom, true);
  const ui::Color border = enabled ? ui::Mix(colGoldDim.A(0.85), colGoldBright, h) : colEdge;
  const ui::Color text = enabled ? ui::Mix(kLabelRest, colWhite, h) : colMuted.A(0.7);
  p.StrokeRound(d, 5, border, 1.2);
  p.StrokeRound(d.Inset(3), 3, border.A(0.22), 0.8);
  // The label keeps 8 clear of either side: it shrinks to fit there, and what still does not
  // fit at the smallest size is trimmed there, never over the border.
  const ui::Rect labelBox = d.InsetXY(kLabelInset, 0);
  const ui::Font fit = ui::FitFont(p, label, font, labelBox.W, kMinLabelSize, 0.5);
  p.Text(label, labelBox, fit, text, text::kCentred);
  if (enabled) addHit(id, d);
}

void view::checkbox(ui::Painter& p, int id, const ui::Rect& r, std::string_view label, bool checked) {
  const double h = hv(id);
  const ui::Rect b{r.X, r.Y + r.H / 2 - 9, 18, 18};
  if (checked) {
    p.FillRoundStops(b, 4, goldGrad, goldGradStops, true);
    const double tick[] = {b.X + 4.2, b.Y + 9.2, b.X + 7.6, b.Y + 12.6, b.X + 13.8, b.Y + 5.6};
    p.Polyline(tick, colOnGold, 2);
  } else {
    p.FillRound(b, 4, colField);
    p.StrokeRound(b, 4, ui::Mix(colGoldDim.A(0.7), colGoldBright, h), 1.2);
  }
  const ui::Font font{14, ui::Weight::Regular};
  const double w = std::min(p.Measure(label, font).W + 4, r.W - 28);
  p.Text(label, {r.X + 28, r.Y, w, r.H}, font, ui::Mix(colText.A(0.88), colText, h), text::kLeftMiddle);
  addHit(id, {r.X, r.Y, 28 + w, r.H});
}

void view::link(ui::Painter& p, int id, const ui::Rect& r, std::string_view label, int align) {
  const double h = hv(id);
  const ui::Font font{14, ui::Weight::Semibold};
  const double w = std::min(p.Measure(label, font).W + 2, r.W);
  const double x = align == 1 ? r.X + r.W / 2 - w / 2 : align == 2 ? r.X + r.W - w - 6 : r.X;
  const ui::Rect k{x, r.Y, w + 6, r.H};
  const ui::Color c = ui::Mix(colGold, colGoldBright, h);
  p.Text(label, k, font, c, text::kLeftMiddle);
  p.FillRect({x, r.Y + r.H / 2 + 9, w, 1}, c.A(std::clamp(0.3 + 0.7 * h, 0.0, 1.0)));
  addHit(id, k);
}

void view::pathBox(ui::Painter& p, const ui::Rect& r) {
  p.FillRound(r, 5, colField);
  p.StrokeRound(r, 5, colGoldDim.A(0.5), 1);
  glyphFolder(p, r.X + 22, r.CY(), colGoldSoft.A(0.8), colField);
  const ui::Rect t{r.X + 44, r.Y, r.W - 56, r.H};
  const ui::Font font{13, ui::Weight::Regular};
  if (ctl.ClientRoot.empty()) {
    p.Text(ctl.T("files.not_found"), t, font, colDanger, text::kLeftMiddle);
  } else {
    p.Text(ctl.ClientRoot, t, font, colText, text::kLeftMiddlePath);
  }
}

void view::field(ui::Painter& p, const ui::Rect& r, bool focused, bool errored, IconFunc icon) {
  p.FillRound(r, 5, colField);
  // The error wins for the border, the focus for the icon.
  ui::Color border = colGoldDim.A(0.5);
  double width = 1;
  if (errored) {
    border = colDanger;
    width = 1.5;
  } else if (focused) {
    p.StrokeRound(r.Inset(-2), 7, colTeal.A(0.3), 2);
    border = colGoldBright;
    width = 1.5;
  }
  p.StrokeRound(r, 5, border, width);
  const ui::Color iconColor = focused ? colGoldBright : errored ? colDanger : colMuted;
  if (icon != nullptr) icon(p, r.X + 22, r.CY(), iconColor);
  p.FillRect({r.X + 40, r.Y + 0.27 * r.H, 1, 0.46 * r.H}, colGoldDim.A(0.3));
}

void view::ornateFrame(ui::Painter& p, const ui::Rect& r, double t) {
  p.StrokeRound(r, 6, ui::Mix(colGoldDim.A(0.75), colGoldBright, t), 1.3);
  p.StrokeRound(r.Inset(4), 3, ui::Mix(colTeal.A(0.22), colTeal.A(0.4), t), 0.8);
  const ui::Color k = ui::Mix(colGoldDim, colGoldBright, 0.6 * t + 0.4);
  cornerBrackets(p, r, std::min(16.0, 0.25 * std::min(r.W, r.H)), k, 1.7);
  const double corners[4][2] = {{r.X, r.Y}, {r.Right(), r.Y}, {r.X, r.Bottom()}, {r.Right(), r.Bottom()}};
  for (const auto& [x, y] : corners) {
    diamond(p, x, y, 6, 6, k);
    diamond(p, x, y, 2.6, 2.6, colTealLight);
  }
}

}  // namespace app
