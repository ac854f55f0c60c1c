/*
 * Drives the window's input handling with clicks, mouse moves, wheel turns, keys and box notes,
 * and checks what reaches the view, the controller and the native side. The fixture builds a
 * controller on fake services, a view over it and a recording host, and hands these to the input
 * under test. A test calls the input directly and then reads v, ctl or host; no native window or
 * message loop takes part. Because the host just records, a test that mimics typing sets the box's
 * text and then reports the change itself.
 */
#include "launcher/app/window/input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "launcher/app/core/config.h"
#include "launcher/app/core/feed.h"
#include "launcher/app/core/controller_test_access.h"
#include "testing/controller/controller_fakes.h"
#include "testing/controller/test_config.h"
#include "testing/fake_clock.h"
#include "testing/views/view_fixture.h"

namespace app {
namespace {

using testing::ElementsAre;

// The window's native side, recorded.
class fakeHost : public inputHost {
 public:
  void setCapture(bool on) override { captured = on; }
  void trackLeave() override { ++leaveRequests; }
  void focus(box b) override { focusedBox = b; }
  box focused() const override { return focusedBox; }
  void show(box b, bool on) override { visible[b] = on; }
  // A box that show() was not called for counts as hidden. The contains test has to come first,
  // since at() throws on a missing key.
  bool shown(box b) const override { return visible.contains(b) && visible.at(b); }
  std::string text(box b) const override { return texts.contains(b) ? texts.at(b) : std::string(); }
  // Stores the text and sends no note, so a test that mimics typing calls onBoxNote with
  // boxNote::change afterwards.
  void setText(box b, std::string_view t) override { texts[b] = std::string(t); }
  void selectAll(box b) override { selectedAll.push_back(b); }
  void repaint(box) override {}
  void setPasswordPlain(bool plain) override { passwordPlain = plain; }
  // Messages are kept in order and not carried out: a posted submit leaves the dialog as it was.
  void post(boxMsg msg) override { posted.push_back(msg); }
  void close() override { ++closes; }
  void minimize() override { ++minimizes; }
  void invalidate() override { ++invalidations; }
  void ensureTimer() override {}
  void refreshDisplay() override {}
  void openFolder(const std::string& path) override { folders.push_back(path); }
  void setAutostart(bool) override {}
  void bgSettingChanged() override {}

  bool captured = false;
  int leaveRequests = 0;
  box focusedBox = box::none;
  std::map<box, bool> visible;
  std::map<box, std::string> texts;
  // One entry per call, in order, so a second selection of the same box shows up too.
  std::vector<box> selectedAll;
  bool passwordPlain = false;
  std::vector<boxMsg> posted;
  int closes = 0, minimizes = 0, invalidations = 0;
  std::vector<std::string> folders;
};

// Each TEST_F gets a new fixture, so tests do not see each other's state; a loop inside one test
// shares it and has to reset what it counts.
class InputTest : public testing::Test {
 protected:
  static std::unique_ptr<Controller> MakeController(testing_support::FakeEnv& env,
                                                    std::shared_ptr<testing_support::ManualTasks> tasks,
                                                    testing_support::FakeClock& clock,
                                                    std::shared_ptr<testing_support::FakeProtector> protector) {
    Options o;
    o.Config = testing_support::TestConfig();
    o.Version = "1.1.2";
    o.DefaultLang = Lang::en;
    o.Tasks = std::move(tasks);
    // A bare pointer, so the clock has to outlive the controller; tasks and protector are shared
    // with the fixture instead.
    o.Timers = &clock;
    o.Protector = std::move(protector);
    return NewController(env, std::move(o));
  }

  // The centre of a design-unit rectangle, in pixels at the test's scale.
  double PX(const ui::Rect& r) const { return r.CX() * in.scale; }
  // PX and PY read in.scale at the call, so a test sets the scale before it computes a point. A
  // centre at 100 units becomes pixel 150 at scale 1.5.
  double PY(const ui::Rect& r) const { return r.CY() * in.scale; }

