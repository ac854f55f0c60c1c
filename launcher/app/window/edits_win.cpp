// The window's three native edit boxes (login, password, update server) and the native side
// the input dispatch works through.
#include <windows.h>

#include <cmath>
#include <exception>

#include "base/text.h"
#include "launcher/app/ui/color.h"
#include "launcher/app/ui/trim.h"
#include "launcher/app/win32/bind.h"
#include "launcher/app/win32/gdi.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/window.h"

namespace app {
namespace {

window* boxOwner = nullptr;  // the window whose boxes editProcThunk serves

// The system calls this procedure, so no exception may leave it; with noexcept, an escaping one
// would end the process. Both handlers turn it into a message result through procFailed.
LRESULT CALLBACK editProcThunk(HWND box, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  window* w = boxOwner;
  if (!w) return win32::DefWindowProc(box, msg, wp, lp);
  try {
    return w->editProc(box, msg, wp, lp);
  } catch (const std::exception& e) {
    return w->procFailed("editProc", msg, e.what());
  } catch (...) {
    return w->procFailed("editProc", msg, "unknown exception");
  }
}

constexpr COLORREF gdiColour(ui::Color c) {
  // A COLORREF keeps red in its lowest byte while ARGB keeps blue there, so the channels are taken
  // apart and put together anew. Alpha is dropped.
  return RGB((c.ARGB >> 16) & 0xFF, (c.ARGB >> 8) & 0xFF, c.ARGB & 0xFF);
}

}  // namespace

void window::createEdits() {
  // Set before any box gets the new procedure: without an owner the thunk passes messages to
  // DefWindowProc and the box would not act as an edit box.
  boxOwner = this;
  edits.editBrush = win32::CreateSolidBrush(ui::FieldBgRGB);
  struct spec {
    HWND* handle;
    int id;
    DWORD style;
    int limit;
  };
  // Each row gives where the handle goes, the control id, the extra style and the longest text a
  // user can enter. The boxes start hidden at a dummy size; layoutEdits gives them their real
  // place.
  const spec specs[] = {
      {&edits.editLogin, kEditLoginId, 0, 32},
      {&edits.editPass, kEditPassId, ES_PASSWORD, 128},
      {&edits.editServer, kEditServerId, 0, 256},
  };
  for (const spec& s : specs) {
    HWND h = win32::CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL | s.style, 0, 0, 10, 10, hwnd,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)), inst);
    // A box that cannot be created is skipped and the others are still made, which is why the
    // methods below test a handle before using it.
    if (!h) continue;
    *s.handle = h;
    win32::SendMessage(h, EM_SETLIMITTEXT, s.limit, 0);
    // editProc finds the box's former procedure here with at(), which throws for a missing handle,
    // so every box given the thunk needs its entry.
    edits.editPrev[h] = win32::SetWindowProc(h, &editProcThunk);
  }
  if (ctl) setText(box::login, ctl->S.Login);
  setPasswordPlain(false);
}

