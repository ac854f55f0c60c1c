/*
 * Turns mouse, key and edit-box events into changes of the view's state, calls on the controller
 * and requests to the host. Mouse points are divided by scale before hit testing, and a button
 * press becomes an action in click only when the release lands on the same widget. Keys in the
 * main window go through onKey and keys in an edit box through onBoxKey, which posts Enter and
 * dialog-closing Esc to the window instead of acting inside the box's own handling. The view's
 * page, modalOpen and dropOpen are the shared state: syncEdits derives the visibility of the
 * update-server box from them, so it has to run after they change. The flags modalSaved, serverErr
 * and serverSaved are also cleared by change notifications from the boxes, which makes the order
 * of setting text and flags matter.
 */
#include "launcher/app/window/input.h"

#include "base/crypto.h"

namespace app {

// "D:\game\sys.cfg" gives "D:\game", and "a/b/" gives "a/b", since only the last separator and
// what follows it go.
std::string dirOf(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(0, cut));
}

// ---- Mouse ------------------------------------------------------------------------------

int input::ncHitTest(double x, double y) const {
  // Layout and hit testing work in design units: at scale 1.5, client pixel 300 is unit 200.
  const double ux = x / scale, uy = y / scale;
  // Widgets win over the drag area they lie on. Answering caption there would make Windows treat
  // the press as a window drag, and onLButtonDown would not see it as a client click.
  if (v_.hitTest(ux, uy) != wid::kNone || !v_.isDragArea(ux, uy)) return kHitClient;
  return kHitCaption;
}

// Fades the old widget out and the new one in. The early return keeps repeated mouse moves over
// one widget from setting the animations again.
void input::setHover(int id) {
  if (id == v_.hover) return;
  v_.anim(v_.hover).Set(0);
  v_.hover = id;
  if (id != wid::kNone) v_.anim(id).Set(1);
  host_.ensureTimer();
}

void input::onMouseMove(double x, double y) {
  // A leave request is good for one notification, so it is made once per stay; onMouseLeave clears
  // the flag and the next move asks again.
  if (!tracking) {
    host_.trackLeave();
    tracking = true;
  }
  int id = v_.hitTest(x / scale, y / scale);
  // While the button is held only the pressed widget lights up.
  if (v_.pressed != 0 && id != v_.pressed) id = wid::kNone;
  setHover(id);
}

void input::onCaptureLost() {
  // A normal release also gives up the capture, but onLButtonUp has cleared pressed by then, so
  // only a press that was cut short gets past this check.
  if (v_.pressed == 0) return;
  // The pressed look goes at once, not with whatever repaints next.
  v_.pressed = 0;
  host_.invalidate();
}

void input::onMouseLeave() {
  tracking = false;
  // During a press the hover is left to onMouseMove, which compares the widget under the mouse
  // with the pressed one.
  if (v_.pressed == 0) setHover(wid::kNone);
}

void input::onLButtonDown(double x, double y) {
  const int id = v_.hitTest(x / scale, y / scale);
  switch (id) {
    case wid::kNone:
    case wid::kNoticeBody:
    case wid::kDropInside:
    case wid::kModalPanel:
    case wid::kModalOutside:
      // A click beside the update-server box ends its editing.
      if (v_.page == ui::Page::Settings && host_.focused() == box::server) host_.focus(box::none);
      return;
    case wid::kServerBox:
      host_.focus(box::server);
      return;
    // The click that closes the list is used up by it: nothing is pressed, so the release that
    // follows does no action.
    case wid::kDropOutside:
      v_.closeDrop();
      setHover(wid::kNone);
      host_.invalidate();
      return;
    case wid::kLoginBox:
      host_.focus(box::login);
      return;
    case wid::kPasswordBox:
      host_.focus(box::password);
      return;
    default:
      // Only the press is recorded here; the action waits for the release. The capture makes the
      // release arrive even when the mouse has left the window by then.
      v_.pressed = id;
      host_.setCapture(true);
      host_.invalidate();
  }
}

