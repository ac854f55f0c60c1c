#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/pages_test_fixture.h"

namespace app {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Not;

class NewsPageTest : public PagesTest {
 protected:
  // The note of the title row, empty when none is drawn.
  std::string Note() const {
    for (const Call* c : p.Of(Op::Text))
      if (c->r == v.lay.PageTitle && c->opts == text::kRightMiddle) return c->text;
    return "";
  }
  // The placeholder card's text, empty when there is none.
  std::string Placeholder() const {
    const ui::Rect list = v.newsListRect();
    const Call* c = TextIn({list.X + 24, list.Y, list.W - 48, 100});
    return c != nullptr && c->opts == text::kCentredWrap ? c->text : "";
  }
  // The scroll bar's track and thumb (FillRound right of the list), in that order.
  std::vector<const Call*> Bar() const {
    std::vector<const Call*> out;
    for (const Call* c : p.Of(Op::FillRound))
      if (c->r.X == v.newsListRect().Right() + 8) out.push_back(c);
    return out;
  }
};

TEST_F(NewsPageTest, FeedStateNoteAndPlaceholder) {
  std::tm tm{.tm_min = 7, .tm_hour = 9, .tm_mday = 5, .tm_mon = 2, .tm_year = 124, .tm_isdst = -1};
  const base::WallTime savedAt(std::chrono::seconds(std::mktime(&tm)));  // local time
  struct Case {
    const char* name;
    int news;  // -1: no feed
    bool loading, failed, cached;
    base::WallTime at;
    std::string note, placeholder;
  } cases[] = {
      {"nothing loaded yet", -1, true, false, false, {}, "Loading…", "Loading…"},
      {"the load failed", -1, false, true, false, {}, "", "Could not load the news: the website is unavailable."},
      {"an empty feed", 0, false, false, false, {}, "", "No news yet."},
      {"the saved copy", 2, false, true, true, savedAt, "saved 05.03 09:07 · website unavailable", ""},
      {"a saved copy of unknown age", 2, false, true, true, {}, "saved copy · website unavailable", ""},
      // A new load runs over the saved copy: no note until it ends.
      {"loading over the saved copy", 2, true, false, true, savedAt, "", ""},
      {"a fresh feed", 2, false, false, false, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowFeed(c.news < 0 ? nullptr : Feed(c.news));
    TA::SetFeedState(*ctl, c.loading, c.failed, c.cached, c.at);
    PaintPage(ui::Page::News);
    EXPECT_EQ(Note(), c.note);
    EXPECT_EQ(Placeholder(), c.placeholder);
    if (!c.note.empty()) {
      const Call* note = p.TextCall(c.note);
      EXPECT_EQ(note->font, (ui::Font{12, ui::Weight::Regular}));
      EXPECT_EQ(note->color(), colMuted);
    }
    if (c.news > 0) {
      EXPECT_THAT(p.Texts(), Contains("News 1"));
    }
  }
}

TEST_F(NewsPageTest, ScrollLimitsAndBar) {
  const ui::Rect list = v.newsListRect();
  ASSERT_EQ(list.H, 400);
  // 3 cards need 324 units: nothing to scroll, no bar; a leftover offset goes back to 0.
  ShowFeed(Feed(3));
  v.scroll = v.scrollTarget = 50;
  PaintPage(ui::Page::News);
  EXPECT_EQ(v.scroll, 0);
  EXPECT_EQ(v.scrollTarget, 0);
  EXPECT_TRUE(Bar().empty());

  // 4 cards need 436: up to 36, with the thumb at the bottom of the track.
  ShowFeed(Feed(4));
  v.scroll = 80;
  v.scrollTarget = -5;
  PaintPage(ui::Page::News);
  EXPECT_EQ(v.scroll, 36);
  EXPECT_EQ(v.scrollTarget, 0);
  auto bar = Bar();
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[0]->r, (ui::Rect{list.Right() + 8, list.Y + 4, 4, 392}));
  EXPECT_EQ(bar[0]->color(), ui::Color{0x10FFFFFF});
  EXPECT_NEAR(bar[1]->r.H, 359.633, 1e-3);  // 392 · 400 / 436
  EXPECT_NEAR(bar[1]->r.Bottom(), list.Y + 4 + 392, 1e-9);
  EXPECT_EQ(bar[1]->color(), colGoldDim.A(0.8));

  // A long feed: the thumb never gets shorter than 28 (392 · 400 / 7108 would be 22).
  ShowFeed(Feed(60));
  v.scroll = v.scrollTarget = 0;
  PaintPage(ui::Page::News);
  bar = Bar();
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[1]->r.H, 28);
  EXPECT_EQ(bar[1]->r.Y, list.Y + 4);

  // The feed shrinks to 4 after a reload: both offsets come back within 36.
  v.scroll = v.scrollTarget = 2000;
  ShowFeed(Feed(4));
  PaintPage(ui::Page::News);
  EXPECT_EQ(v.scroll, 36);
  EXPECT_EQ(v.scrollTarget, 36);
}

