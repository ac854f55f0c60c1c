// The views' state and vocabulary: the view record the window owns, the hit list every
// painter fills while it paints, the widget ids, and the mapping of a point to a widget.
//
// The window has no native controls but three edit boxes: every button, field, list row
// and link is a rectangle a painter draws and registers with addHit under the hit group of
// the region it paints. Hit-testing then answers from the most recent paint of each region:
//
//   app::view v = app::newView(controller, ui::Main());
//   v.beginHits(app::grp::kPage);          // the region is repainted: drop its old hits
//   v.frameButton(p, app::wid::kCheckNow, r, label, {15, ui::Weight::Semibold}, true);
//   int id = v.hitTest(x / scale, y / scale);   // design units
//
// Everything is in design units of the 1280 x 720 window. Painters read the controller
// through `ctl`, its const side only; the few view operations that act (picking a
// resolution) go through the controller the view was made with. UI thread only.
#pragma once

#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/core/controller.h"
#include "launcher/app/ui/anim.h"
#include "launcher/app/ui/image.h"
#include "launcher/app/ui/layout.h"
#include "launcher/app/ui/painter.h"

namespace app {

// Widget ids. Ids 1 to 4, 47, 56 to 59 and 100 to 106 are fixed rectangles of the layout
// that hitTest looks at itself; the others are registered while painting.
namespace wid {
inline constexpr int kNone = 0;
inline constexpr int kClose = 1;         // close box
inline constexpr int kMin = 2;           // minimise box
inline constexpr int kGear = 3;          // settings gear of the control box
inline constexpr int kMain = 4;          // main action button: PlayBox at home, else PagePlay
inline constexpr int kNoticeAction = 5;  // notice banner: action link
inline constexpr int kNoticeClose = 6;   // notice banner: close box
inline constexpr int kNoticeBody = 7;    // notice banner: its body (takes no click)
inline constexpr int kCardNews = 8;      // home cards: news, shop, guide
inline constexpr int kCardShop = 9;
inline constexpr int kCardGuide = 10;
inline constexpr int kSocialFirst = 11;  // social buttons 11 chat, 12 messenger, 13 website
inline constexpr int kCheckNow = 14;     // updates page
inline constexpr int kRepair = 15;
inline constexpr int kCheckLauncher = 16;
inline constexpr int kChangeFolder = 17;  // files page
inline constexpr int kOpenClient = 18;
inline constexpr int kOpenGameCfg = 19;
inline constexpr int kOpenLogs = 20;
inline constexpr int kDownload = 21;
inline constexpr int kShopOpen = 22;  // shop page
inline constexpr int kTopUp = 23;
inline constexpr int kGuideOpen = 24;  // guide page
inline constexpr int kRules = 25;
inline constexpr int kLangFirst = 26;     // settings: language segments 26 ru, 27 uk, 28 en
inline constexpr int kChecksFirst = 29;   // settings check boxes 29 to 34
inline constexpr int kAfterFirst = 35;    // settings: after-start segments 35 to 37
inline constexpr int kModeFirst = 38;     // settings: display mode segments 38 to 41
inline constexpr int kResField = 42;      // settings: resolution field
inline constexpr int kSkipIntro = 43;     // settings: skip intro check box
inline constexpr int kServerApply = 44;   // settings: update-server field, apply and reset
inline constexpr int kServerReset = 45;
inline constexpr int kLogout = 46;
inline constexpr int kServerBox = 47;     // settings: update-server edit box (settings page only)
inline constexpr int kDropInside = 48;    // open drop list: inside it, on no row
inline constexpr int kDropOutside = 49;   // open drop list: anywhere outside it
inline constexpr int kSubmit = 50;        // sign-in dialog
inline constexpr int kCancel = 51;
inline constexpr int kRemember = 52;
inline constexpr int kRegister = 53;
inline constexpr int kForgot = 54;
inline constexpr int kEye = 55;
inline constexpr int kModalPanel = 56;    // the dialog's panel, on no widget
inline constexpr int kModalOutside = 57;  // everything outside the dialog's panel
inline constexpr int kLoginBox = 58;      // the dialog's edit boxes
inline constexpr int kPasswordBox = 59;
inline constexpr int kTileFirst = 60;     // status tiles 60 server, 61 event, 62 client, 63 account
inline constexpr int kNavFirst = 100;     // navigation entries of pages 0 to 6
inline constexpr int kNewsCardFirst = 1000;  // news card i
inline constexpr int kResRowFirst = 3000;    // row k of the resolution list
}  // namespace wid

// Hit groups: each belongs to one region of the window, whose repaint drops and rebuilds it.
namespace grp {
inline constexpr int kNewsRows = 1;  // rows of the scrolled news list
inline constexpr int kNotice = 2;    // notice banner
inline constexpr int kPage = 3;      // fixed content of a page, or the home cards
inline constexpr int kNav = 4;       // navigation panel and social buttons
inline constexpr int kModal = 5;     // sign-in dialog
inline constexpr int kDrop = 6;      // rows of the open drop-down list
inline constexpr int kStrip = 7;     // the status tiles below the content
}  // namespace grp

// The text layouts the painters share.
namespace text {
inline constexpr ui::TextOpts kLeftMiddle{.V = ui::Align::Center};
inline constexpr ui::TextOpts kCentred{.H = ui::Align::Center, .V = ui::Align::Center};
inline constexpr ui::TextOpts kRightMiddle{.H = ui::Align::Far, .V = ui::Align::Center};
inline constexpr ui::TextOpts kLeftTopWrap{.Wrap = true};
inline constexpr ui::TextOpts kLeftMiddleWrap{.V = ui::Align::Center, .Wrap = true};
inline constexpr ui::TextOpts kCentredWrap{.H = ui::Align::Center, .V = ui::Align::Center, .Wrap = true};
inline constexpr ui::TextOpts kLeftMiddlePath{.V = ui::Align::Center, .Path = true};
}  // namespace text

// The number of the resolution list in dropOpen.
inline constexpr int kResDrop = 2;

// Whether the window shows the hand cursor over a widget: false for 0, the notice body,
// the edit boxes, the drop list's background and outside, and the dialog's panel and
// outside.
bool clickable(int id);

// One clickable rectangle of the last paint.
struct hit {
  int id = 0;
  ui::Rect r;
  int group = 0;
};

// A glyph drawn in one colour centred on a point (the input field's icon).
using IconFunc = void (*)(ui::Painter& p, double cx, double cy, ui::Color c);

// Everything the painting needs beyond the controller's state. One per window; the window
// feeds it mouse state and calls the operations below.
struct view {
  view(Controller& controller, const ui::MainLayout& layout);