void input::onLButtonUp(double x, double y) {
  if (v_.pressed == 0) return;
  const int id = v_.pressed;
  // Cleared before the capture is released, because the release itself can report a lost capture
  // and onCaptureLost must then find no press. The id was copied first for the comparison below.
  v_.pressed = 0;
  host_.setCapture(false);
  // Letting go over another widget, or over none, cancels the press.
  if (v_.hitTest(x / scale, y / scale) == id) click(id);
  // The click may have changed what lies under the mouse.
  setHover(v_.hitTest(x / scale, y / scale));
  host_.invalidate();
}

void input::onWheel(int delta, double x, double y) {
  const double ux = x / scale, uy = y / scale;
  // Only the direction counts for lists: a delta of 120 or 240 is one step up, -120 one step down.
  const int step = delta > 0 ? -1 : 1;
  // An open list takes the wheel wherever the mouse is, and after it an open dialog blocks the
  // page behind it.
  if (v_.dropOpen != 0) {
    v_.dropScroll += step;
    v_.clampDropScroll(-1);
    host_.invalidate();
    return;
  }
  if (v_.modalOpen) return;
  if (v_.page == ui::Page::Settings && v_.lay.Settings.Res.Contains(ux, uy)) {
    v_.stepRes(step);
    return;
  }
  if (v_.page == ui::Page::News && v_.newsListRect().InsetXY(-24, 0).Contains(ux, uy)) {
    const ui::Rect list = v_.newsListRect();
    const double max = ui::NewsMaxScroll(list, static_cast<int>(ctl_.News().size()));
    // One notch is 84 units: delta 120 lowers the target by 84, -240 raises it by 168, and a
    // high-resolution wheel's 30 lowers it by 21. ClampScroll then holds the result to the range
    // given by max. Only the target moves here; the timer is started for the rest.
    v_.scrollTarget = ui::ClampScroll(v_.scrollTarget - delta / 120.0 * 84, max);
    host_.ensureTimer();
  }
}

// ---- Actions ----------------------------------------------------------------------------

namespace {

// The toggle keys of the six settings check boxes, in id order.
constexpr std::string_view kToggleKeys[] = {"tray", "autostart", "remember", "bg", "admin", "crash"};
// These tables are indexed by a widget id minus the first id of its group, so their order and
// length must match the id ranges tested in click.
constexpr std::string_view kAfterStart[] = {"tray", "close", "nothing"};
constexpr std::string_view kModes[] = {"game", "window", "borderless", "fullscreen"};
constexpr Lang kLangs[] = {Lang::ru, Lang::uk, Lang::en};

}  // namespace

