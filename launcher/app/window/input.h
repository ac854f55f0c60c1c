// What the mouse, the keys and the three edit boxes do to the window: hover, press and
// click on the widgets the views registered, the wheel, the main window's keys, page
// switches, and the sign-in dialog's and update-server field's logic.
//
//   app::input in(view, controller, host);      // host: the window's native side
//   in.scale = 1.5;                             // pixels per design unit
//   in.onLButtonDown(x, y);  in.onLButtonUp(x, y);   // client pixels
//   if (!in.onKey(VK_ESCAPE, false)) ... default handling ...
//
// Portable: everything native (capture, focus, the boxes' text and visibility, posting a
// message to the window) goes through inputHost, which the window implements over Win32
// and tests implement with a fake. UI thread only.
//
// The password never stays longer than a sign-in needs: what submitModal reads from the box
// lives in one buffer that is wiped once Play has it, and nothing here logs it.
#pragma once

#include <string>
#include <string_view>

#include "launcher/app/core/controller.h"
#include "launcher/app/views/view.h"

namespace app {

// The window's three edit boxes; none is the main window itself.
enum class box {
  none,      // the main window (no box)
  login,     // the dialog's login box
  password,  // the dialog's password box
  server,    // the settings page's update-server box
};

// The saved-password mask: ten WORD JOINER characters (U+2060). While the dialog stands for
// the remembered password the password box holds exactly this; the password itself never
// goes into a box.
inline constexpr std::string_view kPasswordMask =
    "\u2060\u2060\u2060\u2060\u2060\u2060\u2060\u2060\u2060\u2060";

// Messages the boxes post to the window, so that their keys act after the box's own
// handling has returned.
enum class boxMsg {
  submit,       // submit the dialog (Enter in a dialog box)
  closeDialog,  // close the dialog (Esc in a dialog box)
  applyServer,  // apply the update-server address (Enter in its box)
};

// The native side of the window.
class inputHost {
 public:
  virtual ~inputHost() = default;
  // Mouse capture for the main window, and its release.
  virtual void setCapture(bool on) = 0;
  // Asks for one mouse-leave notification.
  virtual void trackLeave() = 0;
  // The keyboard focus: to a box, or to the main window for box::none.
  virtual void focus(box b) = 0;
  virtual box focused() const = 0;
  // A box shown (without activating it) or hidden, and whether it is shown.
  virtual void show(box b, bool on) = 0;
  virtual bool shown(box b) const = 0;
  // A box's text (UTF-8), replaced whole; selecting it all; repainting it.
  virtual std::string text(box b) const = 0;
  virtual void setText(box b, std::string_view text) = 0;
  virtual void selectAll(box b) = 0;
  virtual void repaint(box b) = 0;
  // The password box shows its text plainly (true) or as dots.
  virtual void setPasswordPlain(bool plain) = 0;
  virtual void post(boxMsg msg) = 0;
  // Window operations: close (WM_CLOSE), minimise.
  virtual void close() = 0;
  virtual void minimize() = 0;
  // The whole UI layer repainted by the next render, requested now.
  virtual void invalidate() = 0;
  virtual void ensureTimer() = 0;
  // Services of other parts of the window.
  virtual void refreshDisplay() = 0;
  virtual void openFolder(const std::string& path) = 0;
  virtual void setAutostart(bool on) = 0;
  virtual void bgSettingChanged() = 0;
};

// What WM_NCHITTEST answers.
inline constexpr int kHitClient = 1;   // HTCLIENT
inline constexpr int kHitCaption = 2;  // HTCAPTION

// The virtual keys onKey and onBoxKey look at.
namespace vk {
inline constexpr int kTab = 9;
inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;
inline constexpr int kUp = 38;
inline constexpr int kDown = 40;
inline constexpr int kA = 'A';
}  // namespace vk

// The edit-box notifications the window passes on.
enum class boxNote {
  setFocus,   // EN_SETFOCUS
  killFocus,  // EN_KILLFOCUS
  change,     // EN_CHANGE
};

class input {
 public:
  input(view& v, Controller& ctl, inputHost& host) : v_(v), ctl_(ctl), host_(host) {}

  double scale = 1;       // pixels per design unit
  bool tracking = false;  // a leave notification is asked for the mouse's current stay
  box lastFocus = box::none;  // the box to give the focus back to (see onActivate)
  std::string closeReason;    // why the window was asked to close, for its log

  // --- Mouse. Points are client pixels.

  // kHitClient on a widget or off the drag areas, else kHitCaption.
  int ncHitTest(double x, double y) const;
  void setHover(int id);
  void onMouseMove(double x, double y);
  void onMouseLeave();
  // Button down (also a double click) and up; losing the capture ends a press unclicked.
  void onLButtonDown(double x, double y);
  void onLButtonUp(double x, double y);
  void onCaptureLost();
  // delta: the wheel's signed rotation, 120 a notch, positive away from the user.
  void onWheel(int delta, double x, double y);
  // The hand cursor (true) or the arrow.
  bool handCursor() const { return clickable(v_.hover); }

  // --- Actions.

  void click(int id);
  void doMain();
  // A key of the main window; false leaves it to the default handling.
  bool onKey(int key, bool shift);
  void setPage(ui::Page p);

  // --- Edit boxes and the sign-in dialog.

  // Which edit boxes are shown: the update-server box only on the settings page without
  // dialog or drop-down list.
  void syncEdits();
  // A key pressed in a box; true when the launcher handled it (the box never sees it).
  bool onBoxKey(box b, int key, bool ctrl);
  // A character typed in a box; true when it is dropped.
  static bool swallowChar(box b, char32_t c);
  // What a paste of text (UTF-8) puts into a box: the first line, as a one-line box takes
  // it, less every character typing would drop.
  static std::string filterPaste(box b, std::string_view text);
  void onBoxNote(box b, boxNote note);
  // The text an empty, unfocused box shows in grey.
  std::string placeholder(box b) const;
  // Tab in box b: the dialog's other box, with its text selected as in Windows dialogs;
  // from any other box the main window.
  void focusNext(box b);
  // The window was deactivated (remember the focused dialog box) or got the focus back
  // (return it there while the dialog is open and no list is).
  void onDeactivate();
  void onMainFocus();

  void openModal();
  void closeModal();
  void setPasswordVisible(bool on);
  void togglePasswordVisible();
  void takeModalError();
  void submitModal();
  void toggleRemember();
  void applyServerField();
  void loadServerField();

 private:
  void emptyMaskedPassword();
  void clearFieldError();
  // Tab into a dialog box: the focus, with its text selected so that typing replaces what
  // the box held, as in any Windows dialog.
  void tabInto(box b);
  view& v_;
  Controller& ctl_;
  inputHost& host_;
};

// The folder part of a path: up to its last "\" or "/", the whole path without one.
std::string dirOf(std::string_view path);

}  // namespace app
