/*
 * Checks the four tiles of the bottom strip twice over: first the label, value and colour that
 * tileTexts picks for a controller state, then what paintStrip draws and which click areas it
 * leaves. StripTest::Put carries a whole State into the controller, so a table row names only the
 * fields that differ from the defaults. The painting tests find their calls in the recording by
 * position, colour or radius, and so depend on the offsets used in paintStrip.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "launcher/app/core/feed.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"
#include "testing/views/view_fixture.h"

namespace app {
namespace {

using testing_support::RecordingPainter;
using testing_support::ViewTest;
using Op = RecordingPainter::Op;

constexpr ui::Color kRed{0xFFF08A7A};

// The controller's states the tiles read, in one row of a table.
struct State {
  int online = -1;                // server: -1 unknown, 0 offline, 1 online
  std::optional<int64_t> players;  // from the feed
  std::vector<APIEvent> events;
  // Not empty by default, because the client tile reports a missing client before it looks at
  // anything else.
  std::string root = "C:\\Games\\Quelmark";
  Phase phase = PhaseReady;
  Progress progress;
  std::string local;  // installed version
  std::string login;
};

class StripTest : public ViewTest {
 protected:
  // Writes every field, including those left at their defaults, so nothing from the previous row
  // of a table survives into the next.
  void Put(const State& s) {
    ControllerTestAccess::SetServerOnline(*ctl, s.online);
    auto info = std::make_shared<LauncherInfo>();
    info->Server.Players = s.players;
    info->Events = s.events;
    ControllerTestAccess::SetInfo(*ctl, std::move(info));
    ControllerTestAccess::SetClientRoot(*ctl, s.root);
    ControllerTestAccess::SetPhase(*ctl, s.phase);
    ControllerTestAccess::SetProgress(*ctl, s.progress);
    // Only Local is given; the other fields of the status fall back to their defaults, and the
    // outdated case is reached through the phase instead.
    ControllerTestAccess::SetStatus(*ctl, {.Local = s.local});
    ControllerTestAccess::SetLogin(*ctl, s.login);
  }
};

// Several rows set more than the tile should show: an offline server with 5 players still reads
// just "Offline", and a missing folder wins over both a known version and a running update. The
// Russian counts 22 and 25 take different plural endings, which a plain one-or-many rule would get
// wrong.
TEST_F(StripTest, TileTextsByStateInEnglishAndRussian) {
  // 1 of 4 gives the 25% in the expected texts, while a total of 0 gives no percentage at all.
  const Progress quarter{.Phase = ProgressPhase::kDownload, .Done = 1, .Total = 4};
  const Progress unknown{.Phase = ProgressPhase::kDownload, .Done = 0, .Total = 0};
  struct Case {
    const char* name;
    Lang lang;
    int tile;
    State state;
    std::string label, value;
    ui::Color color;
  } cases[] = {
      {"server unknown", Lang::en, 0, {}, "Server", "Checking\u2026", colMuted},
      {"server online, 1 player", Lang::en, 0, {.online = 1, .players = 1}, "Server", "Online \u00b7 1 player",
       colTealLight},
      {"server online, 22 players", Lang::ru, 0, {.online = 1, .players = 22}, "\u0421\u0435\u0440\u0432\u0435\u0440",
       "\u041e\u043d\u043b\u0430\u0439\u043d \u00b7 22 \u0438\u0433\u0440\u043e\u043a\u0430", colTealLight},
      {"server online, 25 players", Lang::ru, 0, {.online = 1, .players = 25}, "\u0421\u0435\u0440\u0432\u0435\u0440",
       "\u041e\u043d\u043b\u0430\u0439\u043d \u00b7 25 \u0438\u0433\u0440\u043e\u043a\u043e\u0432", colTealLight},
      {"server online, no count", Lang::en, 0, {.online = 1}, "Server", "Online", colTealLight},
      {"server offline", Lang::en, 0, {.online = 0, .players = 5}, "Server", "Offline", kRed},
      {"event with time", Lang::en, 1, {.events = {{.Title = "Siege", .When = "Sat 18:00"}}}, "Event",
       "Siege \u00b7 Sat 18:00", colText},
      {"event without time", Lang::en, 1, {.events = {{.Title = "Siege"}}}, "Event", "Siege", colText},
      {"no events", Lang::ru, 1, {}, "\u0421\u043e\u0431\u044b\u0442\u0438\u0435",
       "\u0421\u043e\u0431\u044b\u0442\u0438\u0439 \u043d\u0435\u0442", colMuted},
      {"updating", Lang::en, 2, {.phase = PhaseUpdating, .progress = quarter}, "Client", "Updating 25%", colGold},
      {"updating, total unknown", Lang::en, 2, {.phase = PhaseUpdating, .progress = unknown}, "Client", "Updating ",
       colGold},
      {"repairing", Lang::ru, 2, {.phase = PhaseRepairing, .progress = quarter}, "\u041a\u043b\u0438\u0435\u043d\u0442",
       "\u041e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u0435 25%", colGold},
      {"outdated", Lang::en, 2, {.phase = PhaseNeedUpdate, .local = "1.0"}, "Client", "Update required", colGold},
      {"version", Lang::en, 2, {.local = "1.4.0"}, "Client", "Version 1.4.0", colText},
      {"found", Lang::en, 2, {}, "Client", "Installed", colText},
      {"missing", Lang::en, 2, {.root = "", .phase = PhaseNoClient, .local = "1.4.0"}, "Client", "Not found", kRed},
      {"missing while updating", Lang::en, 2, {.root = "", .phase = PhaseUpdating, .progress = quarter}, "Client",
       "Not found", kRed},
      {"account saved", Lang::en, 3, {.login = "hero"}, "Account", "hero", colText},
      {"no account", Lang::ru, 3, {}, "\u0410\u043a\u043a\u0430\u0443\u043d\u0442",
       "\u0412\u0445\u043e\u0434 \u043d\u0435 \u0432\u044b\u043f\u043e\u043b\u043d\u0435\u043d", colMuted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctl->SetLang(c.lang);  // reloads the feed: the state goes in after it
    Put(c.state);
    const view::TileTexts t = v.tileTexts(c.tile);
    EXPECT_EQ(t.label, c.label);
    EXPECT_EQ(t.value, c.value);
    EXPECT_EQ(t.color, c.color);
  }
}

TEST_F(StripTest, TilesSeparatorsAndHits) {
  Put({.login = "hero"});
  // Opens the group that the tiles' hits are recorded under; the group check below relies on it.
  v.beginHits(grp::kStrip);
  v.paintStrip(p);
  ASSERT_EQ(v.hits.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const ui::Rect t = v.lay.Tiles[i];
    EXPECT_EQ(v.hits[i].id, wid::kTileFirst + i);
    EXPECT_EQ(v.hits[i].r, t);
    EXPECT_EQ(v.hits[i].group, grp::kStrip);
    // A point 2 inside the corner is enough, since the whole tile takes clicks and not just its
    // medallion or text.
    EXPECT_EQ(v.hitTest(t.X + 2, t.Y + 2), wid::kTileFirst + i);
    // A separator, an upright line with a diamond, on the left edge of tiles 1 to 3 only.
    int lines = 0, diamonds = 0;
    for (const auto& c : p.Calls()) {
      // An upright line is 1 wide and centred on the tile's edge, hence X - 0.5. It is recorded as
      // two gradient pieces, which is why two are expected for each separator.
      if (c.op == Op::FillRoundGradient && c.r.X == t.X - 0.5 && c.r.W == 1) ++lines;
      // The 5 by 7 diamond is centred on the same edge, so its box starts 2.5 left of it and 3.5
      // above the tile's middle.
      if (c.op == Op::FillPolygon && c.r == ui::Rect{t.X - 2.5, t.CY() - 3.5, 5, 7}) ++diamonds;
    }
    EXPECT_EQ(lines, i > 0 ? 2 : 0);
    EXPECT_EQ(diamonds, i > 0 ? 1 : 0);
    // The medallion has radius 20 around X + 38, so its box runs from X + 18 for 40 units. Its
    // dark disc must be the first call in there, or it would cover the rings and the glyph.
    const auto* medallion = p.Inside({t.X + 18, t.CY() - 20, 40, 40}).front();
    EXPECT_EQ(medallion->op, Op::FillCircle);
    EXPECT_EQ(medallion->color(), ui::Color{0xF004141C});
  }
  // Labels in capitals, values in their colours, cut 8 before the tile's right edge.
  const auto* label = p.TextCall("ACCOUNT");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->font, (ui::Font{11, ui::Weight::Bold}));
  EXPECT_EQ(label->color(), colTextSoft);
  const auto* value = p.TextCall("hero");
  ASSERT_NE(value, nullptr);
  // The value starts at 68 and is W - 76 wide, so it ends at W - 8.
  EXPECT_EQ(value->r.Right(), v.lay.Tiles[3].Right() - 8);
  EXPECT_EQ(value->opts, text::kLeftMiddle);
  EXPECT_EQ(value->font, (ui::Font{13.5, ui::Weight::Semibold}));
}

TEST_F(StripTest, ServerDotAndHover) {
  const ui::Rect t = v.lay.Tiles[0];
  // The dot sits 14 right of and 14 above the medallion's centre. Both of its discs share this
  // centre, so the filter below finds the dark one first and the coloured one after it.
  const double dx = t.X + 38 + 14, dy = t.CY() - 14;
  struct Case {
    int online;
    ui::Color dot;
  } cases[] = {{-1, colMuted}, {0, colDanger}, {1, colSuccess}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.online);
    Put({.online = c.online});
    p.Clear();
    v.paintStrip(p);
    std::vector<ui::Color> dots;
    for (const auto* d : p.Of(Op::FillCircle)) {
      if (d->r.CX() == dx && d->r.CY() == dy) dots.push_back(d->color());
    }
    EXPECT_THAT(dots, testing::ElementsAre(ui::Color{0xFF04141C}, c.dot));
  }
  // Only the hovered tile lights.
  Hover(wid::kTileFirst + 2);
  p.Clear();
  v.paintStrip(p);
  const ui::Rect lit = v.lay.Tiles[2];
  // Counts by colour: a fully hovered tile is filled at 0.35 opacity, and a tile that is not
  // hovered gets no fill at all.
  int hoverFills = 0;
  for (const auto& c : p.Calls()) {
    if (c.op == Op::FillRound && c.color() == colHover.A(0.35)) {
      ++hoverFills;
      EXPECT_EQ(c.r, (ui::Rect{lit.X + 6, lit.Y + 6, lit.W - 12, lit.H - 12}));
    }
  }
  EXPECT_EQ(hoverFills, 1);
  std::vector<ui::Color> rims;
  for (const auto* ring : p.Of(Op::FillRing)) {
    // Each medallion has two rings; an outer radius of 20 picks the rim and skips the thin teal
    // ring at 16.5. The colours then come in tile order, with the third one gold.
    if (ring->radius == 20) rims.push_back(ring->color());
  }
  EXPECT_THAT(rims, testing::ElementsAre(colBronze, colBronze, colGold, colBronze)) << "the hovered medallion";
}

}  // namespace
}  // namespace app