// Tests run from top to bottom and the first match wins. The last range, from kResRowFirst up, has
// no upper bound, so a new id above it needs its own test earlier in the chain. The repaint at the
// end covers every branch.
void input::click(int id) {
  using namespace wid;
  auto open = [this](const std::string& url) { ctl_.OpenURL(url); };
  if (id == kClose) {
    closeReason = "user clicked the close button";
    host_.close();
  } else if (id == kMin) {
    host_.minimize();
  } else if (id == kGear) {
    setPage(ui::Page::Settings);
  } else if (id == kMain) {
    doMain();
  } else if (id == kNoticeAction) {
    // An action that leads to the settings page is handled here because paging belongs to this
    // class; the controller runs the others.
    if (ctl_.Banner && ctl_.Banner->Action == ActionSettings) {
      ctl_.DismissBanner();
      setPage(ui::Page::Settings);
    } else {
      ctl_.DoBannerAction();
    }
  } else if (id == kNoticeClose) {
    ctl_.DismissBanner();
  } else if (id == kCardNews) {
    open(ctl_.HomeNews().Link);
  } else if (id == kCardShop || id == kShopOpen) {
    open(ctl_.ShopURL());
  } else if (id == kCardGuide || id == kGuideOpen) {
    open(ctl_.GuideURL());
  } else if (id >= kSocialFirst && id < kSocialFirst + 3) {
    // The local copy keeps the strings alive while urls points into it.
    const Social links = ctl_.SocialLinks();
    const std::string* urls[] = {&links.Chat, &links.Messenger, &links.Site};
    open(*urls[id - kSocialFirst]);
  } else if (id == kCheckNow) {
    ctl_.CheckNow();
  } else if (id == kRepair) {
    ctl_.Repair();
  } else if (id == kCheckLauncher) {
    ctl_.CheckLauncherUpdate();
  } else if (id == kChangeFolder) {
    ctl_.ChooseFolder();
  } else if (id == kOpenClient) {
    host_.openFolder(ctl_.ClientRoot);
  } else if (id == kOpenGameCfg) {
    if (std::string path = ctl_.SystemCfgPath(); !path.empty()) host_.openFolder(dirOf(path));
  } else if (id == kOpenLogs) {
    host_.openFolder(ctl_.LogsDir());
  } else if (id == kDownload) {
    open(ctl_.FilesURL());
  } else if (id == kTopUp) {
    open(ctl_.TopUpURL());
  } else if (id == kRules) {
    open(ctl_.RulesURL());
  } else if (id >= kLangFirst && id < kLangFirst + 3) {
    ctl_.SetLang(kLangs[id - kLangFirst]);
    v_.scroll = v_.scrollTarget = 0;
    // The placeholders change language.
    for (box b : {box::login, box::password, box::server}) host_.repaint(b);
  } else if (id >= kChecksFirst && id < kChecksFirst + 6) {
    // For example, kChecksFirst + 2 is "remember". Three keys need more than a plain toggle: "bg"
    // must tell the window, "remember" may have to drop the saved-password mask, and "autostart"
    // is handed to the host with the wanted new value.
    const std::string_view key = kToggleKeys[id - kChecksFirst];
    if (key == "bg") {
      ctl_.Toggle(key);
      host_.bgSettingChanged();
    } else if (key == "remember") {
      toggleRemember();
    } else if (key == "autostart") {
      host_.setAutostart(!ctl_.S.Autostart);
    } else {
      ctl_.Toggle(key);
    }
  } else if (id >= kAfterFirst && id < kAfterFirst + 3) {
    ctl_.SetAfterStart(kAfterStart[id - kAfterFirst]);
  } else if (id >= kModeFirst && id < kModeFirst + 4) {
    v_.closeDrop();
    ctl_.SetDisplayMode(kModes[id - kModeFirst]);
  } else if (id == kResField) {
    if (v_.dropOpen == kResDrop) {
      v_.closeDrop();
    } else {
      host_.refreshDisplay();
      // The list can still be closed after this call, so dropOpen is read again before the focus
      // is taken away from a box.
      v_.openDrop(kResDrop);
      // The arrow keys move in the list.
      if (v_.dropOpen != 0) host_.focus(box::none);
    }
    syncEdits();
  } else if (id == kSkipIntro) {
    ctl_.Toggle("intro");
  } else if (id == kServerApply) {
    applyServerField();
  } else if (id == kServerReset) {
    ctl_.SetUpdateURL("");  // the built-in address is always accepted
    loadServerField();
    // Set after the field is loaded: a change note from the box clears both flags in onBoxNote and
    // would wipe out the confirmation.
    v_.serverErr = false;
    v_.serverSaved = true;
  } else if (id == kLogout) {
    ctl_.Logout();
    // The mask stands for a remembered sign-in, so the flag ends with the logout and both boxes
    // are emptied.
    v_.modalSaved = false;
    host_.setText(box::login, "");
    host_.setText(box::password, "");
  } else if (id == kSubmit) {
    submitModal();
  } else if (id == kCancel) {
    closeModal();
  } else if (id == kRemember) {
    toggleRemember();
  } else if (id == kRegister) {
    open(ctl_.RegisterURL());
  } else if (id == kForgot) {
    open(ctl_.CabinetURL());
  } else if (id == kEye) {
    togglePasswordVisible();
  } else if (id == kTileFirst) {
    ctl_.RefreshStatus();
  } else if (id == kTileFirst + 1) {
    setPage(ui::Page::News);
  } else if (id == kTileFirst + 2) {
    setPage(ui::Page::Updates);
  } else if (id == kTileFirst + 3) {
    // Without a stored login the tile leads to registration, otherwise to the account pages.
    open(ctl_.S.Login.empty() ? ctl_.RegisterURL() : ctl_.CabinetURL());
  } else if (id >= kNavFirst && id < kNavFirst + ui::kPageCount) {
    setPage(static_cast<ui::Page>(id - kNavFirst));
  } else if (id >= kNewsCardFirst && id < kResRowFirst) {
    const auto& news = ctl_.News();
    // The id range is wider than the list, so the index is checked against the current number of
    // news items.
    if (size_t i = id - kNewsCardFirst; i < news.size()) open(news[i].URL);
  } else if (id >= kResRowFirst) {
    v_.dropPick(id - kResRowFirst);
    syncEdits();
  }
  host_.invalidate();
}

