/*
 * Wraps the shell's notification-icon calls, the popup menu and the question box, converting UTF-8
 * text to UTF-16 on the way. Every icon operation fills a new record through data(), and the shell
 * finds the icon by its window and number, so no state is kept between calls. Add must succeed
 * before the tip or balloon can be changed.
 */
#include "launcher/app/win32/tray.h"

#include "launcher/app/win32/bind.h"

namespace win32 {

#if defined(__i386__)
static_assert(sizeof(NOTIFYICONDATAW) == 956);
#endif

NOTIFYICONDATAW TrayIcon::data(UINT flags) const {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof(nid);
  nid.hWnd = Wnd;
  nid.uID = ID;
  nid.uFlags = flags;
  nid.uCallbackMessage = Callback;
  nid.hIcon = Icon;
  return nid;
}

bool TrayIcon::Add(std::string_view tip) const {
  // Under version 4 the shell leaves out the standard tip unless NIF_SHOWTIP is set, so SetTip
  // passes the flag as well.
  NOTIFYICONDATAW nid = data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  copyUTF16(nid.szTip, tip);
  if (!::Shell_NotifyIconW(NIM_ADD, &nid)) return false;
  // The version is a property of an existing icon, so it is set after NIM_ADD and again each time
  // the icon is added.
  nid.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &nid);
  return true;
}

bool TrayIcon::SetTip(std::string_view tip) const {
  NOTIFYICONDATAW nid = data(NIF_TIP | NIF_SHOWTIP);
  copyUTF16(nid.szTip, tip);
  return ::Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

bool TrayIcon::Balloon(std::string_view title, std::string_view text) const {
  NOTIFYICONDATAW nid = data(NIF_INFO);
  copyUTF16(nid.szInfoTitle, title);
  copyUTF16(nid.szInfo, text);
  nid.dwInfoFlags = NIIF_INFO;
  return ::Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

bool TrayIcon::Delete() const {
  // No flags are needed: the window and the ID alone identify the icon.
  NOTIFYICONDATAW nid = data(0);
  return ::Shell_NotifyIconW(NIM_DELETE, &nid) != FALSE;
}

UINT RegisterWindowMessage(std::string_view name) {
  std::wstring wide = StrPtr(name);
  return ::RegisterWindowMessageW(wide.c_str());
}

POINT CursorPos() {
  POINT p{};
  ::GetCursorPos(&p);
  return p;
}

UINT PopupMenu(HWND window, int x, int y, std::span<const MenuItem> items) {
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return 0;
  for (const MenuItem& item : items) {
    // 0 cannot be a real entry's ID, because TrackPopupMenu also returns 0 for a dismissed menu.
    if (item.ID == 0) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      std::wstring label = StrPtr(item.Label);
      ::AppendMenuW(menu, item.Enabled ? MF_STRING : MF_STRING | MF_GRAYED, item.ID, label.c_str());
    }
  }
  // Without this the menu does not close when the player clicks elsewhere.
  ::SetForegroundWindow(window);
  // TPM_RETURNCMD makes the call block and return the chosen ID, and TPM_NONOTIFY keeps the window
  // from being notified of the choice.
  UINT chosen = static_cast<UINT>(
      ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, 0, window, nullptr));
  // Lets the next click after the menu reach the window normally.
  ::PostMessageW(window, WM_NULL, 0, 0);
  ::DestroyMenu(menu);
  return chosen;
}

bool AskYesNo(HWND window, std::string_view title, std::string_view text) {
  std::wstring wide_title = StrPtr(title);
  std::wstring wide_text = StrPtr(text);
  // A box that cannot be shown returns 0, which counts as No.
  return ::MessageBoxW(window, wide_text.c_str(), wide_title.c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
         IDYES;
}

}  // namespace win32
