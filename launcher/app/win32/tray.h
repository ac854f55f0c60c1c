// The launcher's tray presence: the notification-area icon with its tip and balloons, the
// popup menu shown from it, the cursor position for that menu, the "TaskbarCreated"
// message after which the icon must be added again, and the Yes/No question box.
//
// All on the main thread: the icon's callbacks and the menu's modal loop run there.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <span>
#include <string>
#include <string_view>

namespace win32 {

// Names one notification-area icon; copied freely, owns no system resource.
struct TrayIcon {
  HWND Wnd = nullptr;   // owner; receives the callback messages
  UINT ID = 0;          // the icon's number within Wnd
  UINT Callback = 0;    // message sent for mouse and keyboard events on the icon
  HICON Icon = nullptr;

  // The shell's record for this icon with these flags, everything else zero.
  NOTIFYICONDATAW data(UINT flags) const;
  // Adds the icon with its tip (at most 127 UTF-16 units) and asks for version 4 callbacks:
  // the event in LOWORD(lParam), the anchor point in GET_X_LPARAM/GET_Y_LPARAM(wParam).
  // False when the shell refuses.
  bool Add(std::string_view tip) const;
  bool SetTip(std::string_view tip) const;
  // An information balloon: title at most 63 units, text at most 255.
  bool Balloon(std::string_view title, std::string_view text) const;
  bool Delete() const;
};

// One popup-menu entry; ID 0 makes a separator.
struct MenuItem {
  UINT ID = 0;
  std::string Label;
  bool Enabled = true;
};

// RegisterWindowMessageW; the launcher registers "TaskbarCreated".
UINT RegisterWindowMessage(std::string_view name);

// The cursor position in screen coordinates.
POINT CursorPos();

// Shows a popup menu at (x, y) in screen coordinates, owned by window, and returns the
// chosen ID, or 0 when it was dismissed (or could not be made).
UINT PopupMenu(HWND window, int x, int y, std::span<const MenuItem> items);

// A modal Yes/No question owned by window, No the default; true for Yes.
bool AskYesNo(HWND window, std::string_view title, std::string_view text);

}  // namespace win32
