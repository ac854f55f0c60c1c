/*
 * Paints the sign-in dialog into a recording painter and checks the draw calls and click areas
 * that result. Each test sets state on the view (focus, hover, password visibility, error) or on
 * the controller (remember flag, phase, failed submit), calls Paint, then finds calls by operation
 * and rectangle or reads the list of hits. Paint clears the recording first, so results describe
 * the last paint, while view and controller state carries over between the cases of a loop. An
 * error takes two steps: the controller refuses the submit, then its banner is handed to the view.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"
#include "testing/views/view_fixture.h"

namespace app {
namespace {

using testing_support::RecordingPainter;
using testing_support::ViewTest;
using Op = RecordingPainter::Op;
using ::testing::ElementsAre;

class ModalTest : public ViewTest {
 protected:
  // A reference, not a copy, so the rectangles compared are the very ones paintModal reads.
  const ui::ModalLayout& m = v.lay.Modal;

  // paintModal adds its hits without beginning the group itself, so that has to happen here;
  // otherwise a repaint would pile new click areas on the old ones.
  void Paint(double e = 1) {
    p.Clear();
    v.beginHits(grp::kModal);
    v.paintModal(p, e);
  }
  // The calls that draw (not measure).
  std::vector<const RecordingPainter::Call*> Drawn() const {
    // The pointers lead into the painter's own record, so use them before the next Paint clears
    // it.
    std::vector<const RecordingPainter::Call*> out;
    for (const auto& c : p.Calls()) {
      if (c.op != Op::Measure) out.push_back(&c);
    }
    return out;
  }
  // The border of a field: its last outline on exactly its rectangle.
  ui::Color Border(const ui::Rect& field) const {
    // Keeps the default colour when nothing outlines the rectangle, so a missing border shows up
    // as a failed comparison.
    ui::Color c;
    for (const auto* call : p.Of(Op::StrokeRound)) {
      if (call->r == field) c = call->color();
    }
    return c;
  }
  // Matches the exact rectangle and returns the first such call, or null. The title's shadow,
  // drawn 2 units lower, therefore does not count as text in the title's rectangle.
  const RecordingPainter::Call* TextIn(const ui::Rect& r) const {
    for (const auto& c : p.Calls()) {
      if ((c.op == Op::Text || c.op == Op::TextGradient) && c.r == r) return &c;
    }
    return nullptr;
  }
  // A failed submit: the field error the controller keeps, and its banner as the window
  // takes it over.
  void FailSubmit(std::string_view login, std::string_view password) {
    EXPECT_FALSE(ctl->Play(login, password));
    v.modalErr = ctl->Banner;
    // An ASSERT in a helper leaves only the helper: the calling test goes on after a failure here.
    ASSERT_NE(v.modalErr, nullptr);
  }
};

TEST_F(ModalTest, DimmingFirstThenTheWholeDialogFrom005) {
  struct Case {
    double e;
    uint8_t alpha;  // trunc(185 e)
    bool panel;
  } cases[] = {
      {0.001, 0, false},
      {0.0499, 9, false},
      {0.05, 9, true},
      {0.5, 92, true},
      {1, 185, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.e);
    Paint(c.e);
    const auto drawn = Drawn();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0]->op, Op::FillRect);
    EXPECT_EQ(drawn[0]->r, (ui::Rect{0, 0, 1280, 720}));
    EXPECT_EQ(drawn[0]->color(), ui::RGBA(0x01, 0x08, 0x0C, c.alpha));
    // Under the threshold paintModal returns right after the dimming, before it registers a single
    // hit.
    if (!c.panel) {
      EXPECT_EQ(drawn.size(), 1u);
      EXPECT_TRUE(v.hits.empty());
      continue;
    }
    std::vector<int> ids;
    for (const hit& h : v.hits) ids.push_back(h.id);
    // The order is that of painting, which matters because hits are tested newest first.
    EXPECT_THAT(ids, ElementsAre(wid::kEye, wid::kRemember, wid::kSubmit, wid::kCancel, wid::kRegister, wid::kForgot));
    for (const hit& h : v.hits) EXPECT_EQ(h.group, grp::kModal);
  }
}

TEST_F(ModalTest, FieldErrorReddensOnlyItsFieldAndShowsItsMessage) {
  // The border of a field with neither focus nor error; no focus flag is set in this test.
  const ui::Color normal = colGoldDim.A(0.5);
  struct Case {
    const char* name;
    std::string login, password;
    ui::Color loginBorder, passwordBorder;
    const char* message;
  } cases[] = {
      {"login", "", "secret", colDanger, normal, "Enter your login."},
      {"password", "player_one", "", normal, colDanger, "Enter your password."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case submits on the same controller, so it also shows that the login's error
    // gives way to the password's.
    FailSubmit(c.login, c.password);
    Paint();
    EXPECT_EQ(Border(m.LoginField), c.loginBorder);
    EXPECT_EQ(Border(m.PasswordField), c.passwordBorder);
    const auto* msg = TextIn(m.Error);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->text, c.message);
    EXPECT_EQ(msg->color(), colDanger);
    EXPECT_EQ(msg->font, (ui::Font{13, ui::Weight::Regular}));
    EXPECT_EQ(msg->opts, text::kLeftMiddleWrap);
  }
}

// One failed submit serves both halves: the empty login is in error, while the filled password is
// not and can show the focus colour.
TEST_F(ModalTest, FocusLightsItsFieldUnlessItIsInError) {
  FailSubmit("", "secret");
  v.focusLogin = true;
  Paint();
  EXPECT_EQ(Border(m.LoginField), colDanger) << "the error wins for the border";
  v.focusLogin = false;
  v.focusPass = true;
  Paint();
  EXPECT_EQ(Border(m.PasswordField), colGoldBright);
}

TEST_F(ModalTest, MessageLineErrorElseTheSealingNoteWhileRememberIsOff) {
  struct Case {
    const char* name;
    bool error, remember;
    const char* key;  // null: the line is empty
    ui::Color color;
    double size;
  } cases[] = {
      {"no error, remember on: empty", false, true, nullptr, {}, 0},
      {"no error, remember off: the note", false, false, "login.dpapi", colMuted, 12},
      {"an error wins over the note", true, false, "err.login_empty", colDanger, 13},
      {"an error with remember on", true, true, "err.login_empty", colDanger, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctl->SetRemember(c.remember);
    // The view outlives each case, and paintModal looks at modalErr before the remember flag, so a
    // leftover error would hide the note.
    v.modalErr = nullptr;
    if (c.error) FailSubmit("", "secret");
    Paint();
    const auto* msg = TextIn(m.Error);
    if (c.key == nullptr) {
      EXPECT_EQ(msg, nullptr);
      continue;
    }
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->text, ctl->T(c.key));
    EXPECT_EQ(msg->color(), c.color);
    EXPECT_EQ(msg->font.Size, c.size);
  }
}

TEST_F(ModalTest, SubmitSignsInAndPlaysOnlyWhenReady) {
  // Relies on the phases being consecutive values from PhaseIdle to PhaseLaunching; one placed
  // outside that range would not be tried.
  for (int phase = PhaseIdle; phase <= PhaseLaunching; ++phase) {
    SCOPED_TRACE(phase);
    SetPhase(static_cast<Phase>(phase));
    Paint();
    const std::string want = phase == PhaseReady ? "Sign in and play" : "Save";
    const auto texts = p.Texts();
    EXPECT_THAT(texts, ::testing::Contains(want));
    // Contains compares whole strings, so this rules out the other label being drawn as well, not
    // merely a text that includes it.
    EXPECT_THAT(texts, ::testing::Not(::testing::Contains(phase == PhaseReady ? "Save" : "Sign in and play")));
    // Always enabled: its hit is there in every phase.
    EXPECT_EQ(v.hitIn(grp::kModal, m.Submit.CX(), m.Submit.CY()), wid::kSubmit);
  }
}

// The glyph's colour follows the larger of the hover and the shown state, whereas the fill follows
// the hover alone at half strength: an eased 0.875 gives 0.5 · 0.875 = 0.4375.
TEST_F(ModalTest, EyeBrightWhileThePasswordShowsWhateverTheHover) {
  struct Case {
    const char* name;
    bool shown;
    double hover;  // anim value; 0: not hovered
    ui::Color color;
    ui::Color fill;  // 0: none
    bool struck;
  } cases[] = {
      {"hidden at rest", false, 0, colMuted, {}, true},
      {"hidden, hovered", false, 1, colGoldBright, colHover.A(0.5), true},
      {"shown at rest", true, 0, colGoldBright, {}, false},
      // eased 0.875: the fill follows the hover, the glyph stays fully bright.
      {"shown, half hovered", true, 0.5, colGoldBright, colHover.A(0.4375), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the hover progress of the previous case; without it "shown at rest" would still be lit
    // by the full hover before it.
    v.anims.clear();
    v.showPw = c.shown;
    if (c.hover > 0) Hover(wid::kEye, c.hover);
    Paint();
    const auto inEye = p.Inside(m.Eye);
    std::vector<const RecordingPainter::Call*> arcs, lines, fills;
    for (const auto* call : inEye) {
      // The eye's outline is recorded as polylines and the strike as separate lines, which lets
      // the two be checked apart.
      if (call->op == Op::Polyline) arcs.push_back(call);
      if (call->op == Op::Line) lines.push_back(call);
      if (call->op == Op::FillRound && call->r == m.Eye) fills.push_back(call);
    }
    ASSERT_EQ(arcs.size(), 2u);
    for (const auto* a : arcs) EXPECT_EQ(a->color(), c.color);
    EXPECT_EQ(lines.size(), c.struck ? 2u : 0u);
    // A default colour in the table stands for no fill: at zero hover paintModal skips the call
    // instead of painting a transparent one.
    ASSERT_EQ(fills.size(), c.fill == ui::Color{} ? 0u : 1u);
    if (!fills.empty()) {
      EXPECT_EQ(fills[0]->color(), c.fill);
    }
    EXPECT_EQ(v.hitIn(grp::kModal, m.Eye.CX(), m.Eye.CY()), wid::kEye);
  }
}

TEST_F(ModalTest, DrawsItsOwnTextsOnlyNeverTheFieldsContents) {
  // The edit boxes show the login and password; the dialog paints every other word.
  ctl->SetRemember(false);
  // Focus and a visible password are the state in which the field's contents would be likeliest to
  // turn up among the painted texts.
  v.focusPass = true;
  v.showPw = true;
  Paint();
  // The gold button's own look is its painter's; only its label is this dialog's.
  const ui::Rect submit = m.Submit.Inset(-3);
  // Collects every text not wholly inside the submit button's box, which is widened by 3 on each
  // side.
  std::vector<std::string> outside;
  for (const auto& c : p.Calls()) {
    const bool text = c.op == Op::Text || c.op == Op::TextGradient || c.op == Op::TextOutlined;
    const bool onSubmit = c.r.X >= submit.X && c.r.Right() <= submit.Right() && c.r.Y >= submit.Y &&
                          c.r.Bottom() <= submit.Bottom();
    if (text && !onSubmit) outside.push_back(c.text);
  }
  // Listed in paint order. "Sign in" comes twice because the title is drawn as a dark shadow and
  // then as a gold gradient; the sealing note appears because remember is off and there is no
  // error.
  EXPECT_THAT(outside, ElementsAre("Sign in", "Sign in", "Use the account you created on the Velmora website",
                                   "Remember password", ctl->T("login.dpapi"), "Cancel", "Create an account",
                                   "Forgot password?"));
  EXPECT_TRUE(TextIn(m.LoginField) == nullptr && TextIn(m.PasswordField) == nullptr);
}

}  // namespace
}  // namespace app
