// The paint of the UI layer: every region in a fixed order, each one only when it touches
// the repaint, each rebuilding its hit group as it goes.
#include <array>
#include <span>
#include <utility>

#include "launcher/app/ui/anim.h"
#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {
namespace {

// Room around a region for its glows and hover fills (the same as widgetRect's).
constexpr double kTouchMargin = 14;

}  // namespace

bool view::touches(const ui::Rect& r) const {
  return paintRect.W <= 0 || r.Inset(-kTouchMargin).Intersects(paintRect);
}

void view::paintUI(ui::Painter& p, bool dyn) {
  const bool home = page == ui::Page::Home;
  const bool content = touches(lay.Content) || touches(lay.CardNews) || touches(lay.PlayBox);
  // The layer is clear where it is repainted: the vignette is its first picture. (A window
  // that knows the canvas copies it over all of the repaint leaves the pixels uncleared: it
  // must stay the first drawing of the pass.) The home cards' opaque pictures, painted
  // next wherever the pass reaches them, cover most of their rects: no vignette is needed
  // there.
  if (layers[1]) {
    std::array<ui::Rect, 3> covered{};
    size_t n = 0;
    if (home && content) {
      const std::pair<ui::Rect, const ui::ImageRef*> cards[] = {
          {lay.CardNews, &layers[2]}, {lay.CardShop, &layers[3]}, {lay.CardGuide, &layers[4]}};
      for (const auto& [r, picture] : cards) {
        if (*picture && picture->Opaque) covered[n++] = pictureCover(r);
      }
    }
    p.CopyImageAround(layers[1], ui::kDesignRect, std::span<const ui::Rect>(covered.data(), n));
  }
  // The inner pages sit on a darker background.
  if (!home) p.FillRect(ui::kDesignRect, ui::Color{0x5C020A0F});

  if (touches(lay.Logo)) paintLogo(p);
  if (touches(lay.Ctrl)) paintCtrl(p);
  const ui::Rect nav{lay.NavPanel.X, lay.NavPanel.Y, lay.NavPanel.W, lay.Social[0].Bottom() - lay.NavPanel.Y};
  if (touches(nav)) {
    beginHits(grp::kNav);
    paintNav(p);
    paintSocial(p);
  }
  if (content) {
    beginHits(grp::kNewsRows);
    beginHits(grp::kPage);
    if (home) {
      paintHomeCards(p);
    } else {
      paintPage(p);
    }
  }
  // The inner pages' button lies over the frame, which repaints with any of its widgets,
  // so it is painted on every pass.
  if (!home) {
    goldButton(p, wid::kMain, lay.PagePlay, ctl.T(ctl.ButtonKey()), {21, ui::Weight::Heading}, ctl.ButtonEnabled(),
               ctl.ButtonSecondary());
  } else if (touches(lay.PlayBox) || touches(lay.StatusLine)) {
    paintPlay(p);
  }
  if (dyn) paintDynamic(p);
  if (touches(lay.Strip)) {
    beginHits(grp::kStrip);
    paintStrip(p);
  }
  paintNotice(p);
  p.StrokeRound(ui::kDesignRect, 0, colLine, 1);

  // The dialog's group is dropped on every pass and registered again only by its paint, so
  // no hit outlives a dialog that has finished closing.
  beginHits(grp::kModal);
  if (const double e = ui::EaseOutCubic(modalAnim.Value); e > 0) paintModal(p, e);
  paintDrop(p);
}

void view::paintDynamic(ui::Painter& p) {
  if (page == ui::Page::Home) {
    paintHomeStatus(p);
  } else {
    paintPageStatus(p);
  }
}

}  // namespace app
