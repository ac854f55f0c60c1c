// The info strip along the bottom of the window, on every page: the login server, the next
// event, the game client and the account, each a tile that takes clicks.
#include <algorithm>
#include <string>

#include "base/text.h"
#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {
namespace {

// strip_test.cpp repeats this value as its own constant, so a change here has to be made there
// too.
constexpr ui::Color kRedValue{0xFFF08A7A};  // an offline server, a missing client
constexpr std::string_view kValueSep = " \u00b7 ";

}  // namespace

// The first matching case wins. For the client tile a missing folder comes before everything else,
// then a running update or repair, then a required update; the installed version is named only
// when none of these holds. Any index from 3 up gives the account.
view::TileTexts view::tileTexts(int i) const {
  switch (i) {
    case 0: {
      // Negative means not known yet, 0 offline, above 0 online. The dot in paintStrip splits the
      // same three states with its own colours, so both places must agree.
      const ui::Color c = ctl.ServerOnline == 0 ? kRedValue : ctl.ServerOnline > 0 ? colTealLight : colMuted;
      return {ctl.T("tile.server"), ctl.StatusText(), c};
    }
    case 1: {
      const std::vector<Event> events = ctl.Events();
      if (events.empty()) return {ctl.T("tile.event"), ctl.T("tile.no_events"), colMuted};
      // The reference points into the local vector, which outlives its use here; the empty check
      // above is what makes front() valid.
      const Event& e = events.front();
      return {ctl.T("tile.event"), e.When.empty() ? e.Title : e.Title + std::string(kValueSep) + e.When, colText};
    }
    case 2: {
      const std::string label = ctl.T("tile.client");
      if (ctl.ClientRoot.empty()) return {label, ctl.T("tile.client_missing"), kRedValue};
      if (ctl.Phase == PhaseUpdating || ctl.Phase == PhaseRepairing)
        return {label, ctl.T("tile.client_updating", ctl.PercentText()), colGold};
      if (ctl.Phase == PhaseNeedUpdate) return {label, ctl.T("tile.client_outdated"), colGold};
      if (!ctl.Status.Local.empty()) return {label, ctl.T("tile.client_version", ctl.Status.Local), colText};
      return {label, ctl.T("tile.client_found"), colText};
    }
    default:
      if (ctl.S.Login.empty()) return {ctl.T("tile.account"), ctl.T("tile.no_account"), colMuted};
      return {ctl.T("tile.account"), ctl.S.Login, colText};
  }
}

// Paints each tile from back to front and registers its click area as it goes, so the hit group
// must be begun before this call, as the strip's test does.
void view::paintStrip(ui::Painter& p) {
  const ui::Rect s = lay.Strip;
  p.FillRound(s, 8, colStripBg);
  p.StrokeRound(s, 8, colEdge, 1);
  hairline(p, s.X + 8, s.Right() - 8, s.Y + 0.5, colBronze);
  for (int i = 0; i < static_cast<int>(lay.Tiles.size()); ++i) {
    const ui::Rect t = lay.Tiles[i];
    const int id = wid::kTileFirst + i;
    const double h = hv(id);
    if (i > 0) {
      vline(p, t.X, t.Y + 10, t.Bottom() - 10, colLine);
      diamond(p, t.X, t.CY(), 5, 7, colBronze);
    }
    if (h > 0) p.FillRound({t.X + 6, t.Y + 6, t.W - 12, t.H - 12}, 6, colHover.A(std::clamp(0.35 * h, 0.0, 1.0)));

    const double cx = t.X + 38, cy = t.CY();
    p.FillCircle(cx, cy, 20, ui::Color{0xF004141C});
    p.FillRing(cx, cy, 20, 18.7, ui::Mix(colBronze, colGold, h));
    p.FillRing(cx, cy, 16.5, 15.9, colTeal.A(0.3));
    // tileGlyphs needs an entry for every tile in the layout, as both are indexed by i.
    tileGlyphs[i](p, cx, cy, ui::Mix(colGoldSoft, colGoldBright, h), colInk);
    if (i == 0) {
      const ui::Color dot = ctl.ServerOnline > 0 ? colSuccess : ctl.ServerOnline == 0 ? colDanger : colMuted;
      // The dark disc is 1.4 wider all round than the dot on it and sets it off from the
      // medallion.
      p.FillCircle(cx + 14, cy - 14, 5, ui::Color{0xFF04141C});
      p.FillCircle(cx + 14, cy - 14, 3.6, dot);
    }

    const TileTexts texts = tileTexts(i);
    p.Text(base::UpperCase(texts.label), {t.X + 68, t.Y + 15, t.W - 76, 15}, {11, ui::Weight::Bold}, colTextSoft,
           text::kLeftMiddle);
    // Trimmed with an ellipsis 8 before the tile's right edge.
    p.Text(texts.value, {t.X + 68, t.Y + 32, t.W - 76, 20}, {13.5, ui::Weight::Semibold}, texts.color,
           text::kLeftMiddle);
    addHit(id, t);
  }
}

}  // namespace app