// Both the main button and Enter come here, so the enabled check guards both. In PhaseReady the
// dialog must collect a login first; submitModal then calls Play.
void input::doMain() {
  if (!ctl_.ButtonEnabled()) return;
  if (ctl_.Phase == PhaseReady) {
    openModal();
  } else {
    ctl_.MainAction();
  }
}

// An open list gets the keys first, then the dialog, then the page. Esc therefore undoes one layer
// at a time: it closes the list, then the dialog, then returns to Home, and on Home it is left to
// the default handling.
bool input::onKey(int key, bool shift) {
  if (v_.dropOpen != 0) {
    switch (key) {
      case vk::kTab:
      case vk::kEsc:
        v_.closeDrop();
        break;
      case vk::kEnter:
        v_.dropPick(v_.dropKey);
        break;
      case vk::kUp:
        v_.dropMove(-1);
        break;
      case vk::kDown:
        v_.dropMove(1);
        break;
      default:
        return false;
    }
    syncEdits();
    host_.invalidate();
    return true;
  }
  switch (key) {
    case vk::kTab:
      if (!v_.modalOpen) return false;
      // Tab enters the dialog at its first box and Shift+Tab at its last.
      tabInto(shift ? box::password : box::login);
      return true;
    case vk::kEnter:
      if (v_.modalOpen) {
        submitModal();
      } else {
        doMain();
      }
      return true;
    case vk::kEsc:
      if (v_.modalOpen) {
        closeModal();
      } else if (v_.page != ui::Page::Home) {
        setPage(ui::Page::Home);
      } else {
        return false;
      }
      return true;
    default:
      return false;
  }
}

void input::setPage(ui::Page p) {
  if (p == v_.page) return;
  v_.page = p;
  // The wheel moves only the target, so both values are reset; otherwise the old page's offset
  // would carry over.
  v_.scroll = v_.scrollTarget = 0;
  v_.closeDrop();
  if (p == ui::Page::Settings) {
    host_.refreshDisplay();
    loadServerField();
    v_.serverErr = v_.serverSaved = false;
  }
  // Must follow the changes to page and the list above, since it reads both.
  syncEdits();
  // The hovered widget belonged to the old page; the next mouse move finds the new one.
  setHover(wid::kNone);
  host_.invalidate();
}

// ---- Edit boxes -------------------------------------------------------------------------

void input::syncEdits() {
  const bool want = v_.page == ui::Page::Settings && !v_.modalOpen && v_.dropOpen == 0;
  // The host is called only when the state differs, so calling this after any change costs nothing
  // visible.
  if (want != host_.shown(box::server)) host_.show(box::server, want);
}

bool input::onBoxKey(box b, int key, bool ctrl) {
  switch (key) {
    case vk::kTab:
      focusNext(b);
      return true;
    case vk::kEnter:
      host_.post(b == box::server ? boxMsg::applyServer : boxMsg::submit);
      return true;
    case vk::kEsc:
      if (b == box::server) {
        // Esc drops what was typed and puts the stored address back.
        loadServerField();
        v_.serverErr = v_.serverSaved = false;
        host_.focus(box::none);
        host_.invalidate();
      } else {
        host_.post(boxMsg::closeDialog);
      }
      return true;
    case vk::kA:
      // Without Ctrl this is the ordinary letter and must reach the box.
      if (!ctrl) return false;
      host_.selectAll(b);
      return true;
    default:
      return false;
  }
}

bool input::swallowChar(box b, char32_t c) {
  // Ctrl+A, Tab, Ctrl+Enter, Enter, Esc and Ctrl+Backspace would beep or insert a control
  // character; logins and addresses hold no spaces.
  switch (c) {
    case 1:
    case 9:
    case 10:
    case 13:
    case 27:
    case 127:
      return true;
    case ' ':
      // A space may be part of a password, so only the other boxes drop it.
      return b != box::password;
    default:
      return false;
  }
}

