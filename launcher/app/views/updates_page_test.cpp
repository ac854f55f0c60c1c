/*
 * Paints the updates page in chosen controller states and checks the six rows, the buttons and the
 * launcher's own box. Texts are looked up by the rectangle they are drawn in, so the offsets here
 * have to match those in paintUpdatesPage. A button counts as enabled when its id has a hit area
 * after painting. WithUpdaters() sets the tests with an update channel apart from the one that
 * runs without it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/app/views/palette.h"
#include "launcher/app/views/pages_test_fixture.h"

namespace app {
namespace {

class UpdatesPageTest : public PagesTest {
 protected:
  // The value drawn in row i.
  const Call* Value(int i) const {
    // Values start 210 from the row's left edge: the label column of 200 and a space of 10.
    const ui::Rect& w = v.lay.Updates.Rows[i];
    return TextIn({w.X + 210, w.Y, w.W - 210, w.H});
  }
  // The launcher box's message, or null.
  const Call* SelfMessage() const {
    // The same box that paintUpdatesPage passes for the message. Nothing is drawn there when the
    // message is empty, which is where the null comes from.
    const ui::Rect& s = v.lay.Updates.Self;
    return TextIn({s.X + 20, s.Y + 78, s.W - 40, 40});
  }
};

TEST_F(UpdatesPageTest, RowsBeforeTheFirstCheckAndWhileUpdating) {
  WithUpdaters();
  PaintPage(ui::Page::Updates);
  EXPECT_EQ(Value(0)->text, "—");
  EXPECT_EQ(Value(1)->text, "—");
  EXPECT_EQ(Value(2)->text, "—");
  EXPECT_EQ(Value(3)->text, ctl->UpdateBase());
  EXPECT_EQ(Value(3)->opts, text::kLeftMiddlePath) << "only the server row gives way in the middle";
  EXPECT_EQ(Value(4)->text, "never");
  EXPECT_EQ(Value(0)->opts, text::kLeftMiddle);
  EXPECT_EQ(Value(0)->font, (ui::Font{14, ui::Weight::Semibold}));
  EXPECT_EQ(TextIn({v.lay.Updates.Rows[0].X, v.lay.Updates.Rows[0].Y, 200, v.lay.Updates.Rows[0].H})->text,
            "Installed version");
  // Lines under rows 0 to 4, none under the state row.
  int lines = 0;
  // The lines are told from other gradients by their height of 1 and their starting colour.
  for (const Call* c : p.Of(Op::FillRoundGradient))
    if (c->r.H == 1 && c->colors[0] == colGoldDim.A(0.25)) ++lines;
  EXPECT_EQ(lines, 5);

  // Updating at 40 %: what is left to download, and the state with its percentage.
  TA::SetStatus(*ctl, {.Local = "1.0.0", .Remote = " \t", .UpToDate = false, .Pending = 3 * 1048576 / 2});
  SetPhase(PhaseUpdating);
  TA::SetStage(*ctl, "stage.downloading");
  TA::SetProgress(*ctl, {.Phase = ProgressPhase::kDownload, .Done = 40, .Total = 100});
  PaintPage(ui::Page::Updates);
  EXPECT_EQ(Value(0)->text, "1.0.0");
  EXPECT_EQ(Value(1)->text, "—") << "a blank version";
  // 3 * 1048576 / 2 is 1572864 bytes, one and a half times 1048576.
  EXPECT_EQ(Value(2)->text, "1.5 MB");
  EXPECT_EQ(Value(5)->text, ctl->StageText() + "  ·  40%");

  // Nothing to download, or no release at all; a repair does not show the last check's
  // answer, as it finds its own download.
  struct Case {
    UpdateStatus status;
    bool noRelease;
    Phase phase;
    std::string want;
  } cases[] = {
      {{.UpToDate = true}, false, PhaseReady, "Nothing to download"},
      {{.UpToDate = true, .Pending = 10}, false, PhaseReady, "Nothing to download"},
      {{}, true, PhaseReady, "No releases published yet"},
      {{}, false, PhaseReady, "—"},
      {{.UpToDate = true}, false, PhaseRepairing, "—"},
      {{}, true, PhaseRepairing, "—"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.want << " in phase " << c.phase);
    SetPhase(c.phase);
    TA::SetStatus(*ctl, c.status);
    TA::SetNoRelease(*ctl, c.noRelease);
    PaintPage(ui::Page::Updates);
    EXPECT_EQ(Value(2)->text, c.want);
  }
}

// The folder stays set through the whole table, so PhaseNoClient still allows a check:
// checkEnabled looks at the folder itself and refuses only the four busy phases.
TEST_F(UpdatesPageTest, ClientButtonsByPhase) {
  WithUpdaters();
  TA::SetClientRoot(*ctl, "C:\\Games\\Quelmark");
  struct Case {
    Phase phase;
    bool check, repair;
  } cases[] = {
      {PhaseIdle, true, false},      {PhaseNoClient, true, false}, {PhaseChecking, false, false},
      {PhaseUpdating, false, false}, {PhaseRepairing, false, false}, {PhaseNeedUpdate, true, true},
      {PhaseReady, true, true},      {PhaseLaunching, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    SetPhase(c.phase);
    PaintPage(ui::Page::Updates);
    EXPECT_EQ(HasHit(wid::kCheckNow), c.check);
    EXPECT_EQ(HasHit(wid::kRepair), c.repair);
    EXPECT_EQ(TextIn(v.lay.Updates.Hint)->text, ctl->T("updates.hint"));
  }

  // No client folder: nothing to check or repair.
  TA::SetClientRoot(*ctl, "");
  SetPhase(PhaseReady);
  PaintPage(ui::Page::Updates);
  EXPECT_FALSE(HasHit(wid::kCheckNow));
  EXPECT_FALSE(HasHit(wid::kRepair));
}

TEST_F(UpdatesPageTest, NoUpdateChannel) {
  // With a folder and the ready phase both client buttons would be on, as ClientButtonsByPhase
  // shows, so only the missing channel can turn them off here.
  TA::SetClientRoot(*ctl, "C:\\Games\\Quelmark");
  SetPhase(PhaseReady);
  PaintPage(ui::Page::Updates);
  EXPECT_FALSE(HasHit(wid::kCheckNow));
  EXPECT_FALSE(HasHit(wid::kRepair));
  const Call* hint = TextIn(v.lay.Updates.Hint);
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text, ctl->T("err.no_channel"));
  EXPECT_EQ(hint->color(), colTextSoft);
  EXPECT_EQ(hint->opts, text::kLeftTopWrap);
  // No self-update either: its box says so and its button is off.
  EXPECT_EQ(SelfMessage()->text, ctl->T("self.disabled"));
  EXPECT_FALSE(HasHit(wid::kCheckLauncher));
}

// The box picks its message in steps: the last run's text first, red for any key that starts with
// "self.failed", then the outdated notice over whatever was chosen. The button goes its own way:
// Running or Ready turns it off, while being outdated does not.
TEST_F(UpdatesPageTest, LauncherBox) {
  WithUpdaters();
  const ui::Rect& s = v.lay.Updates.Self;
  struct Case {
    const char* name;
    selfUpdate self;
    bool outdated;
    std::string text;  // empty: no message
    ui::Color color;
    bool button;
  } cases[] = {
      {"before the first run", {}, false, "", colTextSoft, true},
      {"checking", {.Running = true, .Msg = "self.checking"}, false, "Checking for a launcher update…", colTextSoft,
       false},
      {"latest", {.Msg = "self.latest"}, false, "You have the latest launcher.", colTextSoft, true},
      {"no release", {.Msg = "self.no_release"}, false, "No launcher updates on the server yet.", colTextSoft, true},
      {"failed", {.Msg = "self.failed"}, false, ctl->T("self.failed"), colDanger, true},
      {"failed notice", {.Msg = "self.failed_notice"}, false, ctl->T("self.failed_notice"), colDanger, true},
      {"failed arch", {.Msg = "self.failed_arch"}, false, ctl->T("self.failed_arch"), colDanger, true},
      {"ready for the restart", {.Msg = "self.ready", .Ready = true}, false, ctl->T("self.ready"), colTextSoft,
       false},
      {"outdated over a message", {.Msg = "self.latest"}, true, ctl->T("self.outdated"), colDanger, true},
      {"outdated before any run", {}, true, ctl->T("self.outdated"), colDanger, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TA::SetSelf(*ctl, c.self);
    auto feed = Feed(0);
    // The launcher under test is 1.1.2, so a minimum of 9.0.0 makes it outdated and 1.0.0 does
    // not.
    feed->Launcher.Min = c.outdated ? "9.0.0" : "1.0.0";
    ShowFeed(feed);
    PaintPage(ui::Page::Updates);
    EXPECT_EQ(TextIn({s.X + 20, s.Y + 54, s.W - 40, 20})->text, "Launcher version: 1.1.2");
    EXPECT_EQ(TextIn({s.X + 20, s.Y + 12, s.W - 40, 26})->text, "Launcher");  // the box title
    const Call* message = SelfMessage();
    if (c.text.empty()) {
      // No text at all may be drawn, not even an empty one.
      EXPECT_EQ(message, nullptr);
    } else {
      ASSERT_NE(message, nullptr);
      EXPECT_EQ(message->text, c.text);
      EXPECT_EQ(message->color(), c.color);
    }
    EXPECT_EQ(HasHit(wid::kCheckLauncher), c.button);
  }
}

}  // namespace
}  // namespace app
