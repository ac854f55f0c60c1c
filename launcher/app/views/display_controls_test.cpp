/*
 * Paints the display controls into a recording painter, then compares the recorded draw calls, the
 * registered hits and the drop-down's state with worked-out values. Most cases first set the
 * display's modes and the saved mode, since these decide whether the field is enabled and how many
 * rows the list has. Painting comes before any check of row hits, because paintDrop is what
 * registers them. Some tests set dropOpen, dropKey or dropScroll directly to reach a state without
 * going through openDrop, which would choose the row and scroll itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"
#include "testing/views/view_fixture.h"

namespace app {
namespace {

using testing_support::RecordingPainter;
using testing_support::ViewTest;
using Op = RecordingPainter::Op;

class DisplayControlsTest : public ViewTest {
 protected:
  // The settings page's call.
  void PaintControls() {
    const ui::SettingsLayout& s = v.lay.Settings;
    // Puts the hits that follow in the page's group, where the greyed-field test looks them up
    // with hitIn.
    v.beginHits(grp::kPage);
    v.paintDisplayControls(p, s.DispLabel, s.DispMode, s.ResLabel, s.Res, wid::kModeFirst, wid::kResField,
                           kResDrop, true);
  }
  // The field's border, the last rounded stroke exactly on Settings.Res.
  const RecordingPainter::Call* FieldBorder() const {
    const RecordingPainter::Call* found = nullptr;
    for (const auto* c : p.Of(Op::StrokeRound)) {
      if (c->r == v.lay.Settings.Res) found = c;
    }
    return found;
  }
  int Choices() const { return static_cast<int>(ctl->ResolutionChoices().size()); }
};

TEST_F(DisplayControlsTest, SegmentedControl) {
  const ui::Rect r{0, 0, 400, 36};
  const std::string labels[] = {"A", "B", "C", "A label far longer than its segment"};
  Hover(wid::kModeFirst + 2, 0.5);  // 0.875 eased
  v.beginHits(grp::kPage);
  v.segmented(p, wid::kModeFirst, r, labels, 1, true);
  const auto gold = p.Of(Op::FillRoundStops);
  ASSERT_EQ(gold.size(), 1u);
  // Four segments of 400 are 100 wide, so the second starts at 100; an inset of 3.5 on each side
  // leaves 93 by 29.
  EXPECT_EQ(gold[0]->r, (ui::Rect{103.5, 3.5, 93, 29}));
  EXPECT_EQ(p.TextCall("B")->color(), colOnGold);
  EXPECT_EQ(p.TextCall("A")->color(), colMuted) << "never hovered: the resting look";
  EXPECT_EQ(p.TextCall("C")->color(), ui::Mix(colMuted, colText, 0.875));
  const auto fills = p.Of(Op::FillRound);
  // The selected segment's gold is recorded as a different operation, so it does not count here.
  ASSERT_EQ(fills.size(), 2u);  // the control and the hovered segment
  EXPECT_EQ(fills[1]->color(), colHover.A(0.8 * 0.875));
  // Every label at one size, the long one left to the text layout to trim within its segment.
  for (const std::string& label : labels) {
    SCOPED_TRACE(label);
    const auto* text = p.TextCall(label);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->font, (ui::Font{13, ui::Weight::Semibold}));
    EXPECT_FALSE(text->opts.NoTrim);
  }
  EXPECT_EQ(p.TextCall(labels[3])->r, (ui::Rect{300, 0, 100, 36}));
  ASSERT_EQ(v.hits.size(), 4u) << "the selected segment too";
  EXPECT_EQ(v.hits[1].id, wid::kModeFirst + 1);
  EXPECT_EQ(v.hits[3].r, (ui::Rect{300, 0, 100, 36}));

  // Emptied by hand, so that an empty list afterwards shows the second call registered nothing.
  v.hits.clear();
  v.segmented(p, wid::kModeFirst, r, labels, 1, false);
  EXPECT_TRUE(v.hits.empty());
}

// Runs the same hovered field through each mode, with and without choices, and checks that its
// colours, resEnabled and openDrop agree on whether it is enabled.
TEST_F(DisplayControlsTest, FieldGreyedUnlessTheModeHasAResolution) {
  struct Case {
    const char* mode;
    bool anyChoice;
    bool enabled;
  } cases[] = {
      {"game", true, false},     {"borderless", true, false}, {"", true, false},
      {"window", true, true},    {"fullscreen", true, true},  {"fullscreen", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + std::string(c.anyChoice ? "" : ", no choices"));
    // An empty DisplayInfo gives no choices, which greys the field even in fullscreen.
    SetDisplay(c.anyChoice ? Monitor1080() : DisplayInfo{}, c.mode);
    v.hits.clear();
    // Animations, like hits and draw calls, are cleared for each case. The hover set next is what
    // would brighten an enabled field, so the greyed cases prove that it is ignored.
    v.anims.clear();
    Hover(wid::kResField);
    p.Clear();
    PaintControls();
    EXPECT_EQ(v.resEnabled(), c.enabled);
    const auto* border = FieldBorder();
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->color(), c.enabled ? colGoldBright : colEdge) << "greyed ignores hover";
    const auto* label = p.TextCall(ctl->ResLabel(ctl->CurrentRes()));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->color(), c.enabled ? colText : colMuted.A(0.8));
    const auto chevron = p.Of(Op::Polyline);
    // The list is not painted here, so the chevron is the single polyline.
    ASSERT_EQ(chevron.size(), 1u);
    EXPECT_EQ(chevron[0]->color(), c.enabled ? colGoldBright : colMuted.A(0.6));
    // The field takes its click even greyed, so nothing behind it does.
    EXPECT_EQ(v.hitIn(grp::kPage, v.lay.Settings.Res.CX(), v.lay.Settings.Res.CY()), wid::kResField);

    // A greyed field refuses to open, leaving dropOpen at 0; closing afterwards gives the next
    // case a closed list.
    v.openDrop(kResDrop);
    EXPECT_EQ(v.dropOpen, c.enabled ? kResDrop : 0);
    v.closeDrop();
  }
}

TEST_F(DisplayControlsTest, ControlsShowTheSavedModeAndResolution) {
  SetDisplay(Monitor1080(), "window");
  ctl->SetResolution({1600, 900});
  PaintControls();
  // Texts come in painting order: the mode label, the four segments, the resolution label and last
  // the field's own text.
  EXPECT_THAT(p.Texts(), testing::ElementsAre("Display mode", "As in game", "Window", "Borderless", "Fullscreen",
                                              "Resolution", "1600 × 900"));
  EXPECT_EQ(p.TextCall("Window")->color(), colOnGold);
  // The field's chevron points up while its list is open.
  p.Clear();
  // Set directly, as only the field's look while open matters here. No hover is set, so the bright
  // border comes from the open state alone.
  v.dropOpen = kResDrop;
  PaintControls();
  EXPECT_EQ(FieldBorder()->color(), colGoldBright);
  const auto chevron = p.Of(Op::Polyline)[0];
  // The points are x, y pairs: index 1 is the left end's y and index 3 the tip's. A smaller y is
  // higher on screen, so the tip is above.
  EXPECT_LT(chevron->points[3], chevron->points[1]);
}

// The heights are 8 of padding plus 28 a row: 92 for three rows, 232 for eight. Twelve choices
// stay at eight rows but lose 8 more of row width to the bar, 16 in all.
TEST_F(DisplayControlsTest, ListGeometry) {
  struct Case {
    int modes;
    double height;
    int rows;
    double rowW;  // less than the list by
    bool bar;
  } cases[] = {
      {3, 92, 3, 8, false},
      {8, 232, 8, 8, false},
      {12, 232, 8, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modes);
    SetDisplay(MonitorWithModes(c.modes), "fullscreen");
    ASSERT_EQ(Choices(), c.modes);
    v.openDrop(kResDrop);
    ASSERT_EQ(v.dropOpen, kResDrop);
    const auto [list, visible] = v.dropList();
    const ui::Rect& field = v.lay.Settings.Res;
    EXPECT_EQ(list, (ui::Rect{field.X, field.Bottom() + 4, field.W, c.height}));
    EXPECT_EQ(visible, c.rows);
    p.Clear();
    v.paintDrop(p);
    ASSERT_EQ(v.hits.size(), size_t(c.rows));
    for (int i = 0; i < c.rows; ++i) {
      EXPECT_EQ(v.hits[i].group, grp::kDrop);
      EXPECT_EQ(v.hits[i].r, (ui::Rect{list.X + 4, list.Y + 4 + 28 * i, list.W - c.rowW, 28}));
    }
    // Shadow, body, rows and the bar's track and thumb.
    const auto rounds = p.Of(Op::FillRound);
    // The thumb is painted last, so it is the final rounded fill. Its height is 8 rows out of 12
    // of the track, which is 232 - 12 = 220.
    if (c.bar) {
      const auto* thumb = rounds.back();
      EXPECT_DOUBLE_EQ(thumb->r.H, 8.0 * 220 / 12);
      EXPECT_EQ(thumb->r.Y, list.Y + 6) << "scrolled to the top";
      EXPECT_EQ(thumb->color(), colGoldDim.A(0.8));
    } else {
      // A width of 4 marks the bar's track and thumb; the shadow, body and rows are as wide as the
      // list or nearly so.
      for (const auto* r : rounds) EXPECT_NE(r->r.W, 4) << "no scroll bar";
    }
    v.closeDrop();
    // Closing alone does not touch the hits; they go with the next paintDrop, which starts its
    // group afresh before it returns.
    v.paintDrop(p);
    EXPECT_TRUE(v.hits.empty()) << "closing drops the rows";
  }
}

TEST_F(DisplayControlsTest, OpenShowsTheCurrentRowTicked) {
  SetDisplay(MonitorWithModes(12), "fullscreen");
  const std::vector<Res> choices = ctl->ResolutionChoices();
  ctl->SetResolution(choices[10]);
  v.openDrop(kResDrop);
  EXPECT_EQ(v.dropKey, 10);
  // Opening scrolls no further than needed: 10 - 8 + 1 = 3, so rows 3 to 10 are in view.
  EXPECT_EQ(v.dropScroll, 3) << "row 10 is the last of eight visible";
  v.paintDrop(p);
  EXPECT_EQ(v.hits.front().id, wid::kResRowFirst + 3);
  const auto* current = p.TextCall(ctl->ResLabel(choices[10]));
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->color(), colGoldBright);
  ASSERT_EQ(p.Of(Op::Polyline).size(), 1u) << "one tick";
  // The keyboard row is lit like a hovered one, and only it.
  int lit = 0;
  for (const auto* r : p.Of(Op::FillRound)) {
    if (r->color() == colHover.A(0.8)) {
      ++lit;
      // Hits are stored by visible position, so row 10 at scroll 3 is hit 7.
      EXPECT_EQ(r->r, v.hits[10 - 3].r);
    }
  }
  EXPECT_EQ(lit, 1);
  // Row 4 is in view but neither current, hovered nor the keyboard row, so it keeps the plain
  // colour.
  const auto* other = p.TextCall(ctl->ResLabel(choices[4]));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->color(), colText);
}

TEST_F(DisplayControlsTest, KeyboardRowAndWheelLimits) {
  SetDisplay(MonitorWithModes(12), "fullscreen");
  const std::vector<Res> choices = ctl->ResolutionChoices();
  v.dropOpen = kResDrop;
  v.dropKey = -1;
  v.dropMove(+1);
  EXPECT_EQ(v.dropKey, 0) << "no row yet: the first";
  v.dropMove(-1);
  EXPECT_EQ(v.dropKey, 0);
  v.dropKey = 11;
  v.dropMove(+1);
  EXPECT_EQ(v.dropKey, 11);
  // Row 11 needs 11 - 8 + 1 = 4, which is also the furthest scroll for 12 choices.
  EXPECT_EQ(v.dropScroll, 4) << "kept visible";
  v.dropMove(-5);
  EXPECT_EQ(v.dropKey, 6);
  // Row 6 already lies within the visible rows 4 to 11, so the list does not move.
  EXPECT_EQ(v.dropScroll, 4);

  // The controller keeps the current size among the choices, so a step always starts
  // from a row.
  struct Case {
    const char* name;
    int current, step, want;
  } cases[] = {
      {"down one", 3, +1, 4},
      {"up one", 3, -1, 2},
      {"at the last", 11, +1, 11},
      {"at the first", 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctl->SetResolution(choices[c.current]);
    // Steps straight from the current size with no use of dropKey; at either end the clamp sets
    // the same size again.
    v.stepRes(c.step);
    EXPECT_EQ(ctl->CurrentRes(), choices[c.want]);
  }
}

TEST_F(DisplayControlsTest, GreyedFieldIgnoresSteps) {
  SetDisplay(Monitor1080(), "borderless");
  const Res before = ctl->CurrentRes();
  // Both directions are tried because at one end of the choices a step that way would change
  // nothing even in an enabled field.
  v.stepRes(+1);
  v.stepRes(-1);
  EXPECT_EQ(ctl->CurrentRes(), before);
}

TEST_F(DisplayControlsTest, PickAndClose) {
  SetDisplay(Monitor1080(), "window");
  const std::vector<Res> choices = ctl->ResolutionChoices();
  ctl->SetResolution(choices[0]);
  // The two indexes just beyond the ends: each must close the list and leave the resolution alone.
  for (int outside : {-1, static_cast<int>(choices.size())}) {
    SCOPED_TRACE(outside);
    v.openDrop(kResDrop);
    v.dropPick(outside);
    EXPECT_EQ(v.dropOpen, 0);
    EXPECT_EQ(v.dropKey, -1);
    EXPECT_EQ(ctl->CurrentRes(), choices[0]);
  }
  v.openDrop(kResDrop);
  v.dropPick(2);
  EXPECT_EQ(v.dropOpen, 0);
  EXPECT_EQ(ctl->CurrentRes(), choices[2]);
}

TEST_F(DisplayControlsTest, ScrollComesBackWhenChoicesShrink) {
  SetDisplay(MonitorWithModes(12), "fullscreen");
  v.dropOpen = kResDrop;
  v.dropScroll = 4;
  SetDisplay(MonitorWithModes(10), "fullscreen");
  // With -1 there is no row to show, so only the limit applies: 10 choices with 8 in view allow a
  // scroll of 2, and 3 choices allow none.
  v.clampDropScroll(-1);
  EXPECT_EQ(v.dropScroll, 2);
  SetDisplay(MonitorWithModes(3), "fullscreen");
  v.clampDropScroll(-1);
  EXPECT_EQ(v.dropScroll, 0);
}

TEST_F(DisplayControlsTest, OpenListCapturesEveryPoint) {
  SetDisplay(MonitorWithModes(3), "window");
  v.openDrop(kResDrop);
  // Needed before the hit tests: without painted rows a point on a row would count as merely
  // inside the list.
  v.paintDrop(p);
  const auto [list, visible] = v.dropList();
  // The row's point is 10 below the top of the second row, hence index 1. The margin points fall
  // in the 4 of padding at the left and the bottom.
  struct Case {
    const char* name;
    double x, y;
    int want;
  } cases[] = {
      {"a row", list.X + 20, list.Y + 4 + 28 + 10, wid::kResRowFirst + 1},
      {"its inner margin", list.X + 2, list.Y + 10, wid::kDropInside},
      {"below the last row", list.X + 20, list.Bottom() - 2, wid::kDropInside},
      {"the field itself", v.lay.Settings.Res.CX(), v.lay.Settings.Res.CY(), wid::kDropOutside},
      {"the close box", v.lay.Close.CX(), v.lay.Close.CY(), wid::kDropOutside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Asks the view's general hitTest rather than dropHit, so the open list must also win over the
    // field and the close box.
    EXPECT_EQ(v.hitTest(c.x, c.y), c.want);
  }
}

}  // namespace
}  // namespace app