  const Controller& ctl;  // what the painters read
  ui::MainLayout lay;
  ui::Page page = ui::Page::Home;
  // Prepared pictures: 1 vignette, 2 to 4 the news, shop and guide cards, 5 the shop page,
  // 6 the play art, 7 the play art in grey. An empty slot draws nothing or a fallback.
  std::array<ui::ImageRef, 8> layers{};
  ui::Rect playRect;  // where the play art is drawn; PlayBox until the window knows the art
  ui::ImageRef emblem;
  int emblemW = 0, embH = 0;
  // The art set is on its way (a paint made only to have the first frame's text drawn):
  // what is drawn in place of a missing picture, the logo's compass star and the play
  // button's gold one, is left out, as the frame with the art will not show it.
  bool artPending = false;
  int hover = 0;    // widget under the mouse, 0 for none
  int pressed = 0;  // widget the left button went down on and still holds, 0 for none
  std::map<int, ui::Anim> anims;  // hover animation of every id that was ever hovered
  std::vector<hit> hits;          // oldest first
  int curGroup = 0;
  double scroll = 0, scrollTarget = 0;  // news list
  double barShown = 0, shine = 0;       // progress bar
  ui::Rect paintRect;                   // width <= 0: the whole window
  bool modalOpen = false;
  ui::Anim modalAnim;
  std::shared_ptr<const Banner> modalErr;
  bool modalSaved = false, showPw = false, focusLogin = false, focusPass = false, focusServer = false,
       serverErr = false, serverSaved = false;
  double animT = 0;  // background clock, for the compositor
  int dropOpen = 0;    // open drop list, 0 none, kResDrop the resolution list
  int dropScroll = 0;  // first visible row
  int dropKey = -1;    // keyboard row, -1 none

