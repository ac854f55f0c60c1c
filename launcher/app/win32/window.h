// user32 and desktop-compositor wrappers for the launcher's window: class and lifetime,
// the message loop, painting, position and focus, timers, cursors and icons, keyboard and
// mouse, monitors and metrics, and the compositor's window attributes.
//
// All are called on the main thread, which owns the window, except PostMessage, which any
// thread may use to wake it. Wrappers that stand for one system function bear its name
// without the "W" (the system's macros then turn some of them back into ...W names; that is
// harmless as long as windows.h is included, which this header does). Call them qualified,
// win32::SendMessage(...): unqualified, a handle argument makes argument-dependent lookup
// find the system's function of the same name as well, and the call is ambiguous.
#pragma once

#include <windows.h>
#include <uxtheme.h>  // MARGINS

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace win32 {

// ---- Window class and lifetime ------------------------------------------------------

inline ATOM RegisterClassEx(const WNDCLASSEXW* wc) { return ::RegisterClassExW(wc); }
HWND CreateWindowEx(DWORD exStyle, std::string_view className, std::string_view title, DWORD style, int x, int y,
                    int w, int h, HWND parent, HMENU menu, HINSTANCE instance);
inline LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return ::DefWindowProcW(hwnd, msg, wp, lp); }
inline bool DestroyWindow(HWND hwnd) { return ::DestroyWindow(hwnd) != FALSE; }
inline LRESULT CallWindowProc(WNDPROC previous, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return ::CallWindowProcW(previous, hwnd, msg, wp, lp);
}

// ---- Message loop and messages ------------------------------------------------------

// 0 when WM_QUIT arrived, -1 on error, else positive.
inline int GetMessage(MSG* msg) { return ::GetMessageW(msg, nullptr, 0, 0); }
// Takes the next message of this thread's queue when there is one.
inline bool PeekMessage(MSG* msg) { return ::PeekMessageW(msg, nullptr, 0, 0, PM_REMOVE) != FALSE; }
// Waits up to milliseconds (INFINITE: no limit) until this thread's queue holds a message,
// one that was already there included: 1 when it does, 0 when the time ran out, -1 when the
// wait failed.
inline int WaitForMessage(DWORD milliseconds) {
  const DWORD got = ::MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  return got == WAIT_OBJECT_0 ? 1 : got == WAIT_TIMEOUT ? 0 : -1;
}
inline void TranslateMessage(const MSG* msg) { ::TranslateMessage(msg); }
inline LRESULT DispatchMessage(const MSG* msg) { return ::DispatchMessageW(msg); }
inline bool PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return ::PostMessageW(hwnd, msg, wp, lp) != FALSE; }
inline LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return ::SendMessageW(hwnd, msg, wp, lp); }
inline void PostQuitMessage(int code) { ::PostQuitMessage(code); }

// ---- Showing and painting -----------------------------------------------------------

inline bool ShowWindow(HWND hwnd, int command) { return ::ShowWindow(hwnd, command) != FALSE; }
inline void UpdateWindow(HWND hwnd) { ::UpdateWindow(hwnd); }
inline void InvalidateRect(HWND hwnd, const RECT* rect, bool erase) { ::InvalidateRect(hwnd, rect, erase); }
inline HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) { return ::BeginPaint(hwnd, ps); }
inline void EndPaint(HWND hwnd, const PAINTSTRUCT* ps) { ::EndPaint(hwnd, ps); }
RECT GetClientRect(HWND hwnd);
RECT GetWindowRect(HWND hwnd);
inline HDC GetDC(HWND hwnd) { return ::GetDC(hwnd); }
inline void ReleaseDC(HWND hwnd, HDC dc) { ::ReleaseDC(hwnd, dc); }

// ---- Position, focus and state ------------------------------------------------------

