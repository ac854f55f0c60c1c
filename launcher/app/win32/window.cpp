/*
 * Puts UTF-8 strings and returned values in place of the wide-character, out-parameter style of
 * the window, clipboard, monitor and DWM calls. Most functions make one system call and turn its
 * failure into an empty, zero or false result. Three system functions are looked up at run time
 * through the bindings at the top: the animation query falls back to a default when its function
 * is missing, while the DWM calls report an error.
 */
#include "launcher/app/win32/window.h"

#include <vector>

#include "launcher/app/win32/bind.h"

namespace win32 {
namespace {

using SystemParametersInfoFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT);
using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
using DwmExtendFrameIntoClientAreaFn = HRESULT(WINAPI*)(HWND, const MARGINS*);

Optional<SystemParametersInfoFn> kSystemParametersInfoW{L"user32.dll", "SystemParametersInfoW"};
Optional<DwmSetWindowAttributeFn> kDwmSetWindowAttribute{L"dwmapi.dll", "DwmSetWindowAttribute"};
Optional<DwmExtendFrameIntoClientAreaFn> kDwmExtendFrameIntoClientArea{L"dwmapi.dll",
                                                                       "DwmExtendFrameIntoClientArea"};

}  // namespace

#if defined(__i386__)
static_assert(sizeof(TRACKMOUSEEVENT) == 16);
static_assert(sizeof(WNDCLASSEXW) == 48);
static_assert(sizeof(MONITORINFO) == 40);
#endif

HWND CreateWindowEx(DWORD exStyle, std::string_view className, std::string_view title, DWORD style, int x, int y,
                    int w, int h, HWND parent, HMENU menu, HINSTANCE instance) {
  std::wstring cls = StrPtr(className);
  std::wstring text = StrPtr(title);
  // The final null means that the window procedure finds no creation parameter in WM_CREATE.
  return ::CreateWindowExW(exStyle, cls.c_str(), text.c_str(), style, x, y, w, h, parent, menu, instance, nullptr);
}

RECT GetClientRect(HWND hwnd) {
  // Stays all zero when the call fails, for example for a destroyed window.
  RECT r{};
  ::GetClientRect(hwnd, &r);
  return r;
}

RECT GetWindowRect(HWND hwnd) {
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  return r;
}

HWND FindWindow(std::string_view className) {
  std::wstring cls = StrPtr(className);
  return ::FindWindowW(cls.c_str(), nullptr);
}

std::string GetWindowText(HWND hwnd) {
  int length = ::GetWindowTextLengthW(hwnd);
  if (length < 1) return {};
  // The reported length leaves out the terminator, hence the extra unit. It may also exceed the
  // real text, so the string is built from n, the count actually copied.
  std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
  int n = ::GetWindowTextW(hwnd, buffer.data(), static_cast<int>(buffer.size()));
  if (n <= 0) return {};
  return utf16BufToString(buffer.data(), static_cast<size_t>(n));
}

std::optional<std::string> ClipboardText(HWND owner) {
  // The format is tested first, so the clipboard is not opened in vain. Both early exits leave it
  // unopened by this call, and no CloseClipboard is due.
  if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !::OpenClipboard(owner)) return std::nullopt;
  // Remains nullopt when the data cannot be fetched or locked; a clipboard holding empty text
  // gives an empty string instead.
  std::optional<std::string> text;
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(::GlobalLock(data))) {
      // The block may be larger than its text: the text ends at its terminator.
      const size_t capacity = ::GlobalSize(data) / sizeof(wchar_t);
      size_t n = 0;
      while (n < capacity && units[n] != 0) ++n;
      // The handle belongs to the clipboard, so the text is copied out before the unlock and the
      // close.
      text = utf16BufToString(units, n);
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

void ReplaceSelection(HWND edit, std::string_view text) {
  // The TRUE passed with the message lets the user undo the replacement.
  std::wstring wide = StrPtr(text);
  ::SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
}

bool SetWindowText(HWND hwnd, std::string_view text) {
  std::wstring wide = StrPtr(text);
  return ::SetWindowTextW(hwnd, wide.c_str()) != FALSE;
}

HICON LoadIconRes(HINSTANCE instance, int resource, int w, int h) {
  // Without LR_SHARED each call loads a separate icon, which the caller owns and releases with
  // DestroyIcon.
  return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(resource), IMAGE_ICON, w, h, 0));
}

bool TrackMouseLeave(HWND hwnd) {
  TRACKMOUSEEVENT tme{};
  tme.cbSize = sizeof(tme);
  // The request is used up by one WM_MOUSELEAVE, so it has to be made again when the mouse
  // returns.
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = hwnd;
  return ::TrackMouseEvent(&tme) != FALSE;
}

MonitorInfoResult MonitorInfo(HMONITOR monitor) {
  MonitorInfoResult result;
  // GetMonitorInfoW fails unless cbSize is set beforehand.
  result.info.cbSize = sizeof(MONITORINFO);
  if (::GetMonitorInfoW(monitor, &result.info)) {
    result.ok = true;
  } else {
    // Clears whatever the failed call may have written, so callers that ignore ok read empty
    // rectangles.
    result.info = MONITORINFO{};
    result.info.cbSize = sizeof(MONITORINFO);
  }
  return result;
}

bool ClientAreaAnimation() {
  auto spi = kSystemParametersInfoW.Get();
  // Animation counts as enabled when the setting cannot be read, whether the function is missing
  // or the query fails.
  if (!spi) return true;
  BOOL enabled = TRUE;
  if (!spi(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0)) return true;
  return enabled != FALSE;
}

base::Error DwmSetWindowAttributeInt(HWND hwnd, DWORD attribute, int value) {
  auto set = BASE_TRY(kDwmSetWindowAttribute.Lookup());
  HRESULT hr = set(hwnd, attribute, &value, sizeof(value));
  // Any result but S_OK is an error here, including success codes such as S_FALSE.
  if (hr != S_OK) return base::WinError(static_cast<uint32_t>(hr));
  return {};
}

base::Error DwmExtendFrame(HWND hwnd, const MARGINS& margins) {
  auto extend = BASE_TRY(kDwmExtendFrameIntoClientArea.Lookup());
  HRESULT hr = extend(hwnd, &margins);
  if (hr != S_OK) return base::WinError(static_cast<uint32_t>(hr));
  return {};
}

}  // namespace win32