  // News items in the controller, so that the news list scrolls.
  void SetNews(int n) {
    auto info = std::make_shared<LauncherInfo>();
    for (int i = 0; i < n; ++i) info->News.push_back(NewsItem{.ID = i + 1, .Title = "t", .URL = "https://x.test/"});
    ControllerTestAccess::SetInfo(*ctl, info);
  }

  // A remembered login and password: a sign-in while idle stores them.
  void RememberHero() {
    // A failed ASSERT returns from this helper and not from the calling test, which then runs on
    // without a stored password.
    ASSERT_TRUE(ctl->Play("hero", "secret1"));
    ASSERT_TRUE(ctl->HasSavedPassword());
  }

  // The order of the members matters. They are built from the top down, so env, tasks, clock and
  // protector have to exist before ctl, and ctl, v and host before in. They are destroyed in
  // reverse, so the input goes before everything it refers to.
  testing_support::FakeEnv env;
  std::shared_ptr<testing_support::ManualTasks> tasks = std::make_shared<testing_support::ManualTasks>();
  testing_support::FakeClock clock;
  std::shared_ptr<testing_support::FakeProtector> protector = std::make_shared<testing_support::FakeProtector>();
  std::unique_ptr<Controller> ctl = MakeController(env, tasks, clock, protector);
  view v = newView(*ctl, ui::Main());
  fakeHost host;
  input in{v, *ctl, host};
};

TEST_F(InputTest, ClickTableRows) {
  in.scale = 1;
  // A link, a toggle, a page switch.
  in.click(wid::kDownload);
  EXPECT_THAT(env.openedURLs, ElementsAre(ctl->FilesURL()));
  // The old value is kept and compared, so the check holds whatever the setting's default is.
  const bool intro = ctl->S.SkipIntro;
  in.click(wid::kSkipIntro);
  EXPECT_NE(ctl->S.SkipIntro, intro) << "id 43 toggles the skip-intro setting";
  in.click(wid::kNavFirst + 3);
  EXPECT_EQ(v.page, ui::Page::Files);

  // A drop-down row beyond the choices picks nothing; id 19 without a known path opens nothing.
  const Res before = ctl->CurrentRes();
  in.click(wid::kResRowFirst + 999);
  EXPECT_EQ(ctl->CurrentRes(), before);
  // The clicks above have repainted too; from zero, the count below belongs to the next click
  // alone.
  host.invalidations = 0;
  in.click(wid::kOpenGameCfg);
  EXPECT_TRUE(host.folders.empty());
  EXPECT_EQ(host.invalidations, 1) << "every click repaints";

  in.click(wid::kClose);
  EXPECT_EQ(host.closes, 1);
  EXPECT_EQ(in.closeReason, "user clicked the close button");
}

TEST_F(InputTest, NoticeActionToSettingsRemovesTheBannerAndSwitches) {
  // The banner is put in directly, so no operation has to fail first to raise it.
  ControllerTestAccess::SetBanner(*ctl, Banner{.Kind = BannerError, .Key = "err.x", .Action = ActionSettings});
  in.click(wid::kNoticeAction);
  EXPECT_EQ(ctl->Banner, nullptr);
  EXPECT_EQ(v.page, ui::Page::Settings);
  EXPECT_TRUE(host.shown(box::server)) << "the settings page shows the update-server box";
}

// Both slashes count as separators: "a/b\\c" is cut at its backslash, the later of the two. A name
// without a separator comes back whole, not empty.
TEST_F(InputTest, DirOfCutsAtTheLastSeparator) {
  EXPECT_EQ(dirOf("C:\\Users\\p\\Documents\\game\\system.cfg"), "C:\\Users\\p\\Documents\\game");
  EXPECT_EQ(dirOf("a/b\\c"), "a/b");
  EXPECT_EQ(dirOf("system.cfg"), "system.cfg");
}

TEST_F(InputTest, PressClicksOnlyWhenReleasedOnTheWidget) {
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    in.scale = scale;
    // The host lives through both rounds, so the count starts again. Within a round it stays 0
    // after the release elsewhere, goes to 1 after the second press and to 3 after the double
    // click, and the lost capture leaves it at 3.
    host.minimizes = 0;
    const ui::Rect& min = v.lay.Min;
    // A point off the button, in pixels: 640, 400 at scale 1 and 960, 600 at scale 1.5.
    const double offX = 640 * scale, offY = 400 * scale;

    in.onLButtonDown(PX(min), PY(min));
    EXPECT_TRUE(host.captured);
    EXPECT_EQ(v.pressed, wid::kMin);
    in.onMouseMove(offX, offY);
    EXPECT_EQ(v.hover, wid::kNone);
    in.onLButtonUp(offX, offY);
    EXPECT_EQ(host.minimizes, 0) << "released elsewhere";
    EXPECT_FALSE(host.captured);
    EXPECT_EQ(v.pressed, 0);

    // Leaving the button does not end the press; where the pointer is at the release decides.
    in.onLButtonDown(PX(min), PY(min));
    in.onMouseMove(offX, offY);
    in.onMouseMove(PX(min), PY(min));
    EXPECT_EQ(v.hover, wid::kMin);
    in.onLButtonUp(PX(min), PY(min));
    EXPECT_EQ(host.minimizes, 1) << "back on before release";

    // A double click arrives as down, up, down (double click), up.
    for (int i = 0; i < 2; ++i) {
      in.onLButtonDown(PX(min), PY(min));
      in.onLButtonUp(PX(min), PY(min));
    }
    EXPECT_EQ(host.minimizes, 3);

    in.onLButtonDown(PX(min), PY(min));
    in.onCaptureLost();
    in.onLButtonUp(PX(min), PY(min));
    EXPECT_EQ(host.minimizes, 3) << "a lost capture ends the press";
  }
}

// A press lost to a capture change loses its pressed look at once.
TEST_F(InputTest, LosingTheCaptureEndsAPressAndRepaints) {
  in.onCaptureLost();
  EXPECT_EQ(host.invalidations, 0) << "nothing was pressed";
  in.onLButtonDown(PX(v.lay.Min), PY(v.lay.Min));
  ASSERT_NE(v.pressed, 0);
  // Read after the press, which may have repainted on its own, so that a rise can come from the
  // lost capture alone.
  const int before = host.invalidations;
  in.onCaptureLost();
  EXPECT_EQ(v.pressed, 0);
  EXPECT_GT(host.invalidations, before);
}

// The first stay asks for one leave notice however many moves it has. onMouseLeave ends that stay,
// so the next move asks again and the count reaches 2. While Min is held, the gear under the
// pointer stays unlit.
TEST_F(InputTest, HoverLightsOnlyThePressedWidgetWhileHeld) {
  in.onMouseMove(PX(v.lay.Gear), PY(v.lay.Gear));
  in.onMouseMove(PX(v.lay.Gear), PY(v.lay.Gear));
  EXPECT_EQ(host.leaveRequests, 1) << "one leave request per stay";
  EXPECT_EQ(v.hover, wid::kGear);
  EXPECT_TRUE(in.handCursor());
  in.onLButtonDown(PX(v.lay.Min), PY(v.lay.Min));
  in.onMouseMove(PX(v.lay.Gear), PY(v.lay.Gear));
  EXPECT_EQ(v.hover, wid::kNone);
  in.onMouseLeave();
  in.onMouseMove(PX(v.lay.Min), PY(v.lay.Min));
  EXPECT_EQ(v.hover, wid::kMin);
  in.onMouseLeave();
  EXPECT_EQ(v.hover, wid::kMin) << "leaving during a press keeps the hover";
  EXPECT_EQ(host.leaveRequests, 2);
}

TEST_F(InputTest, WheelScrollsTheNewsListWithinRange) {
  SetNews(12);
  in.setPage(ui::Page::News);
  const ui::Rect list = v.newsListRect();
  const double max = ui::NewsMaxScroll(list, 12);
  // Guards the numbers below: with a shorter range max − 84 would fall below zero and be clamped,
  // and the checks would prove little.
  ASSERT_GT(max, 84);
  in.onWheel(120, PX(list), PY(list));
  EXPECT_EQ(v.scrollTarget, 0) << "upwards at the top";
  // A delta of 120 moves the target by 84 units, so −60 gives 60 / 120 · 84 = 42; negative deltas
  // scroll down.
  in.onWheel(-60, PX(list), PY(list));
  EXPECT_DOUBLE_EQ(v.scrollTarget, 42) << "half a notch";
  // Forty notches ask for 40 · 84 = 3360 units more, and the target has to stop at max.
  for (int i = 0; i < 40; ++i) in.onWheel(-120, PX(list), PY(list));
  EXPECT_DOUBLE_EQ(v.scrollTarget, max) << "downwards at the end";

  // Over the scrollbar, 24 units right of the list, still scrolls; beyond it nothing does.
  in.onWheel(120, (list.Right() + 20) * in.scale, PY(list));
  EXPECT_DOUBLE_EQ(v.scrollTarget, max - 84);
  in.onWheel(120, (list.Right() + 30) * in.scale, PY(list));
  EXPECT_DOUBLE_EQ(v.scrollTarget, max - 84);

  // Just the flag is set, without openModal, so the flag alone accounts for the unmoved target.
  v.modalOpen = true;
  in.onWheel(120, PX(list), PY(list));
  EXPECT_DOUBLE_EQ(v.scrollTarget, max - 84) << "nothing while the dialog is open";
}

TEST_F(InputTest, WheelScrollsAnOpenDropListFromAnywhere) {
  // Twenty modes give the resolution list enough rows to scroll.
  ControllerTestAccess::SetDisplay(*ctl, testing_support::ViewRig::MonitorWithModes(20));
  ctl->SetDisplayMode("window");
  in.setPage(ui::Page::Settings);
  v.openDrop(kResDrop);
  ASSERT_EQ(v.dropOpen, kResDrop);
  // Starts from the first row, wherever opening the list has left it.
  v.dropScroll = 0;
  in.onWheel(-120, 5, 5);
  EXPECT_EQ(v.dropScroll, 1) << "from the window's corner";
  // The first notch up goes from row 1 to row 0; the second would give −1 and is held at 0.
  in.onWheel(120, 5, 5);
  in.onWheel(120, 5, 5);
  EXPECT_EQ(v.dropScroll, 0) << "clamped at the first row";
}

TEST_F(InputTest, KeysOfTheMainWindow) {
  EXPECT_FALSE(in.onKey(vk::kEsc, false)) << "Esc on home is left to the default handling";
  EXPECT_FALSE(in.onKey(vk::kTab, false));
  in.setPage(ui::Page::Guide);
  EXPECT_TRUE(in.onKey(vk::kEsc, false));
  EXPECT_EQ(v.page, ui::Page::Home);
  EXPECT_FALSE(in.onKey('X', false));

  // With the dialog open, Tab in the main window enters a box, and the flag picks which: true the
  // password, false the login.
  v.modalOpen = true;
  EXPECT_TRUE(in.onKey(vk::kTab, true));
  EXPECT_EQ(host.focusedBox, box::password);
  EXPECT_TRUE(in.onKey(vk::kTab, false));
  EXPECT_EQ(host.focusedBox, box::login);
}

// The box holds the mask's text while the real password stays in the controller, so Enter can sign
// in without the password ever being put in the box.
TEST_F(InputTest, SavedPasswordSignIn) {
  RememberHero();
  in.openModal();
  EXPECT_EQ(host.text(box::password), kPasswordMask);
  EXPECT_EQ(host.focusedBox, box::none) << "the main window takes the focus";
  EXPECT_TRUE(v.modalSaved);
  EXPECT_EQ(in.placeholder(box::password), ctl->T("password.saved"));

  ASSERT_TRUE(in.onKey(vk::kEnter, false));
  EXPECT_FALSE(v.modalOpen) << "the remembered password was accepted";
  // Had the mask been taken for typed text, it would be stored here in place of "secret1".
  EXPECT_EQ(ctl->RememberedCredentials().password, "secret1");
  EXPECT_EQ(host.text(box::password), "") << "emptied on close";
}

TEST_F(InputTest, TypingReplacesTheMask) {
  RememberHero();
  in.openModal();
  in.onBoxNote(box::password, boxNote::setFocus);
  EXPECT_THAT(host.selectedAll, ElementsAre(box::password)) << "typing replaces the whole mask";
  host.setText(box::password, "typed22");
  // This note is what ends modalSaved; from then on submitModal uses the box's text.
  in.onBoxNote(box::password, boxNote::change);
  EXPECT_FALSE(v.modalSaved);
  in.submitModal();
  EXPECT_EQ(ctl->RememberedCredentials().password, "typed22");
}

TEST_F(InputTest, EndsOfTheSavedPassword) {
  struct step {
    const char* name;
    // A plain function pointer, so the lambdas capture nothing and get the input and the host as
    // arguments.
    void (*act)(input&, fakeHost&);
  };
  const step steps[] = {
      {"a new login", [](input& in, fakeHost& h) {
         h.setText(box::login, "other");
         in.onBoxNote(box::login, boxNote::change);
       }},
      {"the eye button", [](input& in, fakeHost&) { in.click(wid::kEye); }},
      {"remember switched off", [](input& in, fakeHost&) { in.click(wid::kRemember); }},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    // A round ends with the dialog open and the saved state gone, so the next one first closes it,
    // makes sure remembering is on and signs in again.
    in.closeModal();
    if (!ctl->S.Remember) ctl->SetRemember(true);
    RememberHero();
    in.openModal();
    s.act(in, host);
    EXPECT_FALSE(v.modalSaved);
    EXPECT_EQ(host.text(box::password), "") << "the mask goes";
    in.submitModal();
    EXPECT_TRUE(v.modalOpen) << "the remembered password is not used";
    EXPECT_EQ(ctl->FieldError, "password");
    EXPECT_EQ(host.focusedBox, box::password);
    EXPECT_NE(v.modalErr, nullptr) << "the error moves into the dialog";
    EXPECT_EQ(ctl->Banner, nullptr);
  }
}

TEST_F(InputTest, MaskWithoutSavedStateIsEmpty) {
  RememberHero();
  in.openModal();
  v.modalSaved = false;  // ended by an edit that left the mask's text in place
  in.submitModal();
  // The box still holds the mask here, and the submit is refused just as it is for an empty
  // password.
  EXPECT_EQ(ctl->FieldError, "password") << "the mask is never sent as a password";
}

TEST_F(InputTest, SpaceKeptOnlyInThePasswordBox) {
  EXPECT_TRUE(input::swallowChar(box::login, U' '));
  EXPECT_TRUE(input::swallowChar(box::server, U' '));
  EXPECT_FALSE(input::swallowChar(box::password, U' '));
  // Control codes are dropped even where spaces are kept; int(c) prints the failing code as a
  // number.
  for (char32_t c : {1, 9, 10, 13, 27, 127}) EXPECT_TRUE(input::swallowChar(box::password, c)) << int(c);
  EXPECT_FALSE(input::swallowChar(box::login, U'a'));
}

// A paste meets the typing filter: spaces go from the login and the address, control
// characters from every box, and only the first line comes in.
TEST_F(InputTest, PasteGoesThroughTheTypingFilter) {
  // Each case is a box, the pasted bytes and what is left of them. "second line\nonly" keeps its
  // first line and loses the space, which leaves "secondline". The UTF-8 case goes in as nine
  // bytes and comes out as eight: just the space byte goes, and bytes above 0x7F do not count as
  // control characters.
  struct Case {
    box into;
    std::string_view pasted, want;
  } cases[] = {
      {box::login, "paste d login", "pastedlogin"},
      {box::server, " https://updates.example/ ", "https://updates.example/"},
      {box::password, "pass word", "pass word"},             // a password may hold spaces
      {box::password, "tab\there\x1b", "tabhere"},          // typing drops Tab and Esc too
      {box::login, "first\r\nsecond", "first"},              // a one-line box takes the first line
      {box::login, "second line\nonly", "secondline"},
      {box::login, "\xd0\x9a\xd0\xb0\xd0\xbf \xd0\xb8", "\xd0\x9a\xd0\xb0\xd0\xbf\xd0\xb8"},  // UTF-8 kept whole
      {box::login, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pasted));
    EXPECT_EQ(input::filterPaste(c.into, c.pasted), c.want);
  }
}