inline bool SetWindowPos(HWND hwnd, HWND after, int x, int y, int w, int h, UINT flags) {
  return ::SetWindowPos(hwnd, after, x, y, w, h, flags) != FALSE;
}
inline bool MoveWindow(HWND hwnd, int x, int y, int w, int h, bool repaint) {
  return ::MoveWindow(hwnd, x, y, w, h, repaint) != FALSE;
}
inline HWND SetFocus(HWND hwnd) { return ::SetFocus(hwnd); }
inline HWND GetFocus() { return ::GetFocus(); }
inline bool SetForegroundWindow(HWND hwnd) { return ::SetForegroundWindow(hwnd) != FALSE; }
inline bool IsIconic(HWND hwnd) { return ::IsIconic(hwnd) != FALSE; }
inline bool IsWindowVisible(HWND hwnd) { return ::IsWindowVisible(hwnd) != FALSE; }
inline bool IsWindow(HWND hwnd) { return ::IsWindow(hwnd) != FALSE; }
// The first top-level window of that class; null when there is none.
HWND FindWindow(std::string_view className);
// The window's text; empty without a second call when its length reads below 1.
std::string GetWindowText(HWND hwnd);
inline int GetWindowTextLength(HWND hwnd) { return ::GetWindowTextLengthW(hwnd); }
bool SetWindowText(HWND hwnd, std::string_view text);
// The clipboard's text (CF_UNICODETEXT) as UTF-8; none when it holds no text or cannot be
// opened (another program has it open). owner is the window that opens it.
std::optional<std::string> ClipboardText(HWND owner);
// Replaces an edit box's selection with text, as typing would (undoable, within its limit).
void ReplaceSelection(HWND edit, std::string_view text);

// ---- Timers, cursors and icons ------------------------------------------------------

inline UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT milliseconds) { return ::SetTimer(hwnd, id, milliseconds, nullptr); }
inline bool KillTimer(HWND hwnd, UINT_PTR id) { return ::KillTimer(hwnd, id) != FALSE; }
// A system cursor (IDC_ARROW, IDC_HAND, ...).
inline HCURSOR LoadCursor(LPCWSTR id) { return ::LoadCursorW(nullptr, id); }
inline HCURSOR SetCursor(HCURSOR cursor) { return ::SetCursor(cursor); }
// An icon resource of the module at the given size.
HICON LoadIconRes(HINSTANCE instance, int resource, int w, int h);

// ---- Keyboard and mouse -------------------------------------------------------------

// Whether the key is down now.
inline bool KeyDown(int virtualKey) { return (::GetKeyState(virtualKey) & 0x8000) != 0; }
// Asks for one WM_MOUSELEAVE when the mouse leaves the window.
bool TrackMouseLeave(HWND hwnd);
inline HWND SetCapture(HWND hwnd) { return ::SetCapture(hwnd); }
inline bool ReleaseCapture() { return ::ReleaseCapture() != FALSE; }
inline bool ScreenToClient(HWND hwnd, POINT* point) { return ::ScreenToClient(hwnd, point) != FALSE; }

// ---- Monitors and metrics -----------------------------------------------------------

// flags 0 (MONITOR_DEFAULTTONULL) gives null outside every monitor; 2 the nearest one.
inline HMONITOR MonitorFromPoint(int x, int y, DWORD flags) { return ::MonitorFromPoint(POINT{x, y}, flags); }
inline HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) { return ::MonitorFromWindow(hwnd, flags); }
struct MonitorInfoResult {
  MONITORINFO info{};  // zero but for its size when !ok
  bool ok = false;
};
MonitorInfoResult MonitorInfo(HMONITOR monitor);
inline int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }
// Whether the player allows animations inside windows; true when that cannot be read.
bool ClientAreaAnimation();

// ---- Desktop compositor -------------------------------------------------------------

// Sets a 32-bit window attribute. The lookup's error when dwmapi is missing; a failing
// HRESULT as its system error.
base::Error DwmSetWindowAttributeInt(HWND hwnd, DWORD attribute, int value);
base::Error DwmExtendFrame(HWND hwnd, const MARGINS& margins);

}  // namespace win32
