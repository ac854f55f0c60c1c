/*
 * Checks what the settings page draws and which widgets it makes clickable. Each test puts the
 * controller or the view into a state, paints the page through PaintPage, and then reads the
 * recorded paint calls and the view's hits. Both describe the last paint only, so a change of
 * state shows up in the checks only after another PaintPage. Selected and Checked turn raw paint
 * calls back into what a player would see as chosen, relying on the colours and rectangles the
 * controls are drawn with.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/app/views/palette.h"
#include "launcher/app/views/pages_test_fixture.h"

namespace app {
namespace {

class SettingsPageTest : public PagesTest {
 protected:
  // The label of the selected segment among these labels (drawn on gold), or "".
  std::string Selected(std::initializer_list<std::string> labels) const {
    // Text colour is the only evidence used: a label counts as selected when it is drawn in
    // colOnGold. If several labels matched, the one drawn last would be returned.
    std::string found;
    for (const Call* c : p.Of(Op::Text))
      for (const std::string& l : labels)
        if (c->text == l && c->color() == colOnGold) found = l;
    return found;
  }
  // The checked boxes among the six switches, by index.
  std::vector<int> Checked() const {
    std::vector<int> on;
    for (int j = 0; j < 6; ++j) {
      const ui::Rect& r = v.lay.Settings.Checks[j];
      // The box is 18 by 18, at the row's left edge and centred on its height: in a row 24 high it
      // starts 3 below the top (12 - 9). A gradient fill of exactly this rectangle is what marks a
      // box as checked, so a change to the box's size or place must be made here too.
      const ui::Rect box{r.X, r.Y + r.H / 2 - 9, 18, 18};
      for (const Call* c : p.Of(Op::FillRoundStops))
        if (c->r == box) on.push_back(j);
    }
    return on;
  }
};

TEST_F(SettingsPageTest, LanguageSegment) {
  struct Case {
    Lang lang;
    std::string selected;
  } cases[] = {
      {Lang::ru, "Русский"},
      {Lang::uk, "Українська"},
      {Lang::en, "English"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    ctl->SetLang(c.lang);
    PaintPage(ui::Page::Settings);
    // The names are the languages' own, whatever the interface language.
    EXPECT_EQ(Selected({"Русский", "Українська", "English"}), c.selected);
    for (int id = wid::kLangFirst; id < wid::kLangFirst + 3; ++id) EXPECT_TRUE(HasHit(id));
  }
}

// The last two cases hold a value that names no mode and an empty one; both must light the first
// segment rather than leave the row with none selected.
TEST_F(SettingsPageTest, AfterStartSegment) {
  struct Case {
    std::string saved, selected;
  } cases[] = {
      {"tray", "Minimize to tray"},
      {"close", "Close launcher"},
      {"nothing", "Do nothing"},
      {"sometimes", "Minimize to tray"},
      {"", "Minimize to tray"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    SetSettings([&](Settings& s) { s.AfterStart = c.saved; });
    PaintPage(ui::Page::Settings);
    EXPECT_EQ(Selected({"Minimize to tray", "Close launcher", "Do nothing"}), c.selected);
    for (int id = wid::kAfterFirst; id < wid::kAfterFirst + 3; ++id) EXPECT_TRUE(HasHit(id));
  }
}

TEST_F(SettingsPageTest, EachCheckBoxShowsItsSetting) {
  // Listed in the order of kSettingSwitches, because the same j picks the flag to set, the key to
  // ask for and the box to look at.
  bool Settings::*const flags[] = {&Settings::TrayOnClose, &Settings::Autostart,  &Settings::Remember,
                                   &Settings::BgAnimation, &Settings::RunAsAdmin, &Settings::CrashReports};
  for (int j = 0; j < 6; ++j) {
    SCOPED_TRACE(kSettingSwitches[j].key);
    SetSettings([&](Settings& s) {
      // All six flags are cleared first so that exactly one is on. ElementsAre(j) then fails both
      // when the box stays empty and when a key is wired to another setting's flag.
      for (bool Settings::*f : flags) s.*f = false;
      s.*flags[j] = true;
    });
    EXPECT_TRUE(v.settingChecked(kSettingSwitches[j].key));
    PaintPage(ui::Page::Settings);
    EXPECT_THAT(Checked(), testing::ElementsAre(j));
    // The label starts 28 from the row's left edge: the 18 of the box and a gap of 10.
    EXPECT_EQ(p.TextCall(ctl->T(kSettingSwitches[j].label))->r.X, v.lay.Settings.Checks[j].X + 28);
    EXPECT_TRUE(HasHit(wid::kChecksFirst + j));
  }
  // Keys without a branch in settingChecked reach its final return and read as unchecked.
  EXPECT_FALSE(v.settingChecked("intro")) << "skip intro has a box of its own";
  EXPECT_FALSE(v.settingChecked("unknown"));
  EXPECT_TRUE(HasHit(wid::kSkipIntro));
}

TEST_F(SettingsPageTest, ServerFieldButtonsAndHint) {
  const ui::Rect& hintRect = v.lay.Settings.ServerHint;
  struct Case {
    const char* name;
    bool err, saved;
    std::string text;
    ui::Color color;
  } cases[] = {
      {"refused", true, false, "This is not a valid server address.", colDanger},
      {"refused wins over saved", true, true, "This is not a valid server address.", colDanger},
      {"saved", false, true, "Update server saved.", colSuccess},
      {"default", false, false, "Default: " + testing_support::TestConfig().UpdateURL, colMuted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.serverErr = c.err;
    v.serverSaved = c.saved;
    PaintPage(ui::Page::Settings);
    // The hint is looked up by its rectangle, not its text, so a wrong message fails on the text
    // comparison instead of going unfound.
    const Call* hint = TextIn(hintRect);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text, c.text);
    EXPECT_EQ(hint->color(), c.color);
    EXPECT_EQ(hint->font, (ui::Font{12, ui::Weight::Regular}));
    // The field's border is red after a refusal.
    bool red = false;
    // Only a stroke on exactly the field's rectangle counts; the borders of the buttons and other
    // controls are passed over.
    for (const Call* s : p.Of(Op::StrokeRound))
      if (s->r == v.lay.Settings.Server) red = s->color() == colDanger;
    EXPECT_EQ(red, c.err);
  }
  // These checks read the paint of the last case, where no address of the player's own has been
  // set, so Apply is clickable and Reset is not.
  EXPECT_TRUE(HasHit(wid::kServerApply));
  EXPECT_FALSE(HasHit(wid::kServerReset)) << "nothing of the player's own to reset";
  EXPECT_EQ(v.hitTest(v.lay.Settings.Server.CX(), v.lay.Settings.Server.CY()), wid::kServerBox);

  // Hits are collected while painting, so the page must be painted again before Reset can appear
  // among them.
  SetSettings([](Settings& s) { s.UpdateURL = "https://updates.example.net/"; });
  PaintPage(ui::Page::Settings);
  EXPECT_TRUE(HasHit(wid::kServerReset));
  EXPECT_EQ(TextIn(v.lay.Settings.Version)->text, "Launcher version: 1.1.2");
}

// The two middle cases set one value each, so requiring both, or looking at only one of them,
// would fail.
TEST_F(SettingsPageTest, LogoutNeedsASavedLoginOrPassword) {
  struct Case {
    std::string login, password;
    bool enabled;
  } cases[] = {{"", "", false}, {"captain", "", true}, {"", "c2VhbGVk", true}, {"captain", "c2VhbGVk", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login + "/" + c.password);
    SetSettings([&](Settings& s) {
      s.Login = c.login;
      s.Password = c.password;
    });
    PaintPage(ui::Page::Settings);
    EXPECT_EQ(HasHit(wid::kLogout), c.enabled);
  }
}

TEST_F(SettingsPageTest, EveryHitIsInThePageGroup) {
  // Sets a known monitor and windowed mode before the paint, for the display control hits checked
  // at the end.
  SetDisplay(Monitor1080(), "window");
  PaintPage(ui::Page::Settings);
  // Without this the loop below would pass on a page that registered no hits.
  ASSERT_FALSE(v.hits.empty());
  for (const hit& h : v.hits) EXPECT_EQ(h.group, grp::kPage) << h.id;
  EXPECT_TRUE(HasHit(wid::kModeFirst + 1));
  EXPECT_TRUE(HasHit(wid::kResField));
}

}  // namespace
}  // namespace app