void window::fitEdits() {
  // A new font gives an edit box margins of the font's own; the typed text must start where
  // the placeholder does.
  for (HWND box : {edits.editLogin, edits.editPass, edits.editServer}) {
    if (!box) continue;
    win32::SendMessage(box, WM_SETFONT, reinterpret_cast<WPARAM>(edits.editFont), TRUE);
    win32::SendMessage(box, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
  }
}

void window::layoutEdits() {
  if (!views) return;
  // The text line is 1.45 times a 15 unit font size: 21.75 pixels at scale 1, before rounding.
  const int lineH = ui::Nearest(15 * scale * 1.45);
  struct place {
    HWND h;
    const ui::Rect& field;
    double right;
  };
  const place places[] = {
      {edits.editLogin, views->lay.Modal.LoginField, 12},
      {edits.editPass, views->lay.Modal.PasswordField, 50},
      {edits.editServer, views->lay.Settings.Server, 12},
  };
  for (const place& p : places) {
    if (!p.h) continue;
    const ui::PxRect r = ui::EditBox(p.field, scale, 50, p.right, lineH);
    win32::MoveWindow(p.h, r.X, r.Y, r.W, r.H, true);
  }
}

HWND window::boxHandle(box b) const {
  switch (b) {
    case box::login:
      return edits.editLogin;
    case box::password:
      return edits.editPass;
    case box::server:
      return edits.editServer;
    case box::none:
      break;
  }
  // box::none stands for the main window. That lets focus(box::none) take the focus out of the
  // boxes, and it is why the methods that act on a box's text or visibility also compare the
  // handle with hwnd.
  return hwnd;
}

box window::boxOf(HWND h) const {
  // Without this test a null handle, as GetFocus can return, would match a box whose own handle is
  // null.
  if (!h) return box::none;
  if (h == edits.editLogin) return box::login;
  if (h == edits.editPass) return box::password;
  if (h == edits.editServer) return box::server;
  return box::none;
}

// Runs ahead of the box's own procedure. Returning 0 keeps a message from the box; whatever is not
// taken here goes on to the former procedure at the end.
LRESULT window::editProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  const WNDPROC prev = edits.editPrev.at(h);
  const box b = boxOf(h);
  switch (msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      if (msg == WM_SETFOCUS) {
        edits.focusedEdit = h;
      } else if (edits.focusedEdit == h) {
        // Only the box on record clears the record, so a box losing focus cannot wipe out another
        // one's entry.
        edits.focusedEdit = nullptr;
      }
      LRESULT r = win32::CallWindowProc(prev, h, msg, wp, lp);
      invalidateAll();  // the field's focus glow
      return r;
    }
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      // The box paints first, since its own painting would cover the placeholder. WM_PRINTCLIENT
      // brings the target context in wp; for WM_PAINT paintPlaceholder fetches one itself.
      LRESULT r = win32::CallWindowProc(prev, h, msg, wp, lp);
      paintPlaceholder(h, msg == WM_PRINTCLIENT ? reinterpret_cast<HDC>(wp) : nullptr);
      return r;
    }
    case WM_KEYDOWN:
      if (userInput && userInput->onBoxKey(b, static_cast<int>(wp), win32::KeyDown(VK_CONTROL))) return 0;
      break;
    case WM_CHAR:
      if (input::swallowChar(b, static_cast<char32_t>(wp))) return 0;
      break;
    case WM_PASTE:
      // A paste goes through the typing filter too; the box's own paste would insert the
      // spaces a login or an address cannot hold.
      if (std::optional<std::string> pasted = win32::ClipboardText(h)) {
        win32::ReplaceSelection(h, input::filterPaste(b, *pasted));
      }
      // Also returned when the clipboard gave no text, so the box's own paste never runs.
      return 0;
    default:
      break;
  }
  return win32::CallWindowProc(prev, h, msg, wp, lp);
}

// Widths are measured with the font selected in dc, so the caller must select the edit font first.
std::string window::placeholderLine(HWND h, HDC dc) const {
  if (!userInput) return {};
  const std::string text = userInput->placeholder(boxOf(h));
  const RECT r = win32::GetClientRect(h);
  // GDI's own end ellipsis is three periods: the cut is made here, so that it ends in the
  // same "…" as every other text of the window.
  const ui::WidthOf width = [dc](std::string_view s) { return static_cast<double>(win32::TextWidth(dc, s)); };
  // One pixel less than the client width, matching the pixel by which paintPlaceholder moves the
  // text to the right.
  return ui::FitText(text, r.right - r.left - 1, 0, 0, ui::TextOpts{}, width);
}

