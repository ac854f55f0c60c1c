// The settings page: language, switches, the after-start choice, the display controls, the
// update server and signing out. Every control shows the controller's current setting.
#include <array>
#include <string>

#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"

namespace app {
namespace {

// The language segments in order; each is named in its own language, untranslated.
constexpr std::array<Lang, 3> kLangSegments{Lang::ru, Lang::uk, Lang::en};
// The after-start segments in order, with their label keys.
constexpr std::array<std::string_view, 3> kAfterModes{"tray", "close", "nothing"};
// Runs parallel to kAfterModes: the segment at index i is labelled by kAfterKeys[i] and lit when
// the mode equals kAfterModes[i]. Reordering or extending one array means doing the same to the
// other, or a label would stand for the wrong mode.
constexpr std::array<std::string_view, 3> kAfterKeys{"settings.after_tray", "settings.after_close",
                                                     "settings.after_nothing"};

// The index of value in list; 0 (the first) when it is none of them.
template <class T, size_t N>
int segmentOf(const std::array<T, N>& list, const T& value) {
  for (size_t i = 0; i < N; ++i)
    if (list[i] == value) return static_cast<int>(i);
  return 0;
}

}  // namespace

// Maps a switch's key to its field in the current settings. The page passes the keys of
// kSettingSwitches, so a switch added there needs a branch here too; without one its box always
// shows unchecked.
bool view::settingChecked(std::string_view key) const {
  const Settings& s = ctl.S;
  if (key == "tray") return s.TrayOnClose;
  if (key == "autostart") return s.Autostart;
  if (key == "remember") return s.Remember;
  if (key == "bg") return s.BgAnimation;
  if (key == "admin") return s.RunAsAdmin;
  if (key == "crash") return s.CrashReports;
  return false;
}

void view::paintSettingsPage(ui::Painter& p) {
  const ui::SettingsLayout& L = lay.Settings;
  const ui::Font labelFont{13, ui::Weight::Regular};
  auto label = [&](const ui::Rect& r, std::string_view key) {
    p.Text(ctl.T(key), r, labelFont, colMuted, text::kLeftMiddle);
  };
  pageTitle(p, "settings.title");

  label(L.LangLabel, "settings.language");
  std::array<std::string, kLangSegments.size()> langs;
  for (size_t i = 0; i < langs.size(); ++i) langs[i] = std::string(kLangSegments[i].Name());
  // Segments take consecutive widget ids from kLangFirst in the order of kLangSegments, so with
  // Ukrainian active segmentOf gives 1 and the second segment is the lit one.
  segmented(p, wid::kLangFirst, L.Lang, langs, segmentOf(kLangSegments, ctl.Lang), true);

  for (size_t j = 0; j < kSettingSwitches.size(); ++j) {
    const SettingSwitch& sw = kSettingSwitches[j];
    // The index j ties three things together: the widget id, the rectangle in L.Checks and the
    // entry of kSettingSwitches. Changing the order of the switches moves their ids and places
    // with them.
    checkbox(p, wid::kChecksFirst + static_cast<int>(j), L.Checks[j], ctl.T(sw.label), settingChecked(sw.key));
  }

  label(L.AfterLabel, "settings.after_start");
  std::array<std::string, kAfterKeys.size()> after;
  for (size_t i = 0; i < after.size(); ++i) after[i] = ctl.T(kAfterKeys[i]);
  segmented(p, wid::kAfterFirst, L.AfterStart, after, segmentOf(kAfterModes, ctl.S.AfterStartMode()), true);

  paintDisplayControls(p, L.DispLabel, L.DispMode, L.ResLabel, L.Res, wid::kModeFirst, wid::kResField, kResDrop,
                       true);
  // Painted apart from the loop, with an id and a rectangle of its own, which is why
  // settingChecked has no branch for it.
  checkbox(p, wid::kSkipIntro, L.SkipIntro, ctl.T("settings.skip_intro"), ctl.S.SkipIntro);

  label(L.ServerLabel, "settings.update_server");
  field(p, L.Server, focusServer, serverErr, drawLinkIcon);
  const ui::Font smallButton{13, ui::Weight::Semibold};
  frameButton(p, wid::kServerApply, L.ServerApply, ctl.T("settings.apply"), smallButton, true);
  // Reset is enabled only while the settings hold an address of the player's own; with an empty
  // UpdateURL there is nothing to go back from.
  frameButton(p, wid::kServerReset, L.ServerReset, ctl.T("settings.reset"), smallButton, !ctl.S.UpdateURL.empty());
  const ui::Font hintFont{12, ui::Weight::Regular};
  // One line serves three messages, and the order of the tests decides: a refusal is shown even
  // when serverSaved is set as well.
  if (serverErr) {
    p.Text(ctl.T("settings.server_bad"), L.ServerHint, hintFont, colDanger, text::kLeftMiddlePath);
  } else if (serverSaved) {
    p.Text(ctl.T("settings.server_saved"), L.ServerHint, hintFont, colSuccess, text::kLeftMiddlePath);
  } else {
    p.Text(ctl.T("settings.server_default", ctl.Config().UpdateURL), L.ServerHint, hintFont, colMuted,
           text::kLeftMiddlePath);
  }

  p.Text(ctl.T("settings.version", ctl.Version()), L.Version, labelFont, colMuted, text::kLeftMiddle);
  // Either saved value is enough to enable the button, so a password left without a login can
  // still be cleared by signing out.
  frameButton(p, wid::kLogout, L.Logout, ctl.T("settings.logout"), {14, ui::Weight::Semibold},
              !ctl.S.Login.empty() || !ctl.S.Password.empty());
}

}  // namespace app