  // --- Hover, hits and hit-testing.

  // The hover animation of an id, made at rest with a 0.12 s duration on first use.
  ui::Anim& anim(int id);
  // The eased hover amount of an id: 0 for one that was never hovered.
  double hv(int id) const;
  // Held and still under the mouse.
  bool isPressed(int id) const { return pressed == id && hover == id; }
  // Drops every hit of group g (the others keep their order) and stamps g on new hits.
  void beginHits(int g);
  void addHit(int id, const ui::Rect& r);
  // The newest hit of group g containing the point, 0 for none.
  int hitIn(int g, double x, double y) const;
  // The widget under a point, 0 for none: an open list captures every point, then the
  // window buttons, an open dialog (nothing behind it), the notice, the fixed buttons, the
  // groups 4, 7, 3, 1, and on the settings page the update-server edit box.
  int hitTest(double x, double y) const;
  // The rectangle to repaint when a widget's look changes: its fixed rectangle united with
  // its hits, grown by 14 for a glow; none when it has no area. The window buttons, the
  // navigation entries and the status tiles draw their hover inside their own rectangle
  // (each window button's own, not the control box's): theirs is grown by 1, for the
  // anti-aliased edges.
  std::optional<ui::Rect> widgetRect(int id) const;
  // Whether a press here drags the window like a title bar; never while the dialog is open.
  bool isDragArea(double x, double y) const;
  // The status line and progress bar of the current page.
  ui::Rect barRegion() const;
  // The news list less its scroll bar, and the area repainted while it scrolls.
  ui::Rect newsListRect() const;
  ui::Rect scrollRect() const;
  // The navigation's updates entry shows a dot: updating, repairing or update needed.
  bool updatesBadge() const;

  // --- Page frame and widgets. Clickable ones register under the current group.

  // The frame of the current inner page, then the page's own painter.
  void paintPage(ui::Painter& p);
  void pageTitle(ui::Painter& p, std::string_view key);
  void framedBox(ui::Painter& p, const ui::Rect& r);
  // A disabled button ignores hover and registers nothing. Pressed it is drawn 1 lower,
  // and its hit is that rectangle.
  void frameButton(ui::Painter& p, int id, const ui::Rect& r, std::string_view label, const ui::Font& font,
                   bool enabled);
  // Box and label take clicks: 28 + label width from the left.
  void checkbox(ui::Painter& p, int id, const ui::Rect& r, std::string_view label, bool checked);
  // align: 0 left, 1 centred, 2 right (6 in from the edge).
  void link(ui::Painter& p, int id, const ui::Rect& r, std::string_view label, int align);
  // The client folder, or "files.not_found" in red.
  void pathBox(ui::Painter& p, const ui::Rect& r);
  // An input field's frame (the edit box inside shows the text); registers nothing.
  void field(ui::Painter& p, const ui::Rect& r, bool focused, bool errored, IconFunc icon);
  // The frame of the inner pages and the dialog; t from 0 to 1 lights it.
  void ornateFrame(ui::Painter& p, const ui::Rect& r, double t);

  // --- Display controls and the drop-down list.

