/*
 * Answers questions about processes and monitors, and starts programs through the shell. Text
 * arguments become wide strings held in locals for the length of the call, and text answers are
 * converted back. Tokens, snapshots and process handles opened for a query are closed by a local
 * Handle; the handle from ShellExecuteProcess instead passes to the caller, for WaitProcess and
 * then CloseHandle. The only state that changes is the atomic g_shell_no_ui.
 */
#include "launcher/app/win32/process.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <atomic>

#include "launcher/app/win32/bind.h"

namespace win32 {

const base::Error ErrUACDeclined = base::NewError("the UAC prompt was declined");

namespace {

// Bounds the loop in DisplayModes even if the system keeps reporting further modes.
constexpr int kMaxDisplayModes = 4096;
std::atomic<bool> g_shell_no_ui{false};

// Owns a handle for one scope. Windows calls differ in whether they report failure as null or
// INVALID_HANDLE_VALUE, so neither is closed. Copying is deleted because two owners would close
// the same handle twice.
struct Handle {
  HANDLE h = nullptr;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

}  // namespace

bool IsElevated() {
  HANDLE token = nullptr;
  // GetCurrentProcess returns a pseudo handle that needs no closing; only the token does.
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  Handle guard(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size)) return false;
  return elevation.TokenIsElevated != 0;
}

std::vector<DWORD> FindProcesses(std::string_view name) {
  std::vector<DWORD> ids;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == nullptr || snapshot == INVALID_HANDLE_VALUE) return ids;
  Handle guard(snapshot);
  std::wstring wanted = StrPtr(name);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    // Counting stops at the end of the array as well as at a NUL, so the comparison gets a length
    // within szExeFile.
    size_t n = 0;
    while (n < std::size(entry.szExeFile) && entry.szExeFile[n] != L'\0') ++n;
    // An ordinal comparison does not depend on the user's locale; TRUE makes it ignore case.
    if (::CompareStringOrdinal(entry.szExeFile, static_cast<int>(n), wanted.c_str(), static_cast<int>(wanted.size()),
                               TRUE) == CSTR_EQUAL) {
      ids.push_back(entry.th32ProcessID);
    }
    entry.dwSize = sizeof(entry);
  }
  return ids;
}

base::Result<HANDLE> ShellExecuteProcess(HWND hwnd, std::string_view verb, std::string_view file,
                                         std::string_view parameters, std::string_view folder) {
  // info stores bare pointers, so these copies must live until ShellExecuteExW returns.
  std::wstring wide_verb = StrPtr(verb);
  std::wstring wide_file = StrPtr(file);
  std::wstring wide_parameters = StrPtr(parameters);
  std::wstring wide_folder = StrPtr(folder);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // NOCLOSEPROCESS asks for hProcess to be filled in; NOASYNC keeps the call from returning while
  // the start is still under way on another thread.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  if (g_shell_no_ui.load(std::memory_order_relaxed)) info.fMask |= SEE_MASK_FLAG_NO_UI;
  info.hwnd = hwnd;
  info.lpVerb = wide_verb.c_str();
  info.lpFile = wide_file.c_str();
  info.lpParameters = wide_parameters.c_str();
  info.lpDirectory = wide_folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    // Read at once, before another call can replace it.
    DWORD code = ::GetLastError();
    if (code == ERROR_CANCELLED) return ErrUACDeclined;
    return base::WinError(code);
  }
  return info.hProcess;
}

base::Result<HANDLE> RunElevated(HWND hwnd, std::string_view file, std::string_view parameters,
                                 std::string_view folder) {
  return ShellExecuteProcess(hwnd, "runas", file, parameters, folder);
}

// Relaxed order is enough, as the flag guards no other data.
void SetShellExecuteNoUIForTesting(bool noUI) { g_shell_no_ui.store(noUI, std::memory_order_relaxed); }

WaitResult WaitProcess(HANDLE process, DWORD milliseconds) {
  // A time-out and a failed wait both end here. With 0 milliseconds this is a poll.
  if (::WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return {};
  DWORD code = 0;
  // Asked only after the process has ended; a running one would report STILL_ACTIVE (259) as its
  // code.
  if (!::GetExitCodeProcess(process, &code)) return {};
  return {code, true};
}

void CloseHandle(HANDLE handle) {
  // Without the leading :: this function would call itself.
  if (handle != nullptr) ::CloseHandle(handle);
}

DWORD ParentProcessId() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == nullptr || snapshot == INVALID_HANDLE_VALUE) return 0;
  Handle guard(snapshot);
  const DWORD self = ::GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  // Looks for this process's own entry, which carries the parent's id.
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
    entry.dwSize = sizeof(entry);
  }
  return 0;
}

std::string ProcessImagePath(DWORD pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  Handle guard(process);
  std::vector<wchar_t> buffer(1024, L'\0');
  // Goes in as the capacity and comes out as the length without the NUL, so a path of up to 1023
  // characters fits and a longer one gives an empty answer.
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!::QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return {};
  return utf16BufToString(buffer.data(), size);
}

DisplayModeList DisplayModes(std::string_view device) {
  DisplayModeList list;
  std::wstring wide = StrPtr(device);
  // The system takes null, not an empty string, to mean the current device.
  const wchar_t* name = wide.empty() ? nullptr : wide.c_str();
  for (int i = 0; i < kMaxDisplayModes; ++i) {
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    if (!::EnumDisplaySettingsW(name, static_cast<DWORD>(i), &mode)) break;
    list.modes.push_back({static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight)});
  }
  DEVMODEW current{};
  current.dmSize = sizeof(current);
  if (::EnumDisplaySettingsW(name, ENUM_CURRENT_SETTINGS, &current)) {
    list.currentWidth = static_cast<int>(current.dmPelsWidth);
    list.currentHeight = static_cast<int>(current.dmPelsHeight);
  }
  return list;
}

std::string MonitorDeviceName(HMONITOR monitor) {
  MONITORINFOEXW info{};
  // The size tells GetMonitorInfoW that this is the larger EX structure, the one with szDevice.
  info.cbSize = sizeof(info);
  if (!::GetMonitorInfoW(monitor, &info)) return {};
  return utf16BufToString(info.szDevice, std::size(info.szDevice));
}

#if defined(__i386__)
// The system reads these structures by fixed layout, and several carry their own size. A packing
// change breaks the build here instead of the calls at run time.
static_assert(sizeof(SHELLEXECUTEINFOW) == 60);
static_assert(sizeof(PROCESSENTRY32W) == 556);
static_assert(sizeof(DEVMODEW) == 220);
static_assert(sizeof(MONITORINFOEXW) == 104);
static_assert(sizeof(MONITORINFO) == 40);
#endif

}  // namespace win32
