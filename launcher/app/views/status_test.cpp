/*
 * Checks the wording of the status line, how it shrinks to a given room, and the exact drawing of
 * the progress bar on the home page and an inner page. The tests put the controller into a state
 * through ControllerTestAccess, then either read the text back from the view or paint into a
 * recording painter and compare the recorded calls. Bar tests also set barShown and shine on the
 * view by hand, so that no time has to pass. The painter keeps collecting calls, so Clear() comes
 * before a further paint whose calls are counted.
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

class StatusTest : public ViewTest {
 protected:
  // A total of 0 stands for a size that is not known yet: the text then has no percentage, and the
  // bar sweeps instead of filling.
  void Updating(int64_t done, int64_t total) {
    SetPhase(PhaseUpdating);
    ControllerTestAccess::SetProgress(*ctl, {.Phase = ProgressPhase::kDownload, .Done = done, .Total = total});
  }
  // Stores a pending play and leaves the phase alone, so a test can tell what the waiting press
  // changes by itself.
  void Waiting() { ControllerTestAccess::SetPrePlay(*ctl, pendingPlay{.login = "hero", .password = "secret"}); }
};

TEST_F(StatusTest, StatusTextJoinsStagePercentageAndDetail) {
  // 256 of 1024 MiB gives the 25% expected below. The detail is taken from the controller, so this
  // test checks only how the parts are joined, not how sizes are worded.
  Updating(256 << 20, 1024 << 20);
  const std::string detail = ctl->DetailText();
  ASSERT_FALSE(detail.empty());
  EXPECT_EQ(v.statusText(), "Downloading  \u00b7  25%  \u00b7  " + detail);

  Updating(0, 0);  // the total is not known yet: no percentage, no detail
  EXPECT_EQ(v.statusText(), "Downloading");

  SetPhase(PhaseChecking);
  ControllerTestAccess::SetStage(*ctl, "stage.check");
  EXPECT_EQ(v.statusText(), "Checking for updates\u2026");
  ControllerTestAccess::SetStage(*ctl, "");
  // An empty stage key gives an empty text and not a lone separator, since there is no progress in
  // this phase.
  EXPECT_EQ(v.statusText(), "");

  SetPhase(PhaseReady);
  ControllerTestAccess::SetStage(*ctl, "stage.ready");
  EXPECT_EQ(v.statusText(), "Client is up to date \u2014 ready to play") << "the server's version is not known";
  // Local and Remote differ on purpose: the text has to name 1.4.0, the server's version, and not
  // the installed 1.3.0.
  ControllerTestAccess::SetStatus(*ctl, {.Local = "1.3.0", .Remote = "1.4.0", .UpToDate = true});
  EXPECT_EQ(v.statusText(), "Client is up to date \u00b7 version 1.4.0");
  ControllerTestAccess::SetStage(*ctl, "stage.unchecked");
  EXPECT_EQ(v.statusText(), "Could not check for updates") << "only the ready text names the version";
}

// A status line too wide for its room leaves out the sizes first and the time left last.
TEST_F(StatusTest, StatusLineDropsTheDetailBeforeTheTimeLeft) {
  constexpr int64_t MiB = 1 << 20;
  // The numbers are chosen for a round time left: 10 of 40 MiB is 25%, and the two samples below
  // add 1 MiB in one second, so the remaining 30 MiB take 30 s.
  Updating(10 * MiB, 40 * MiB);
  const base::SteadyTime t0{};
  ControllerTestAccess::Speed(*ctl).Add(t0, 0);
  ControllerTestAccess::Speed(*ctl).Add(t0 + std::chrono::seconds(1), MiB);
  const std::string sep = "  \u00b7  ", head = "Downloading" + sep + "25%";
  ASSERT_EQ(ctl->DetailText(), "10.0 MB of 40.0 MB" + sep + "1.0 MB/s" + sep + "30 s left");
  const std::string all = v.statusText();
  // Measures in 12.5 regular, the size the status line is drawn in. With another font here the
  // rooms below would no longer lie right at the points where a part is dropped.
  auto width = [&](const std::string& s) { return p.Measure(s, {12.5, ui::Weight::Regular}).W; };
  // Each room but the first and last is one unit less than the width of the row before it, so that
  // text just fails to fit and the next shorter one must be chosen. The sizes go first, then the
  // speed, then the time left; stage and percentage stay even when 10 units cannot hold them.
  struct Row {
    std::string shown;
    double room;
  } rows[] = {
      {all, width(all)},
      {head + sep + "1.0 MB/s" + sep + "30 s left", width(all) - 1},
      {head + sep + "30 s left", width(head + sep + "1.0 MB/s" + sep + "30 s left") - 1},
      {head, width(head + sep + "30 s left") - 1},
      {head, 10},  // the layout trims what is left
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.room);
    EXPECT_EQ(v.statusLine(p, r.room), r.shown);
  }
  SetPhase(PhaseReady);
  ControllerTestAccess::SetStage(*ctl, "stage.local");
  EXPECT_EQ(v.statusLine(p, 10), "Ready to play") << "without progress there is nothing to leave out";
}

// Each part that is there stands after its separator, whether or not a stage text leads.
TEST(StatusJoinTest, EachPartComesAfterTheSeparator) {
  // The function is called on the class with plain strings, so these cases need no controller or
  // fixture. An empty part takes its separator with it, while an empty stage does not: "" with
  // "25%" still starts with the separator.
  const std::string sep = "  \u00b7  ";
  struct Row {
    std::string stage, percent, detail, want;
  } rows[] = {
      {"Downloading", "25%", "256 MB of 1 GB", "Downloading" + sep + "25%" + sep + "256 MB of 1 GB"},
      {"Downloading", "", "3 of 8 files", "Downloading" + sep + "3 of 8 files"},
      {"Downloading", "", "", "Downloading"},
      {"", "25%", "256 MB of 1 GB", sep + "25%" + sep + "256 MB of 1 GB"},  // no stage text
      {"", "", "3 of 8 files", sep + "3 of 8 files"},
      {"", "", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(view::joinStatus(r.stage, {r.percent, r.detail}), r.want);
  }
}

TEST_F(StatusTest, BarVisibleByPhaseAndWhileAPlayPressWaits) {
  // Indexed by the numeric value of Phase. A phase that is added or moved in the enum shifts the
  // meaning of the entries, and the loop's upper bound has to follow.
  const bool want[] = {false, false, true, true, true, true, false, true};  // by phase 0 to 7
  for (int phase = 0; phase <= 7; ++phase) {
    SCOPED_TRACE(phase);
    SetPhase(Phase(phase));
    EXPECT_EQ(v.barVisible(), want[phase]);
  }
  // The ready phase shows no bar of its own, so the waiting press alone must be what makes it
  // visible.
  SetPhase(PhaseReady);
  Waiting();
  EXPECT_TRUE(v.barVisible());
  // ... and then it sweeps.
  v.progressBar(p, v.lay.PageBar, 0);
  // The sweep is clipped to the bar's rounded shape, so a single ClipRound call serves as its
  // mark.
  EXPECT_EQ(p.Of(Op::ClipRound).size(), 1u);
}

TEST_F(StatusTest, DeterminateFill) {
  // At 400 wide the fill is shown * 400: 0.00125 gives 0.5, which is still not drawn, while 0.002
  // gives 0.8, which is drawn but widened to the bar's height of 6 so that its round ends fit.
  const ui::Rect r{100, 100, 400, 6};
  struct Case {
    const char* name;
    bool running;  // updating, else ready
    double shown;
    double fillW;  // 0: none
  } cases[] = {
      {"0.4 units: none", true, 0.001, 0},
      {"0.5 units: none", true, 0.00125, 0},
      {"0.8 units: as wide as high", true, 0.002, 6},
      {"half", true, 0.5, 200},
      {"ready: full, no shine", false, 1, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.running) {
      Updating(1, 2);
    } else {
      SetPhase(PhaseReady);
      ControllerTestAccess::SetStage(*ctl, "stage.ready");
    }
    // The fill follows barShown, not the controller's progress: Updating(1, 2) stands at one half
    // in every running case, whatever width is expected.
    v.barShown = c.shown;
    v.shine = 0.4;
    p.Clear();
    v.progressBar(p, r, 0);
    const auto fills = p.Of(Op::FillRoundGradient);
    ASSERT_EQ(fills.size(), c.fillW > 0 ? 1u : 0u);
    const auto track = p.Of(Op::FillRound);
    ASSERT_GE(track.size(), 1u);
    // The track reaches 1 beyond the bar on each side, {99, 99, 402, 8}, and its radius of 4 is
    // half that height. It has to be the first FillRound call, because the fill's glow records one
    // too.
    EXPECT_EQ(track[0]->r, r.Inset(-1));
    EXPECT_EQ(track[0]->color(), colBarTrack);
    EXPECT_EQ(track[0]->radius, 4);
    if (c.fillW == 0) {
      EXPECT_EQ(p.Calls().size(), 2u) << "the track alone";
      continue;
    }
    const ui::Rect f{100, 100, c.fillW, 6};
    EXPECT_EQ(fills[0]->r, f);
    EXPECT_THAT(fills[0]->colors, testing::ElementsAre(colBarStart, colBarEnd));
    EXPECT_FALSE(fills[0]->vertical);
    EXPECT_EQ(track.size(), 2u) << "track and the fill's glow";
    EXPECT_EQ(p.Of(Op::FillRoundRing).size(), 3u) << "the fill's glow";
    const auto shine = p.Of(Op::Shine);
    // The shine runs over the fill only while work is going on; a full bar in the ready phase
    // stays still.
    ASSERT_EQ(shine.size(), c.running ? 1u : 0u);
    if (c.running) {
      EXPECT_EQ(shine[0]->r, f);
      EXPECT_EQ(shine[0]->inner, 0.4);
      EXPECT_EQ(shine[0]->width, 120);
    }
  }
}

TEST_F(StatusTest, SweepCrossesTheBarInOnePeriod) {
  // The segment is a quarter of the bar. It starts one segment left of the bar and travels 400 +
  // 100 units, so its left edge is at 100 - 100 + shine * 500: 0, then 250, then 500, where it has
  // just left on the right. At both ends nothing of it shows, which lets the sweep start over
  // without a jump.
  const ui::Rect r{100, 100, 400, 8};  // the segment is 100 wide
  struct Case {
    const char* name;
    Phase phase;
    double shine;
    double x;
  } cases[] = {
      {"checking, entering", PhaseChecking, 0, 0},
      {"launching, middle", PhaseLaunching, 0.5, 250},
      {"checking, leaving", PhaseChecking, 1, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPhase(c.phase);
    v.shine = c.shine;
    v.barShown = 0.7;  // not looked at without a determinate bar
    p.Clear();
    v.progressBar(p, r, 0);
    const auto halves = p.Of(Op::FillRoundGradient);
    ASSERT_EQ(halves.size(), 2u);
    // The segment is drawn as two halves of 50 that fade from clear to light and back, so they
    // must meet exactly at c.x + 50.
    EXPECT_EQ(halves[0]->r, (ui::Rect{c.x, 100, 50, 8}));
    EXPECT_EQ(halves[1]->r, (ui::Rect{c.x + 50, 100, 50, 8}));
    EXPECT_THAT(halves[0]->colors, testing::ElementsAre(colTeal.A(0), colTealLight));
    EXPECT_THAT(halves[1]->colors, testing::ElementsAre(colTealLight, colTeal.A(0)));
    EXPECT_EQ(halves[0]->clip, r) << "clipped to the rounded bar";
    // The clip must be lifted last, or it would cut whatever is painted after the bar.
    EXPECT_EQ(p.Calls().back().op, Op::ResetClip);
  }
  Updating(5, 0);  // an update whose total is not known yet sweeps too
  p.Clear();
  v.progressBar(p, r, 0);
  EXPECT_EQ(p.Of(Op::FillRoundGradient).size(), 2u);
  EXPECT_TRUE(p.Of(Op::Shine).empty());
}

TEST_F(StatusTest, HomeBarShowsThroughTwoWindowsAndNothingInTheGap) {
  const ui::Rect bar = v.lay.ProgressBar;  // {478, 603, 332, 4}
  // The windows cover 478 to 630 and 658 to 810, which leaves 28 units between them.
  const ui::Rect left{bar.X, bar.Y, 152, 4}, right{bar.X + 180, bar.Y, 152, 4};
  for (bool sweep : {true, false}) {
    SCOPED_TRACE(sweep ? "sweep" : "fill");
    if (sweep) {
      SetPhase(PhaseChecking);
    } else {
      Updating(3, 4);
    }
    v.barShown = 0.75;
    v.shine = 0.5;
    p.Clear();
    v.paintHomeStatus(p);
    const auto clips = p.Of(Op::ClipRect);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0]->r, left.Inset(-2));
    EXPECT_EQ(clips[1]->r, right.Inset(-2));
    // Every drawing of the bar is clipped to one window; the windows leave the gap out.
    const ui::Rect gap{left.Right() + 2, bar.Y - 4, 24, 12};
    int clippedDrawings = 0;
    for (const auto& c : p.Calls()) {
      const bool drawing = c.op != Op::Measure && c.op != Op::ClipRect && c.op != Op::ClipRound && c.op != Op::ResetClip;
      if (!drawing || c.r.Bottom() < bar.Y - 10) continue;  // the status line's plate and texts
      if (!c.clip) {
        // Only the two windows' borders are drawn unclipped.
        EXPECT_EQ(c.op, Op::StrokeRound);
        EXPECT_TRUE(c.r == left.Inset(-1) || c.r == right.Inset(-1)) << c.r.X;
        EXPECT_EQ(c.radius, 3);
        EXPECT_EQ(c.color(), colLine.A(0.9));
        continue;
      }
      ++clippedDrawings;
      EXPECT_FALSE(c.clip->Intersects(gap));
    }
    // At least three clipped drawings for each window; without this count the gap check would also
    // pass if nothing were drawn.
    EXPECT_GE(clippedDrawings, 2 * 3);
    // The same whole bar is drawn behind each window.
    const auto track = p.Of(Op::FillRound);
    ASSERT_GE(track.size(), 2u);
    EXPECT_EQ(track[0]->r, bar.Inset(-1));
  }
}

TEST_F(StatusTest, HomePlateFitsTheTextAndGoesWithIt) {
  SetPhase(PhaseChecking);
  ControllerTestAccess::SetStage(*ctl, "stage.check");  // 21 letters at 12.5: 131.25
  v.paintHomeStatus(p);
  const ui::Rect line = v.lay.StatusLine;
  // The plate is the text's width plus 16 at either end, 131.25 + 32 = 163.25, centred on the line
  // and 4 higher and lower than it.
  const ui::Rect plate{line.CX() - 163.25 / 2, line.Y - 4, 163.25, line.H + 8};
  const auto plates = p.Inside(plate);
  ASSERT_EQ(plates.size(), 2u);
  EXPECT_EQ(plates[0]->op, Op::FillRound);
  EXPECT_EQ(plates[0]->r, plate);
  EXPECT_EQ(plates[0]->radius, 13);
  EXPECT_EQ(plates[1]->color(), colTeal.A(0.25));
  const auto texts = p.Of(Op::Text);
  ASSERT_EQ(texts.size(), 2u);
  // Centred on the line, and trimmed (should it still be too wide) inside the plate's ends.
  const ui::Rect inPlate{line.X + 16, line.Y, line.W - 32, line.H};
  // The text is drawn twice: first a dark shadow 1.2 lower, then the text itself on top.
  EXPECT_EQ(texts[0]->r, inPlate.Offset(0, 1.2));
  EXPECT_EQ(texts[0]->color(), ui::Color{0xA0000000});
  EXPECT_EQ(texts[1]->r, inPlate);
  EXPECT_EQ(texts[1]->color(), colTextSub);
  EXPECT_EQ(texts[1]->opts, text::kCentred);

  // Without a text: no plate, the bar stays.
  ControllerTestAccess::SetStage(*ctl, "");
  p.Clear();
  v.paintHomeStatus(p);
  EXPECT_TRUE(p.Texts().empty());
  EXPECT_TRUE(p.Inside({line.X, line.Y - 4, line.W, line.H + 8}).empty());
  EXPECT_EQ(p.Of(Op::ClipRect).size(), 2u);

  // Plain text on an inner page, no bar when it is not shown.
  SetPhase(PhaseReady);
  ControllerTestAccess::SetStage(*ctl, "stage.ready");
  p.Clear();
  v.paintPageStatus(p);
  // A single call means the text alone: no plate, no shadow and no bar.
  ASSERT_EQ(p.Calls().size(), 1u);
  EXPECT_EQ(p.Calls()[0].r, v.lay.PageStatus);
  EXPECT_EQ(p.Calls()[0].opts, text::kLeftMiddle);
}

TEST_F(StatusTest, EachPaintDependsOnTheStateAlone) {
  Updating(1, 3);
  ControllerTestAccess::SetStage(*ctl, "stage.updating");
  auto frame = [&](double shine, double shown) {
    v.shine = shine;
    v.barShown = shown;
    // A fresh painter for each frame, so the lists compared hold that frame's calls and nothing
    // from an earlier one.
    RecordingPainter q;
    v.paintHomeStatus(q);
    v.paintPageStatus(q);
    std::vector<std::tuple<Op, double, double, double, uint32_t>> out;
    for (const auto& c : q.Calls()) out.emplace_back(c.op, c.r.X, c.r.W, c.inner, c.color().ARGB);
    return out;
  };
  const auto first = frame(0.25, 0.3);
  // Shows that shine and barShown do reach the recorded calls; otherwise the equality below would
  // prove nothing. The different frame painted in between would also reveal state that painting
  // leaves behind in the view.
  EXPECT_NE(frame(0.75, 0.6), first);
  EXPECT_EQ(frame(0.25, 0.3), first) << "the same state paints the same frame";
}

}  // namespace
}  // namespace app