TEST_F(NewsPageTest, CardsAreClippedAndTakeClicksOnTheirVisiblePart) {
  const ui::Rect list = v.newsListRect();
  ShowFeed(Feed(6));
  v.scroll = v.scrollTarget = 50;  // card 0 shows its lower 50, card 4 its upper 2
  PaintPage(ui::Page::News);
  // Cards 0 to 4 touch the list; 5 lies wholly below it and is not painted.
  EXPECT_THAT(p.Texts(), Contains("News 4"));
  EXPECT_THAT(p.Texts(), Not(Contains("News 5")));
  const Call* title = p.TextCall("News 0");
  ASSERT_TRUE(title->clip.has_value());
  EXPECT_EQ(*title->clip, (ui::Rect{list.X - 8, list.Y - 2, list.W + 16, list.H + 4}));
  EXPECT_EQ(title->r, (ui::Rect{list.X + 22, list.Y - 50 + 14, list.W - 44 - 140, 26}));
  const Call* date = p.TextCall("Mar 5, 2024");
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->opts, text::kRightMiddle);
  ASSERT_EQ(Bar().size(), 2u);
  EXPECT_FALSE(Bar()[0]->clip.has_value()) << "the clip ends with the list";

  std::vector<hit> cards;
  for (const hit& h : v.hits)
    if (h.group == grp::kNewsRows) cards.push_back(h);
  ASSERT_EQ(cards.size(), 5u);
  EXPECT_EQ(cards[0].id, wid::kNewsCardFirst);
  EXPECT_EQ(cards[0].r, (ui::Rect{list.X, list.Y, list.W, 50}));
  EXPECT_EQ(cards[1].r, (ui::Rect{list.X, list.Y + 62, list.W, 100}));
  EXPECT_EQ(cards[4].id, wid::kNewsCardFirst + 4);
  EXPECT_EQ(cards[4].r, (ui::Rect{list.X, list.Y + 398, list.W, 2}));
  // Above the list, where card 0 is hidden, nothing of the list is hit.
  EXPECT_EQ(v.hitIn(grp::kNewsRows, list.X + 10, list.Y - 10), 0);
  EXPECT_EQ(v.hitTest(list.X + 10, list.Y + 10), wid::kNewsCardFirst);
  EXPECT_EQ(v.curGroup, grp::kPage) << "the page's later widgets go to their own group";

  // Cards without a link are painted but take no click.
  ShowFeed(Feed(2, {}, /*linkless=*/true));
  PaintPage(ui::Page::News);
  EXPECT_THAT(p.Texts(), Contains("News 1"));
  EXPECT_EQ(v.hitIn(grp::kNewsRows, list.X + 10, list.Y + 10), 0);
}

TEST_F(NewsPageTest, CardHover) {
  ShowFeed(Feed(2));
  Hover(wid::kNewsCardFirst + 1);
  PaintPage(ui::Page::News);
  const ui::Rect list = v.newsListRect();
  const ui::Rect card1{list.X, list.Y + 112, list.W, 100};
  for (const Call* c : p.Of(Op::StrokeRound)) {
    if (c->r == card1) {
      EXPECT_EQ(c->color(), colGoldDim);
    }
    if (c->r.Y == list.Y && c->r.H == 100) {
      EXPECT_EQ(c->color(), colEdge);
    }
  }
  EXPECT_EQ(p.TextCall("News 1")->color(), colGoldPale);
  EXPECT_EQ(p.TextCall("News 0")->color(), colText);
}

TEST_F(NewsPageTest, EventsShowWholeRowsWithTheirKindsGlyph) {
  const ui::Rect box = v.lay.News.Events;
  ASSERT_EQ(box.H, 400);  // rows of 52 from 54 down, 8 kept free: six fit
  ShowFeed(Feed(1, {"boss", "siege", "battle", "pvp", "", "boss", "boss", "boss"}));
  PaintPage(ui::Page::News);
  EXPECT_THAT(p.Texts(), Contains("Event 5"));
  EXPECT_THAT(p.Texts(), Not(Contains("Event 6")));
  const Glyph want[] = {glyphKraken, glyphSwords, glyphSwords, glyphCalendar, glyphCalendar, glyphKraken};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const double y = box.Y + 54 + 52 * k;
    EXPECT_TRUE(Drew([&](ui::Painter& q) { want[k](q, box.X + 34, y + 22, colGoldSoft, colInk); }));
    for (Glyph other : {glyphKraken, glyphSwords, glyphCalendar}) {
      if (other == want[k]) continue;
      EXPECT_FALSE(Drew([&](ui::Painter& q) { other(q, box.X + 34, y + 22, colGoldSoft, colInk); }));
    }
    EXPECT_EQ(TextIn({box.X + 58, y + 21, box.W - 74, 18})->color(), colTealLight);
    // More events follow the last shown row, so it keeps its separator.
    EXPECT_TRUE(Drew([&](ui::Painter& q) { hairline(q, box.X + 50, box.Right() - 16, y + 47, colLine); }));
  }

  // The last event of the list has no separator.
  ShowFeed(Feed(1, {"boss", "boss"}));
  PaintPage(ui::Page::News);
  const double y1 = box.Y + 54 + 52;
  EXPECT_TRUE(Drew([&](ui::Painter& q) { hairline(q, box.X + 50, box.Right() - 16, box.Y + 54 + 47, colLine); }));
  EXPECT_FALSE(Drew([&](ui::Painter& q) { hairline(q, box.X + 50, box.Right() - 16, y1 + 47, colLine); }));
}

TEST_F(NewsPageTest, EventsPlaceholder) {
  const ui::Rect box = v.lay.News.Events;
  const ui::Rect where{box.X + 20, box.Y + 56, box.W - 40, 60};
  struct Case {
    const char* name;
    bool feed, loading;
    std::string text;
  } cases[] = {
      {"loading, nothing loaded", false, true, "Loading…"},
      {"loading over a shown feed", true, true, "No events planned yet."},
      {"a feed without events", true, false, "No events planned yet."},
      {"no feed", false, false, "No events planned yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowFeed(c.feed ? Feed(1) : nullptr);
    TA::SetFeedState(*ctl, c.loading, false, false);
    p.Clear();
    v.paintEvents(p, box);
    const Call* t = TextIn(where);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, c.text);
    EXPECT_EQ(t->color(), colMuted);
  }
  EXPECT_THAT(p.Texts(), ElementsAre("Events", "No events planned yet."));
}

}  // namespace
}  // namespace app