// Tab into a dialog box selects its text, so that typing replaces a stored login instead
// of going in front of it; from the main window too.
TEST_F(InputTest, TabIntoABoxSelectsItsText) {
  // With a login already known the dialog opens on the password box, which is where the Tab below
  // starts from.
  ControllerTestAccess::SetLogin(*ctl, "capt4in");
  in.openModal();
  ASSERT_EQ(host.focusedBox, box::password);
  host.selectedAll.clear();
  in.onBoxKey(box::password, vk::kTab, false);
  EXPECT_EQ(host.focusedBox, box::login);
  EXPECT_THAT(host.selectedAll, ElementsAre(box::login));
  in.onBoxKey(box::login, vk::kTab, true);
  EXPECT_EQ(host.focusedBox, box::password);
  // Puts the focus back on the main window, whose keys go through onKey and not onBoxKey.
  host.focusedBox = box::none;
  host.selectedAll.clear();
  EXPECT_TRUE(in.onKey(vk::kTab, false));
  EXPECT_EQ(host.focusedBox, box::login);
  EXPECT_THAT(host.selectedAll, ElementsAre(box::login));
  host.selectedAll.clear();
  in.onBoxKey(box::server, vk::kTab, false);
  EXPECT_TRUE(host.selectedAll.empty()) << "the main window has nothing to select";
}