  void segmented(ui::Painter& p, int base, const ui::Rect& r, std::span<const std::string> labels, int sel,
                 bool hits);
  void dropField(ui::Painter& p, int id, const ui::Rect& r, std::string_view text, bool enabled, bool open);
  // The saved mode is "window" or "fullscreen" and there are choices.
  bool resEnabled() const;
  void paintDisplayControls(ui::Painter& p, const ui::Rect& modeLabel, const ui::Rect& mode,
                            const ui::Rect& resLabel, const ui::Rect& res, int modeBase, int resId, int dropNo,
                            bool hits);
  // The field list n opens under.
  ui::Rect dropAnchor(int n) const;
  struct DropGeometry {
    ui::Rect list;
    int visible = 0;  // rows shown: min(choices, 8)
  };
  DropGeometry dropList() const;
  // Scrolls so that row (unless -1) is visible, then into range.
  void clampDropScroll(int row);
  // Rebuilds group 6 and paints the open list, if any.
  void paintDrop(ui::Painter& p);
  // A row id, else 48 inside the list, else 49.
  int dropHit(double x, double y) const;
  void openDrop(int n);
  void closeDrop();
  // The index of the current resolution among the choices, -1 when absent.
  int resIndex() const;
  void dropMove(int step);
  void dropPick(int i);
  void stepRes(int step);

  // --- Home: cards, play button, notice banner, status line and bar, info strip. Each
  // paints its whole region from the current state, so any of them can be repainted alone.

  // A picture card (the dark fill stands in for a missing picture); registers id over r.
  // No pill without a kicker; the title shrinks from 19 to 13 to fit.
  void artCard(ui::Painter& p, int id, const ui::Rect& r, const ui::ImageRef& img, std::string_view kicker,
               std::string_view title, std::string_view sub);
  // The news, shop and guide cards, ids 8 to 10, under the current group.
  void paintHomeCards(ui::Painter& p);
  // The gold button of the inner pages and the fallback of the home one. Registers no hit
  // (the main button is a fixed rectangle of hitTest). Disabled: grey, no glow, hover
  // ignored; secondary: teal without glow and gloss.
  void goldButton(ui::Painter& p, int id, const ui::Rect& r, std::string_view label, const ui::Font& font,
                  bool enabled, bool secondary);
  // The home page's play button over the play art (layers 6 and 7), or the gold button
  // between two studs without it.
  void paintPlay(ui::Painter& p);
  // The controller's banner in Notice; rebuilds group 2 on every call (nothing while the
  // dialog is open). The body's hit goes first, so the link and close box win over it.
  void paintNotice(ui::Painter& p);
  // The stage text, with the percentage and detail while checking, updating or repairing;
  // the ready text with the server's version once it is known.
  std::string statusText() const;
  // The status text as shown in width at the status font: while it is too wide, the detail's
  // parts are left out from the first (the sizes) to the last (the time left); what is still
  // too wide the text layout trims.
  std::string statusLine(ui::Painter& p, double width) const;
  // The stage part of the status text, and whether the percentage and detail follow it.
  std::string statusStage() const;
  bool statusHasProgress() const;
  // The stage text followed by each non-empty part after "  ·  ". The separator marks a
  // part as the stage's companion, so it stands also when the stage text is empty.
  static std::string joinStatus(std::string stage, std::initializer_list<std::string_view> parts);
  // Checking, updating, repairing, update needed or launching, or a Play press waiting for
  // its check.
  bool barVisible() const;
  // The bar split around the play button and the status line on its plate.
  void paintHomeStatus(ui::Painter& p);
  // The status line and bar at the bottom of an inner page.
  void paintPageStatus(ui::Painter& p);
  // The bar in r; gap > 0 shows it through two windows with that gap between them.
  void progressBar(ui::Painter& p, const ui::Rect& r, double gap);
  // What tile i (0 server, 1 next event, 2 client, 3 account) says.
  struct TileTexts {
    std::string label;  // as translated; shown upper-cased
    std::string value;
    ui::Color color;
  };
  TileTexts tileTexts(int i) const;
  // The strip and its four tiles; registers ids 60 to 63 under the current group.
  void paintStrip(ui::Painter& p);

  // --- Painting passes, window chrome and the sign-in dialog (passes.cpp, chrome.cpp,
  // modal.cpp).

