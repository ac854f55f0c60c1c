/*
 * Answers which widget lies under a point and which rectangle to repaint for it, from the layout's
 * fixed rectangles and the hits the painters registered. A painter calls beginHits and then
 * addHit; hitTest and widgetRect read that list later, so they describe the last paint of each
 * region. Where widgets overlap, the order of the checks in hitTest decides which one wins. Hover
 * amounts are kept apart in anims, under the same ids.
 */
#include "launcher/app/views/view.h"

#include <array>
#include <tuple>

namespace app {

// Room around a widget for its glow and hover fill.
constexpr double kRepaintMargin = 14;
// Room around a widget whose hover changes nothing outside its rectangle: a repaint of the
// room a glow needs costs 1.4 to 2 times the pixels of a small widget's own rectangle.
constexpr double kInsideMargin = 1;

// Whether the widget's look changes only inside its own rectangle (widgetRect).
bool drawsInside(int id) {
  // Taken from the layout's array type, so the id range follows the number of tiles there.
  constexpr int kTiles = static_cast<int>(std::tuple_size_v<decltype(ui::MainLayout::Tiles)>);
  return id == wid::kClose || id == wid::kMin || id == wid::kGear ||
         (id >= wid::kNavFirst && id < wid::kNavFirst + ui::kPageCount) ||
         (id >= wid::kTileFirst && id < wid::kTileFirst + kTiles);
}

// Names the exceptions only: a new id counts as clickable until it is listed here.
bool clickable(int id) {
  switch (id) {
    case wid::kNone:
    case wid::kNoticeBody:
    case wid::kServerBox:
    case wid::kDropInside:
    case wid::kDropOutside:
    case wid::kModalPanel:
    case wid::kModalOutside:
    case wid::kLoginBox:
    case wid::kPasswordBox:
      return false;
    default:
      return true;
  }
}

// Copies the layout but keeps references to the controller, which must outlive the view.
view::view(Controller& controller, const ui::MainLayout& layout)
    : ctl(controller), lay(layout), playRect(layout.PlayBox), act_(controller) {}

view newView(Controller& ctl, const ui::MainLayout& lay) { return view(ctl, lay); }

ui::Anim& view::anim(int id) {
  auto [it, made] = anims.try_emplace(id);
  // Set on creation only, so a Duration changed later survives the next call.
  if (made) it->second.Duration = 0.12;
  return it->second;
}

// Looks up without inserting, so reading a hover amount never adds an entry to anims.
double view::hv(int id) const {
  auto it = anims.find(id);
  return it == anims.end() ? 0 : it->second.Eased();
}

// Must run before a region's first addHit; otherwise its old rectangles stay and the new ones get
// the previous group.
void view::beginHits(int g) {
  std::erase_if(hits, [g](const hit& h) { return h.group == g; });
  curGroup = g;
}

void view::addHit(int id, const ui::Rect& r) { hits.push_back(hit{id, r, curGroup}); }

int view::hitIn(int g, double x, double y) const {
  // Backwards, because what was registered later was painted on top.
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    if (it->group == g && it->r.Contains(x, y)) return it->id;
  }
  return 0;
}

int view::hitTest(double x, double y) const {
  if (dropOpen != 0) return dropHit(x, y);
  if (lay.Close.Contains(x, y)) return wid::kClose;
  if (lay.Min.Contains(x, y)) return wid::kMin;
  if (modalOpen) {
    // Before the two edit boxes, so a widget drawn over a field, like the eye, gets the click.
    if (int id = hitIn(grp::kModal, x, y)) return id;
    if (lay.Modal.LoginField.Contains(x, y)) return wid::kLoginBox;
    if (lay.Modal.PasswordField.Contains(x, y)) return wid::kPasswordBox;
    return lay.Modal.Panel.Contains(x, y) ? wid::kModalPanel : wid::kModalOutside;
  }
  if (int id = hitIn(grp::kNotice, x, y)) return id;
  if (lay.Gear.Contains(x, y)) return wid::kGear;
  const ui::Rect& main = page == ui::Page::Home ? lay.PlayBox : lay.PagePlay;
  if (main.Contains(x, y)) return wid::kMain;
  for (int i = 0; i < ui::kPageCount; ++i) {
    if (lay.Nav[i].Contains(x, y)) return wid::kNavFirst + i;
  }
  for (int g : {grp::kNav, grp::kStrip, grp::kPage, grp::kNewsRows}) {
    if (int id = hitIn(g, x, y)) return id;
  }
  // Last, so a widget registered over the edit box wins.
  if (page == ui::Page::Settings && lay.Settings.Server.Contains(x, y)) return wid::kServerBox;
  return wid::kNone;
}

std::optional<ui::Rect> view::widgetRect(int id) const {
  ui::Rect r;
  if (id == wid::kClose) {
    r = lay.Close;
  } else if (id == wid::kMin) {
    r = lay.Min;
  } else if (id == wid::kGear) {
    r = lay.Gear;
  } else if (id == wid::kMain) {
    r = page == ui::Page::Home ? lay.PlayBox.Union(playRect) : lay.PagePlay;
  } else if (id >= wid::kNavFirst && id < wid::kNavFirst + ui::kPageCount) {
    r = lay.Nav[id - wid::kNavFirst];
  }
  // Starting from an empty r, the union is just the bounds of the hits.
  for (const hit& h : hits) {
    if (h.id == id) r = r.Union(h.r);
  }
  if (r.Empty()) return std::nullopt;
  return r.Inset(drawsInside(id) ? -kInsideMargin : -kRepaintMargin);
}

bool view::isDragArea(double x, double y) const {
  if (modalOpen) return false;
  if (y < lay.Content.Y) return true;
  if (lay.Logo.Contains(x, y)) return true;
  // The limits are exclusive: a point exactly 10 left of the cards does not drag.
  return page == ui::Page::Home && lay.NavPanel.Right() + 20 < x && x < lay.CardNews.X - 10 &&
         y < lay.StatusLine.Y - 8;
}

ui::Rect view::barRegion() const {
  if (page == ui::Page::Home) {
    // Starts 4 above the text and ends 6 below the bar: with the line at 600 and the bar's bottom
    // at 640, Y is 596 and the height 50, down to 646.
    return {lay.StatusLine.X, lay.StatusLine.Y - 4, lay.StatusLine.W,
            lay.ProgressBar.Bottom() - lay.StatusLine.Y + 10};
  }
  return {lay.PageStatus.X - 4, lay.PageStatus.Y - 4, lay.PageStatus.W + 8,
          lay.PageBar.Bottom() - lay.PageStatus.Y + 10};
}

ui::Rect view::newsListRect() const {
  ui::Rect r = lay.News.List;
  r.W -= 20;
  return r;
}

ui::Rect view::scrollRect() const { return lay.News.List.Inset(-kRepaintMargin); }

bool view::updatesBadge() const {
  return ctl.Phase == PhaseUpdating || ctl.Phase == PhaseRepairing || ctl.Phase == PhaseNeedUpdate;
}

}  // namespace app