std::string input::filterPaste(box b, std::string_view text) {
  // Without a line break find_first_of gives npos and the whole text stays. Pasting "ab c", a line
  // break and "d" into the login box yields "abc"; the password box would get "ab c". Text that
  // starts with a line break yields nothing.
  text = text.substr(0, text.find_first_of("\r\n"));
  std::string kept;
  kept.reserve(text.size());
  // Every character the typing filter looks at is ASCII, so bytes of longer UTF-8
  // sequences (all 0x80 and above) pass as they are.
  for (char c : text) {
    if (!swallowChar(b, static_cast<unsigned char>(c))) kept += c;
  }
  return kept;
}

void input::clearFieldError() {
  // A copy: clearing the controller's error ends the text it refers to.
  const std::string field = ctl_.FieldError;
  if (!field.empty()) ctl_.ClearFieldError(field);
}

// Clears the box only if it holds the mask, so a password the user typed survives. Callers reset
// modalSaved first; the repaint then shows the placeholder that fits the new state.
void input::emptyMaskedPassword() {
  if (host_.text(box::password) == kPasswordMask) host_.setText(box::password, "");
  host_.repaint(box::password);
}

void input::onBoxNote(box b, boxNote note) {
  switch (note) {
    case boxNote::setFocus:
      v_.closeDrop();
      lastFocus = b;
      // Typing then replaces the mask instead of adding to it.
      if (b == box::password && host_.text(b) == kPasswordMask) host_.selectAll(b);
      host_.invalidate();
      return;
    case boxNote::killFocus:
      host_.invalidate();
      return;
    case boxNote::change:
      if (b == box::login) {
        // The remembered password belongs to the stored login only. Changing "abc" to "abcd" ends
        // the saved state and removes the mask, so the user has to type a password.
        if (v_.modalSaved && host_.text(b) != ctl_.S.Login) {
          v_.modalSaved = false;
          emptyMaskedPassword();
        }
        ctl_.ClearFieldError("login");
      } else if (b == box::password) {
        // Any text other than the mask is the user's own, so the dialog no longer stands for the
        // remembered password.
        if (v_.modalSaved && host_.text(b) != kPasswordMask) v_.modalSaved = false;
        ctl_.ClearFieldError("password");
      } else if (b == box::server && (v_.serverErr || v_.serverSaved)) {
        v_.serverErr = v_.serverSaved = false;
        host_.invalidate();
      }
      return;
  }
}

std::string input::placeholder(box b) const {
  switch (b) {
    case box::login:
      return ctl_.T("login.placeholder");
    case box::password:
      return ctl_.T(v_.modalSaved ? "password.saved" : "password.placeholder");
    case box::server:
      // An empty box means the built-in server.
      return ctl_.Config().UpdateURL;
    case box::none:
      break;
  }
  return {};
}

void input::focusNext(box b) {
  if (b == box::login) {
    tabInto(box::password);
  } else if (b == box::password) {
    tabInto(box::login);
  } else {
    host_.focus(box::none);
  }
}

void input::tabInto(box b) {
  host_.focus(b);
  host_.selectAll(b);
}

void input::onDeactivate() {
  // Other focus holders leave lastFocus as it was.
  if (box b = host_.focused(); b == box::login || b == box::password) lastFocus = b;
}

void input::onMainFocus() {
  // lastFocus is none when the dialog opened with a remembered password; the main window then
  // keeps the keyboard and Enter reaches submitModal through onKey.
  if (v_.modalOpen && v_.dropOpen == 0 && lastFocus != box::none) host_.focus(lastFocus);
}

void input::openModal() {
  if (v_.modalOpen) return;
  v_.modalOpen = true;
  v_.closeDrop();
  v_.modalErr = nullptr;
  clearFieldError();
  ctl_.SetDialogOpen(true);
  v_.modalAnim.Duration = 0.16;
  v_.modalAnim.Set(1);
  setPasswordVisible(false);
  host_.setText(box::login, ctl_.S.Login);
  // Set before the mask goes in, so that a change note caused by setText sees a matching flag and
  // text and leaves the saved state alone.
  v_.modalSaved = ctl_.HasSavedPassword();
  host_.setText(box::password, v_.modalSaved ? kPasswordMask : "");
  host_.show(box::login, true);
  host_.show(box::password, true);
  syncEdits();
  if (v_.modalSaved) {
    // Enter submits the remembered password at once.
    lastFocus = box::none;
    host_.focus(box::none);
  } else {
    // The focus goes to the first box that still needs typing: the login if none is stored, else
    // the password.
    lastFocus = ctl_.S.Login.empty() ? box::login : box::password;
    host_.focus(lastFocus);
  }
  setHover(wid::kNone);
  host_.ensureTimer();
  host_.repaint(box::password);
  host_.invalidate();
}

