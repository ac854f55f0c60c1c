/*
 * Pins the view's geometry and state rules without painting anything: the tests call beginHits and
 * addHit themselves, in place of the painters, and then ask hitTest, hitIn or widgetRect. Expected
 * rectangles are mostly derived from the layout, so moving a widget there need not break them,
 * while margins and id numbers are written out and must change together with the code. The tests
 * use the fixture's view v, except for the hit-test table, which makes a new view for each case,
 * and the clickable test, which needs none.
 */
#include "launcher/app/views/view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "testing/views/view_fixture.h"

namespace app {
namespace {

using testing_support::ViewTest;

// A point well inside r.
struct Pt {
  double x, y;
};
// The centre keeps clear of the edges, where the half-open rule would decide the answer.
Pt mid(const ui::Rect& r) { return {r.CX(), r.CY()}; }

// Adds nothing to ViewTest; it only gives the hit-testing tests a suite name of their own.
class HitTestTest : public ViewTest {};

// Each case places a point where one or more widgets could claim it and names the one that must
// win. A change to the order of checks in hitTest should show up here under the case's name.
TEST_F(HitTestTest, Precedence) {
  const ui::MainLayout& L = v.lay;
  const ui::Rect server = L.Settings.Server;
  struct Case {
    const char* name;
    // Brings a new view into the state under test: page, open list or dialog, and registered hits.
    std::function<void(view&)> setup;
    Pt at;
    int want;
  } cases[] = {
      {"close box", [](view&) {}, mid(L.Close), wid::kClose},
      {"minimise box", [](view&) {}, mid(L.Min), wid::kMin},
      {"gear box", [](view&) {}, mid(L.Gear), wid::kGear},
      {"home: play box is the main button", [](view&) {}, mid(L.PlayBox), wid::kMain},
      {"inner page: PagePlay is the main button", [](view& w) { w.page = ui::Page::News; }, mid(L.PagePlay),
       wid::kMain},
      {"navigation entry", [](view&) {}, mid(L.Nav[3]), wid::kNavFirst + 3},
      {"open list captures the close box", [](view& w) { w.dropOpen = kResDrop; }, mid(L.Close),
       wid::kDropOutside},
      {"open list: a row", [](view& w) {
         // Rows count only while the list is open and their hits are in the drop group. This one
         // is row 2, id 3002, spanning 10 to 60 across and 10 to 38 down, so (20, 20) is on it.
         w.dropOpen = kResDrop;
         w.beginHits(grp::kDrop);
         w.addHit(wid::kResRowFirst + 2, {10, 10, 50, 28});
       },
       {20, 20}, wid::kResRowFirst + 2},
      {"open dialog: a navigation entry is outside its panel", [](view& w) { w.modalOpen = true; }, mid(L.Nav[1]),
       wid::kModalOutside},
      {"open dialog: its panel on no widget", [](view& w) { w.modalOpen = true; },
       {L.Modal.Panel.X + 2, L.Modal.Panel.Y + 2}, wid::kModalPanel},
      {"open dialog: login box", [](view& w) { w.modalOpen = true; }, mid(L.Modal.LoginField), wid::kLoginBox},
      {"open dialog: password box", [](view& w) { w.modalOpen = true; }, mid(L.Modal.PasswordField),
       wid::kPasswordBox},
      {"open dialog: its own widget over a field", [](view& w) {
         // The eye covers the whole field here, so the case fails if the edit boxes are checked
         // before the dialog's own hits.
         w.modalOpen = true;
         w.beginHits(grp::kModal);
         w.addHit(wid::kEye, w.lay.Modal.PasswordField);
       },
       mid(L.Modal.PasswordField), wid::kEye},
      {"open dialog: the close box still closes", [](view& w) { w.modalOpen = true; }, mid(L.Close), wid::kClose},
      {"open dialog hides the hits behind it", [](view& w) {
         // The page hit fills the whole panel, yet an open dialog must never reach the page group.
         w.modalOpen = true;
         w.beginHits(grp::kPage);
         w.addHit(wid::kCheckNow, w.lay.Modal.Panel);
       },
       {L.Modal.Panel.X + 2, L.Modal.Panel.Y + 2}, wid::kModalPanel},
      {"notice action beats a page widget", [](view& w) {
         // Both hits have the same rectangle, so the choice rests on the notice being asked before
         // the page.
         w.beginHits(grp::kPage);
         w.addHit(wid::kCheckNow, {100, 100, 50, 50});
         w.beginHits(grp::kNotice);
         w.addHit(wid::kNoticeAction, {100, 100, 50, 50});
       },
       {120, 120}, wid::kNoticeAction},
      {"notice body after its action", [](view& w) {
         // The body spans 100 to 300 and the action 100 to 150 across, so the point is in both.
         // The action wins because it is registered second; the other way round the body would
         // swallow its clicks.
         w.beginHits(grp::kNotice);
         w.addHit(wid::kNoticeBody, {100, 100, 200, 50});
         w.addHit(wid::kNoticeAction, {100, 100, 50, 50});
       },
       {120, 120}, wid::kNoticeAction},
      {"newest first in a group", [](view& w) {
         // The squares overlap from 120 to 150 both ways, and (130, 130) lies in that part.
         w.beginHits(grp::kPage);
         w.addHit(wid::kCheckNow, {100, 100, 50, 50});
         w.addHit(wid::kRepair, {120, 120, 50, 50});
       },
       {130, 130}, wid::kRepair},
      {"groups: navigation before strip before page before news", [](view& w) {
         // Three hits on one rectangle in three groups; the strip is asked before the page and the
         // news rows.
         w.beginHits(grp::kNewsRows);
         w.addHit(wid::kNewsCardFirst, {100, 100, 50, 50});
         w.beginHits(grp::kPage);
         w.addHit(wid::kCheckNow, {100, 100, 50, 50});
         w.beginHits(grp::kStrip);
         w.addHit(wid::kTileFirst, {100, 100, 50, 50});
       },
       {120, 120}, wid::kTileFirst},
      {"settings page: the server box", [](view& w) { w.page = ui::Page::Settings; }, mid(server), wid::kServerBox},
      {"other pages: no server box", [](view& w) { w.page = ui::Page::Files; }, mid(server), wid::kNone},
      {"settings page: a page hit over the server box", [](view& w) {
         // The button covers the edit box completely and must win, since the box is checked after
         // the groups.
         w.page = ui::Page::Settings;
         w.beginHits(grp::kPage);
         w.addHit(wid::kServerApply, w.lay.Settings.Server);
       },
       mid(server), wid::kServerApply},
      {"settings page: a news row over the server box", [](view& w) {
         // Even the news rows, the last group asked, come before the edit box.
         w.page = ui::Page::Settings;
         w.beginHits(grp::kNewsRows);
         w.addHit(wid::kNewsCardFirst + 1, w.lay.Settings.Server);
       },
       mid(server), wid::kNewsCardFirst + 1},
      {"nothing", [](view&) {}, {640, 10}, wid::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new view for each case, so hits and flags of one case cannot leak into the next. The
    // points come from v's layout, which therefore has to match ui::Main().
    view w = newView(*ctl, ui::Main());
    c.setup(w);
    EXPECT_EQ(w.hitTest(c.at.x, c.at.y), c.want);
  }
}

// Left and top edges belong to a rectangle, right and bottom ones do not, so two widgets that
// touch never both claim a point. The hit covers x from 100 up to 150 and y from 100 up to 120.
TEST_F(HitTestTest, EdgesAreHalfOpen) {
  v.beginHits(grp::kPage);
  v.addHit(wid::kCheckNow, {100, 100, 50, 20});
  EXPECT_EQ(v.hitIn(grp::kPage, 100, 100), wid::kCheckNow);
  EXPECT_EQ(v.hitIn(grp::kPage, 149.9, 119.9), wid::kCheckNow);
  EXPECT_EQ(v.hitIn(grp::kPage, 150, 110), 0);
  EXPECT_EQ(v.hitIn(grp::kPage, 120, 120), 0);
  EXPECT_EQ(v.hitIn(grp::kNav, 120, 110), 0);  // another group
}

TEST_F(ViewTest, BeginHitsDropsOneGroupKeepingTheOrder) {
  v.beginHits(grp::kNav);
  v.addHit(11, {0, 0, 1, 1});
  v.beginHits(grp::kPage);
  v.addHit(14, {0, 0, 1, 1});
  v.beginHits(grp::kStrip);
  v.addHit(60, {0, 0, 1, 1});
  v.addHit(61, {0, 0, 1, 1});
  // The second repaint of the page drops 14 and leaves 11, 60 and 61 in place; 15 then goes to the
  // end as the newest.
  v.beginHits(grp::kPage);
  v.addHit(15, {0, 0, 1, 1});
  std::vector<int> ids;
  for (const hit& h : v.hits) ids.push_back(h.id);
  EXPECT_THAT(ids, testing::ElementsAre(11, 60, 61, 15));
  EXPECT_EQ(v.hits.back().group, grp::kPage);
}

TEST_F(ViewTest, WidgetRect) {
  const ui::MainLayout& L = v.lay;
  EXPECT_EQ(v.widgetRect(wid::kCheckNow), std::nullopt) << "never painted, no fixed rectangle";
  // Widgets whose hover stays inside their own rectangle: room for anti-aliasing only.
  EXPECT_EQ(v.widgetRect(wid::kClose), L.Close.Inset(-1)) << "its own button, not the control box";
  EXPECT_EQ(v.widgetRect(wid::kMin), L.Min.Inset(-1));
  // The last navigation entry, id 106, checks the upper end of the id range.
  EXPECT_EQ(v.widgetRect(wid::kNavFirst + 6), L.Nav[6].Inset(-1));

  // Home: the play box and the play art, wherever the window put the art.
  v.playRect = {L.PlayBox.X - 30, L.PlayBox.Y - 40, 60, 50};
  EXPECT_EQ(v.widgetRect(wid::kMain), L.PlayBox.Union(v.playRect).Inset(-14));
  // On an inner page the button is PagePlay, and the art's rectangle set above must no longer
  // count.
  v.page = ui::Page::Updates;
  EXPECT_EQ(v.widgetRect(wid::kMain), L.PagePlay.Inset(-14));

  // Every hit of the id, whatever its group, and nothing of other ids.
  v.beginHits(grp::kPage);
  v.addHit(wid::kCheckNow, {100, 100, 20, 10});
  // Large enough to spoil the result if widgetRect failed to compare ids.
  v.addHit(wid::kRepair, {0, 0, 500, 500});
  v.beginHits(grp::kStrip);
  v.addHit(wid::kCheckNow, {200, 150, 10, 10});
  // The two hits span 100 to 210 across and 100 to 160 down, which is 110 x 60; growing by 14 on
  // each side gives 138 x 88 at (86, 86).
  EXPECT_EQ(v.widgetRect(wid::kCheckNow), (ui::Rect{86, 86, 138, 88}));
}

// Two cases sit exactly on a limit, 10 left of the cards and 8 above the status line, and expect
// false because the comparisons are strict.
TEST_F(ViewTest, IsDragArea) {
  const ui::MainLayout& L = v.lay;
  // Halfway between the navigation and the cards, and 20 above the status line, where a limit of 8
  // applies.
  const Pt gap{(L.NavPanel.Right() + L.CardNews.X) / 2, L.StatusLine.Y - 20};
  struct Case {
    const char* name;
    ui::Page page;
    bool modal;
    Pt at;
    bool want;
  } cases[] = {
      {"band above the content", ui::Page::News, false, {640, L.Content.Y - 1}, true},
      {"logo", ui::Page::Settings, false, mid(L.Logo), true},
      {"home: picture between navigation and cards", ui::Page::Home, false, gap, true},
      {"home: just left of the cards", ui::Page::Home, false, {L.CardNews.X - 10, gap.y}, false},
      {"home: down at the status line", ui::Page::Home, false, {gap.x, L.StatusLine.Y - 8}, false},
      {"inner page: same point", ui::Page::News, false, gap, false},
      {"dialog open: band above the content", ui::Page::Home, true, {640, L.Content.Y - 1}, false},
      {"dialog open: logo", ui::Page::Home, true, mid(L.Logo), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // v is shared by the cases, so each one sets both fields and leaves nothing over from the one
    // before.
    v.page = c.page;
    v.modalOpen = c.modal;
    EXPECT_EQ(v.isDragArea(c.at.x, c.at.y), c.want);
  }
}

TEST(ViewIds, Clickable) {
  // These are all the ids clickable refuses, as plain numbers, so renumbering a constant fails
  // here too.
  for (int id : {0, 7, 47, 48, 49, 56, 57, 58, 59}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(clickable(id));
  }
  // A sample of the rest, with both ends of the navigation range and the first news card and
  // resolution row.
  for (int id : {1, 4, 5, 6, 42, 46, 50, 55, 60, 100, 106, 1000, 3000}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(clickable(id));
  }
}

TEST_F(ViewTest, HoverAmount) {
  // Read before the first anim call, which would create the entry.
  EXPECT_EQ(v.hv(wid::kCheckNow), 0) << "never hovered";
  EXPECT_TRUE(v.anims.empty()) << "reading makes no animation";
  // The reference stays valid through the later calls, because a std::map does not move its
  // elements.
  ui::Anim& a = v.anim(wid::kCheckNow);
  EXPECT_EQ(a.Duration, 0.12);
  EXPECT_EQ(a.Value, 0);
  a.Value = 0.5;
  EXPECT_DOUBLE_EQ(v.hv(wid::kCheckNow), 0.875);  // 1 - 0.5^3
  // A value past the end must still ease to exactly 1.
  a.Value = 1.3;
  EXPECT_EQ(v.hv(wid::kCheckNow), 1);
  EXPECT_EQ(&v.anim(wid::kCheckNow), &a) << "made once";
}

TEST_F(ViewTest, NewViewStartsEmpty) {
  EXPECT_EQ(v.page, ui::Page::Home);
  EXPECT_EQ(v.playRect, v.lay.PlayBox);
  // -1 and not 0, because 0 would be a row of the list.
  EXPECT_EQ(v.dropKey, -1);
  EXPECT_EQ(v.dropOpen, 0);
  EXPECT_TRUE(v.hits.empty());
  EXPECT_FALSE(v.modalOpen);
  EXPECT_EQ(v.hover, 0);
}

TEST_F(ViewTest, RegionsOfThePage) {
  const ui::MainLayout& L = v.lay;
  const ui::Rect home = v.barRegion();
  EXPECT_EQ(home.Y, L.StatusLine.Y - 4);
  // The region starts 4 above the line and is 10 taller than the distance to the bar's bottom, so
  // it ends 6 below the bar.
  EXPECT_EQ(home.Bottom(), L.ProgressBar.Bottom() + 6);
  // Files stands for the inner pages, which share one branch of barRegion.
  v.page = ui::Page::Files;
  const ui::Rect inner = v.barRegion();
  EXPECT_EQ(inner, (ui::Rect{L.PageStatus.X - 4, L.PageStatus.Y - 4, L.PageStatus.W + 8,
                             L.PageBar.Bottom() - L.PageStatus.Y + 10}));
  EXPECT_EQ(v.newsListRect().W, L.News.List.W - 20);
  EXPECT_EQ(v.newsListRect().H, L.News.List.H);
  EXPECT_EQ(v.scrollRect(), L.News.List.Inset(-14));
}

TEST_F(ViewTest, UpdatesBadge) {
  struct Case {
    Phase phase;
    bool want;
  } cases[] = {{PhaseIdle, false},      {PhaseNoClient, false},  {PhaseChecking, false},
               {PhaseUpdating, true},   {PhaseRepairing, true},  {PhaseNeedUpdate, true},
               {PhaseReady, false},     {PhaseLaunching, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    // The view reads the phase through its controller on each call, so the same v serves every
    // case.
    SetPhase(c.phase);
    EXPECT_EQ(v.updatesBadge(), c.want);
  }
}

}  // namespace
}  // namespace app