// No dialog is opened here: the box and the key alone choose the message. Enter in the login box
// submits, while Enter in the server box applies the address.
TEST_F(InputTest, BoxKeys) {
  EXPECT_TRUE(in.onBoxKey(box::login, vk::kEnter, false));
  EXPECT_TRUE(in.onBoxKey(box::server, vk::kEnter, false));
  EXPECT_TRUE(in.onBoxKey(box::password, vk::kEsc, false));
  EXPECT_THAT(host.posted, ElementsAre(boxMsg::submit, boxMsg::applyServer, boxMsg::closeDialog));
  EXPECT_FALSE(in.onBoxKey(box::login, vk::kA, false));
  EXPECT_TRUE(in.onBoxKey(box::login, vk::kA, true));
  EXPECT_THAT(host.selectedAll, ElementsAre(box::login));
  in.onBoxKey(box::login, vk::kTab, false);
  EXPECT_EQ(host.focusedBox, box::password);
  in.onBoxKey(box::server, vk::kTab, false);
  EXPECT_EQ(host.focusedBox, box::none);
}

TEST_F(InputTest, ServerFieldApplyRefuseAndEscape) {
  in.setPage(ui::Page::Settings);
  host.setText(box::server, "not a url at all");
  // The focus is set by hand, so that the check below can tell a kept focus from one that was
  // dropped.
  host.focusedBox = box::server;
  in.applyServerField();
  EXPECT_TRUE(v.serverErr);
  EXPECT_EQ(host.text(box::server), "not a url at all") << "a refused address stays";
  EXPECT_EQ(host.focusedBox, box::server);
  in.onBoxNote(box::server, boxNote::change);
  EXPECT_FALSE(v.serverErr) << "the next keystroke clears the mark";

  host.setText(box::server, "half typed");
  // Esc in this box acts at once, unlike Esc in the password box, which posts closeDialog.
  EXPECT_TRUE(in.onBoxKey(box::server, vk::kEsc, false));
  EXPECT_EQ(host.text(box::server), ctl->S.UpdateURL) << "Esc restores the stored address";
  EXPECT_EQ(host.focusedBox, box::none);

  in.openModal();
  EXPECT_FALSE(host.shown(box::server)) << "hidden behind the dialog";
}

}  // namespace
}  // namespace app