// Undoes openModal and empties the password box, so no typed password outlives the dialog. The
// login text may stay, as openModal sets it anew.
void input::closeModal() {
  if (!v_.modalOpen) return;
  v_.modalOpen = false;
  v_.closeDrop();
  v_.modalErr = nullptr;
  clearFieldError();
  v_.modalAnim.Set(0);
  host_.show(box::login, false);
  host_.show(box::password, false);
  host_.setText(box::password, "");
  v_.modalSaved = false;
  setPasswordVisible(false);
  syncEdits();
  lastFocus = box::none;
  host_.focus(box::none);
  setHover(wid::kNone);
  host_.ensureTimer();
  host_.invalidate();
  // Last: it may retry a launcher restart that waited for the dialog.
  ctl_.SetDialogOpen(false);
}

void input::setPasswordVisible(bool on) {
  v_.showPw = on;
  host_.setPasswordPlain(on);
  host_.repaint(box::password);
}

void input::togglePasswordVisible() {
  // The remembered password is never revealed: showing the mask empties it.
  if (!v_.showPw && host_.text(box::password) == kPasswordMask) {
    host_.setText(box::password, "");
    v_.modalSaved = false;
  }
  setPasswordVisible(!v_.showPw);
  host_.focus(box::password);
}

// Moves an error from the main window's banner into the dialog, so it is shown in one place; other
// kinds of banner stay where they are. The focus then goes to the field the controller blames.
void input::takeModalError() {
  if (ctl_.Banner && ctl_.Banner->Kind == BannerError) {
    v_.modalErr = ctl_.Banner;
    ctl_.DismissBanner();
  }
  if (ctl_.FieldError == "login") {
    host_.focus(box::login);
  } else if (ctl_.FieldError == "password") {
    host_.focus(box::password);
  }
}

void input::submitModal() {
  const std::string login = host_.text(box::login);
  std::string password = host_.text(box::password);
  const bool masked = password == kPasswordMask;
  // A mask without the saved state stands for nothing and must not be sent as a password.
  if (masked && !v_.modalSaved) password.clear();
  // An empty box counts like the mask while the saved state holds. A typed password skips this
  // block and is used as it is.
  if ((password.empty() || masked) && v_.modalSaved) {
    Controller::Credentials saved = ctl_.RememberedCredentials();
    base::SecureWipe(password);
    password.clear();
    // The remembered password is used only with the login it was saved for. Otherwise it stays in
    // saved, is wiped by the next line, and Play gets an empty password.
    if (saved.ok && saved.login == login) password.swap(saved.password);
    base::SecureWipe(saved.password);
  }
  v_.modalErr = nullptr;
  const bool started = ctl_.Play(login, password);
  // Wiped before the result is looked at, so success and refusal are both covered. On refusal the
  // dialog stays open with its text for another try.
  base::SecureWipe(password);
  if (started) {
    closeModal();
  } else {
    takeModalError();
    host_.invalidate();
  }
}

void input::toggleRemember() {
  ctl_.SetRemember(!ctl_.S.Remember);
  // The setting is read again after SetRemember, so the mask goes only when remembering really
  // ended up off.
  if (!ctl_.S.Remember && v_.modalSaved) {
    v_.modalSaved = false;
    emptyMaskedPassword();
  }
}

void input::applyServerField() {
  if (ctl_.SetUpdateURL(host_.text(box::server))) {
    // Shows the address as it was stored. The flags follow because a change note from this call
    // would clear them. After a refusal the typed text stays for correction.
    loadServerField();
    v_.serverErr = false;
    v_.serverSaved = true;
    host_.focus(box::none);
  } else {
    v_.serverErr = true;
    v_.serverSaved = false;
  }
}

// An empty stored address leaves the box empty, and placeholder then supplies the address in use.
void input::loadServerField() { host_.setText(box::server, ctl_.S.UpdateURL); }

}  // namespace app
