// The notice banner above the page: the controller's one banner with its icon, message,
// action link and close box.
#include <string>

#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {

void view::paintNotice(ui::Painter& p) {
  // Emptied on every paint, so a removed banner leaves no hits behind.
  beginHits(grp::kNotice);
  const std::shared_ptr<const app::Banner>& banner = ctl.Banner;
  if (!banner || modalOpen) return;
  const ui::Rect R = lay.Notice;
  const ui::Color accent = banner->Kind == BannerInfo ? colInfo : colDanger;

  p.FillRound(R.Offset(0, 3), 6, ui::Color{0x64000000});
  p.FillRound(R, 6, ui::Color{0xF2041219});
  p.FillRound(R, 6, alphaByte(accent.ARGB, 0x1E));
  p.StrokeRound(R, 6, alphaByte(accent.ARGB, 0xC8), 1.2);
  p.FillCircle(R.X + 23, R.CY(), 9, accent);
  p.Text(banner->Kind == BannerInfo ? "i" : "!", {R.X + 14, R.CY() - 9.5, 18, 18}, {13, ui::Weight::Bold}, colWhite,
         text::kCentred);

  double avail = R.W - 44 - 40;
  if (const std::string key = banner->ActionKey(); !key.empty()) {
    const std::string label = ctl.T(key);
    const ui::Font font{14, ui::Weight::Semibold};
    const double tw = p.Measure(label, font).W;
    const ui::Rect a{R.Right() - 40 - tw - 8, R.Y, tw + 8, R.H};
    const double h = hv(wid::kNoticeAction);
    const ui::Color k = ui::Mix(colGold, colGoldBright, h);
    p.Text(label, a, font, k, text::kCentred);
    p.FillRect({a.X + 4, R.CY() + 10, tw, 1}, k.A(0.5 + 0.5 * h));
    addHit(wid::kNoticeAction, a);
    avail -= 16 + a.W;
  }

  // A long message shrinks in half steps down to 11.5; the text layout trims the rest.
  const std::string message = TextOf(ctl.Lang, banner->Key, banner->Args);
  const ui::Font font = ui::FitFont(p, message, {14, ui::Weight::Regular}, avail - 4, 11.5, 0.5);
  p.Text(message, {R.X + 44, R.Y, avail, R.H}, font, colText, text::kLeftMiddle);

  const ui::Rect x{R.Right() - 34, R.CY() - 12, 24, 24};
  const double h = hv(wid::kNoticeClose);
  if (h > 0) p.FillRound(x, 6, alphaByte(0xFFFFFF, 22 * h));
  const ui::Color cross = ui::Mix(colMuted, colText, h);
  p.Line(x.CX() - 4, x.CY() - 4, x.CX() + 4, x.CY() + 4, cross, 1.3);
  p.Line(x.CX() - 4, x.CY() + 4, x.CX() + 4, x.CY() - 4, cross, 1.3);
  addHit(wid::kNoticeClose, x);

  // The body goes first: newest first within the group, the link and the close box win.
  hits.insert(hits.begin(), hit{wid::kNoticeBody, R, grp::kNotice});
}

}  // namespace app