void window::paintPlaceholder(HWND h, HDC into) {
  if (!userInput || win32::GetWindowTextLength(h) > 0 || win32::GetFocus() == h) return;
  HDC dc = into ? into : win32::GetDC(h);
  if (!dc) return;
  HGDIOBJ oldFont = edits.editFont ? win32::SelectObject(dc, edits.editFont) : nullptr;
  const std::string line = placeholderLine(h, dc);
  if (!line.empty()) {
    win32::SetTextColor(dc, gdiColour(ui::TextMuted));
    win32::SetBkMode(dc, TRANSPARENT);
    RECT r = win32::GetClientRect(h);
    r.left += 1;
    win32::DrawText(dc, line, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  // The former font goes back in before the context is released, and a context passed in by the
  // caller is not released here.
  if (edits.editFont) win32::SelectObject(dc, oldFont);
  if (!into) win32::ReleaseDC(h, dc);
}

LRESULT window::onCommand(WPARAM wp, LPARAM lp) {
  // For a control's notification lp holds its handle and the high word of wp the code. Menu and
  // accelerator commands have a zero lp, so they end as box::none.
  const box b = boxOf(reinterpret_cast<HWND>(lp));
  if (b == box::none || !userInput) return 0;
  switch (HIWORD(wp)) {
    case EN_SETFOCUS:
      userInput->onBoxNote(b, boxNote::setFocus);
      break;
    case EN_KILLFOCUS:
      userInput->onBoxNote(b, boxNote::killFocus);
      break;
    case EN_CHANGE:
      userInput->onBoxNote(b, boxNote::change);
      break;
    default:
      break;
  }
  return 0;
}

// ---- inputHost ----------------------------------------------------------------------------

void window::setCapture(bool on) {
  if (on) {
    win32::SetCapture(hwnd);
  } else {
    win32::ReleaseCapture();
  }
}

void window::trackLeave() { win32::TrackMouseLeave(hwnd); }

void window::focus(box b) {
  if (HWND h = boxHandle(b)) win32::SetFocus(h);
}

box window::focused() const { return boxOf(win32::GetFocus()); }

void window::show(box b, bool on) {
  // SW_SHOWNA shows the server box without activating it.
  if (HWND h = boxHandle(b); h && h != hwnd) win32::ShowWindow(h, on ? (b == box::server ? SW_SHOWNA : SW_SHOW) : SW_HIDE);
}

bool window::shown(box b) const {
  HWND h = boxHandle(b);
  // Reads the box's own style bit. IsWindowVisible would also require the parent to be visible, so
  // a shown box would count as hidden along with its window.
  return h && h != hwnd && (::GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE) != 0;
}

std::string window::text(box b) const {
  HWND h = boxHandle(b);
  return h && h != hwnd ? win32::GetWindowText(h) : std::string();
}

void window::setText(box b, std::string_view t) {
  // A single-line edit box sends its parent EN_CHANGE for this just as for typing, so callers
  // should expect the change note.
  if (HWND h = boxHandle(b); h && h != hwnd) win32::SetWindowText(h, t);
}

void window::selectAll(box b) {
  if (HWND h = boxHandle(b); h && h != hwnd) win32::SendMessage(h, EM_SETSEL, 0, -1);
}

void window::repaint(box b) {
  if (HWND h = boxHandle(b); h && h != hwnd) win32::InvalidateRect(h, nullptr, true);
}

void window::setPasswordPlain(bool plain) {
  // A password character of 0 makes the box show the text itself.
  if (edits.editPass) win32::SendMessage(edits.editPass, EM_SETPASSWORDCHAR, plain ? 0 : 0x25CF, 0);
}

void window::post(boxMsg msg) {
  const UINT id = msg == boxMsg::submit ? kMsgSubmit : msg == boxMsg::closeDialog ? kMsgCloseDialog : kMsgApplyServer;
  // Posted rather than sent, so the handler that asked for it returns before the request is
  // carried out. Any message other than submit and closeDialog goes out as kMsgApplyServer.
  win32::PostMessage(hwnd, id, 0, 0);
}

void window::close() {
  // Stored before WM_CLOSE is posted, so the reason is already in place when that message is
  // handled.
  closeReason = userInput ? userInput->closeReason : std::string();
  win32::PostMessage(hwnd, WM_CLOSE, 0, 0);
}

void window::minimize() { win32::ShowWindow(hwnd, SW_MINIMIZE); }

}  // namespace app