  // One paint of the UI layer, in design units: everything when paintRect has no width,
  // else only the regions that touch it (the window clips the painter to it first). Each
  // region repainted drops and registers its hit group again; the notice, the dialog and
  // the drop list rebuild theirs on every pass. dyn also paints the status line and bar.
  // With a vignette (layer 1) the layer must be clear where it is painted: it is copied in.
  void paintUI(ui::Painter& p, bool dyn);
  // The status line and progress bar of the current page (every frame while they move).
  void paintDynamic(ui::Painter& p);
  // Whether r, grown by the 14-unit repaint margin, overlaps paintRect (always on a full
  // repaint).
  bool touches(const ui::Rect& r) const;
  // The brand with its emblem (or the compass star) and tagline.
  void paintLogo(ui::Painter& p);
  // The gear, minimise and close boxes; they register nothing (fixed rectangles).
  void paintCtrl(ui::Painter& p);
  // The navigation entries: the current page lit, hover fills, the updates badge.
  void paintNav(ui::Painter& p);
  // The social buttons with a link, ids 11 to 13 in their own slots; an empty link has
  // neither button nor hit.
  void paintSocial(ui::Painter& p);
  // The links of the social buttons (chat, messenger, website), by id minus 11.
  std::array<std::string, 3> socialURLs() const;
  // The sign-in dialog at eased opening e: the dimming from e > 0, the panel and its
  // widgets (group 5) from 0.05. It paints the fields' frames only: their text is the
  // native edit boxes', so nothing here reads or draws the password.
  void paintModal(ui::Painter& p, double e);

  // --- Inner pages: the painters paintPage calls inside the frame. Their widgets register
  // in group 3 (the current one), the news cards in group 1.

  // Title, feed note, events box and the scrolled cards. Limits scroll and scrollTarget
  // to the list's new maximum (a shorter feed pulls them back).
  void paintNewsPage(ui::Painter& p);
  // The coming events in r: only rows that fit whole, a glyph by kind.
  void paintEvents(ui::Painter& p, const ui::Rect& r);
  // The heading of a framed box and the hairline under it.
  void boxTitle(ui::Painter& p, const ui::Rect& r, std::string_view key);
  // Six status rows, check and repair, the hint, the launcher's own box.
  void paintUpdatesPage(ui::Painter& p);
  // The client folder and the four file rows. Tests the disk once: whether the game's
  // settings file exists.
  void paintFiles(ui::Painter& p);
  void paintSettingsPage(ui::Painter& p);
  // The switch of a setting key of kSettingSwitches; false for any other key.
  bool settingChecked(std::string_view key) const;
  // The card lights with the hover of its open-shop button: both are id 22.
  void paintShopPage(ui::Painter& p);
  void paintGuidePage(ui::Painter& p);

 private:
  Controller& act_;  // the same controller, for the operations that act
};

// --- Inner pages.

// The settings page's six check boxes, in order: box j has id wid::kChecksFirst + j, shows
// the label key and the switch of the setting key. The click handler maps the same ids
// back to the setting keys.
struct SettingSwitch {
  std::string_view label;  // translation key
  std::string_view key;    // "tray", "autostart", "remember", "bg", "admin" or "crash"
};
inline constexpr std::array<SettingSwitch, 6> kSettingSwitches{{
    {"settings.tray_on_close", "tray"},
    {"settings.autostart", "autostart"},
    {"settings.remember_pw", "remember"},
    {"settings.bg_anim", "bg"},
    {"settings.run_admin", "admin"},
    {"settings.crash_reports", "crash"},
}};

view newView(Controller& ctl, const ui::MainLayout& lay);

// --- The play button's outline and label.

// The closed outline of the play button in r as 14 points (x, y pairs): the corners cut by
// chamfer, and a point sticking out by notch at mid-height on the left and the right.
std::array<double, 28> playShape(const ui::Rect& r, double notch, double chamfer);
// Where the logo draws an emblem of w x h in its box: contained in the 92-unit square at
// the top of the box, centred.
ui::Rect emblemRect(const ui::Rect& box, int w, int h);
// The label centred in r with its shadow, shrunk by 1 (down to 14) until it fits r.W - 36;
// greyed when not enabled.
void playLabel(ui::Painter& p, std::string_view text, const ui::Rect& r, const ui::Font& font, bool enabled);

}  // namespace app
