/*
 * Looks up Windows functions at run time, keeps library loading to the system folder, and wraps
 * the DPI and text conversions that depend on such calls. A ProcBinding resolves its function on
 * first use through LoadSystemLibrary and keeps the address or the error; the DPI functions try
 * the newest call first and step down when a lookup gives null. The delay-load hooks send the
 * linker's own late imports through the same loader and end the program if one is missing.
 * HardenDllSearch belongs at the start of the program, before other libraries are loaded.
 */
#include "launcher/app/win32/bind.h"

#include <delayimp.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "base/text.h"

namespace win32 {
namespace {

// ---- Function pointer types of functions newer than the headers we build against ------

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);  // DPI_AWARENESS_CONTEXT
using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);         // PROCESS_DPI_AWARENESS
using SetProcessDPIAwareFn = BOOL(WINAPI*)();
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);  // MONITOR_DPI_TYPE
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
using SetWindowLongPtrFn = LONG_PTR(WINAPI*)(HWND, int, LONG_PTR);

// The running Windows may lack any function in this list, so each Get() is tested for null before
// the call.
Optional<SetDefaultDllDirectoriesFn> kSetDefaultDllDirectories{L"kernel32.dll", "SetDefaultDllDirectories"};
Optional<SetProcessDpiAwarenessContextFn> kSetProcessDpiAwarenessContext{L"user32.dll",
                                                                         "SetProcessDpiAwarenessContext"};
// shcore.dll itself is absent from Windows 7, so there the lookup already fails at loading the
// library.
Optional<SetProcessDpiAwarenessFn> kSetProcessDpiAwareness{L"shcore.dll", "SetProcessDpiAwareness"};
Optional<SetProcessDPIAwareFn> kSetProcessDPIAware{L"user32.dll", "SetProcessDPIAware"};
Optional<GetDpiForWindowFn> kGetDpiForWindow{L"user32.dll", "GetDpiForWindow"};
Optional<GetDpiForMonitorFn> kGetDpiForMonitor{L"shcore.dll", "GetDpiForMonitor"};
Optional<GetSystemMetricsForDpiFn> kGetSystemMetricsForDpi{L"user32.dll", "GetSystemMetricsForDpi"};
// Only 64-bit user32 exports this name; SetWindowProc has another way for 32-bit builds.
Optional<SetWindowLongPtrFn> kSetWindowLongPtrW{L"user32.dll", "SetWindowLongPtrW"};

// ---- Test seams ------------------------------------------------------------------------

std::mutex g_hidden_mu;
// std::less<> lets a string_view be looked up without building a string first.
std::set<std::string, std::less<>> g_hidden;  // guarded by g_hidden_mu
std::atomic<int> g_hidden_count{0};            // fast path: nothing hidden

bool HiddenForTesting(const char* name) {
  // Pairs with the release store in SetFunctionMissingForTesting. With nothing hidden, a lookup
  // costs one atomic load and takes no lock.
  if (g_hidden_count.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard lock(g_hidden_mu);
  return g_hidden.contains(std::string_view(name));
}

// Lies far from real values, so that 0 or -1 can still be set as an override and take the fallback
// to 96.
constexpr int kNoScreenDPIOverride = -1000;
std::atomic<int> g_screen_dpi_override{kNoScreenDPIOverride};

// ---- Delay-load hooks ------------------------------------------------------------------

[[noreturn]] void FatalBinding(const std::string& what) {
  // A required function is missing: the program cannot go on, and says why.
  std::fprintf(stderr, "fatal: %s\n", what.c_str());
  std::fflush(stderr);
  std::wstring text = StrPtr(what);
  ::FatalAppExitW(0, text.c_str());
  ::ExitProcess(3);
}

// The name and the ordinal share a union, and fImportByName tells which one is valid; reading the
// wrong one would use a number as a pointer. Ordinal 17 is shown as "#17".
std::string DelayProcName(const DelayLoadInfo* info) {
  if (info->dlp.fImportByName) return info->dlp.szProcName ? info->dlp.szProcName : "?";
  return "#" + std::to_string(info->dlp.dwOrdinal);
}

FARPROC WINAPI DelayLoadNotify(unsigned reason, PDelayLoadInfo info) {
  // Null tells the helper to carry on as usual, so the other notifications pass through untouched.
  if (reason != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
  // The helper's own LoadLibraryA would search the executable's folder first on a system
  // that cannot restrict the search; load the library from the system folder instead.
  std::wstring name;
  // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended into a
  // different wide character.
  for (const char* p = info->szDll; *p; ++p) name.push_back(static_cast<unsigned char>(*p));
  HMODULE module = LoadSystemLibrary(name.c_str());
  if (module == nullptr) {
    FatalBinding(std::string("cannot load ") + info->szDll + " from the system folder (needed for " +
                 DelayProcName(info) + "): " + LastError().text());
  }
  // For this notification the helper takes a non-null result as the loaded module and skips its
  // own load.
  return reinterpret_cast<FARPROC>(module);
}

FARPROC WINAPI DelayLoadFailure(unsigned reason, PDelayLoadInfo info) {
  std::string dll = info && info->szDll ? info->szDll : "?";
  std::string proc = info ? DelayProcName(info) : "?";
  // Any reason other than a failed load is reported as a missing function. FatalBinding does not
  // return, so no value is needed here.
  if (reason == dliFailLoadLib) FatalBinding("cannot load " + dll + " (needed for " + proc + ")");
  FatalBinding("function " + proc + " not found in " + dll);
}

void InstallDelayLoadHooks() {
  __pfnDliNotifyHook2 = &DelayLoadNotify;
  __pfnDliFailureHook2 = &DelayLoadFailure;
}

// Installed before main, so that no delay load can slip through before HardenDllSearch.
const bool kDelayHooksInstalled = (InstallDelayLoadHooks(), true);

std::wstring SystemDirectory() {
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  // On success n excludes the terminator; when the buffer is too small it is the size needed. Both
  // failures give an empty string, which LoadSystemLibrary checks for.
  if (n == 0 || n >= MAX_PATH) return {};
  return std::wstring(dir, n);
}

int ScreenLogicalDPI() {
  int override_dpi = g_screen_dpi_override.load(std::memory_order_relaxed);
  int dpi;
  if (override_dpi != kNoScreenDPIOverride) {
    dpi = override_dpi;
  } else {
    HDC screen = ::GetDC(nullptr);
    dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ::ReleaseDC(nullptr, screen);
  }
  // A failed query gives 0, and anything below 1 becomes 96, the DPI of 100% scaling, so callers
  // can divide by the result.
  return dpi < 1 ? 96 : dpi;
}

// Returns 0 when the DPI cannot be told, and the callers then turn to the screen's DPI.
UINT MonitorDPI(HMONITOR monitor) {
  if (monitor == nullptr) return 0;
  auto get_dpi = kGetDpiForMonitor.Get();
  if (!get_dpi) return 0;
  UINT x = 0, y = 0;
  if (get_dpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y) != S_OK) return 0;
  return x;
}

}  // namespace

void HardenDllSearch() {
  (void)kDelayHooksInstalled;
  InstallDelayLoadHooks();
  if (auto set_default = kSetDefaultDllDirectories.Get()) {
    // If the call exists but fails, control goes on to the older measure below.
    if (set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  }
  // Windows 7 without KB2533623: at least drop the current folder from the search.
  ::SetDllDirectoryW(L"");
}

// Pass a bare file name, because the fallback appends it to the system folder. Only
// ERROR_INVALID_PARAMETER leads to that fallback; after any other failure the null result leaves
// the reason in GetLastError.
HMODULE LoadSystemLibrary(const wchar_t* name) {
  HMODULE module = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module != nullptr || ::GetLastError() != ERROR_INVALID_PARAMETER) return module;
  // The flag is unknown to Windows 7 without KB2533623: name the file by its full path.
  std::wstring path = SystemDirectory();
  if (path.empty()) return nullptr;
  path += L'\\';
  path += name;
  // With a full path, this flag makes the library's own dependencies be searched for in its
  // folder, not in the program's.
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Call it straight after the failure, since another Windows call may overwrite the code.
base::Error LastError() { return base::WinError(::GetLastError()); }

// Runs once per binding, so a failure is remembered and not retried. The module is never freed,
// which keeps the address valid.
void ProcBinding::Resolve() {
  HMODULE module = LoadSystemLibrary(dll_);
  if (module == nullptr) {
    error_ = ::GetLastError();
    return;
  }
  address_ = ::GetProcAddress(module, name_);
  if (address_ == nullptr) error_ = ::GetLastError();
}

FARPROC ProcBinding::Address() {
  std::call_once(once_, [this] { Resolve(); });
  // Checked on each call, outside call_once, so a test can hide a function that is already
  // resolved and bring it back later.
  if (address_ != nullptr && HiddenForTesting(name_)) return nullptr;
  return address_;
}

base::Error ProcBinding::LookupError() {
  // Calling Address() first makes sure that Resolve has run and error_ is filled in.
  if (Address() != nullptr) return {};
  // An address that is present although Address() gave null means a test hides it; it is reported
  // as if it were really missing.
  DWORD code = address_ != nullptr ? ERROR_PROC_NOT_FOUND : error_;
  if (code == 0) code = ERROR_PROC_NOT_FOUND;
  std::string dll = base::Utf16ToUtf8(reinterpret_cast<const char16_t*>(dll_));
  return base::Prefix("win32: " + std::string(name_) + " not found in " + dll, base::WinError(code));
}

void SetFunctionMissingForTesting(std::string_view name, bool missing) {
  std::lock_guard lock(g_hidden_mu);
  if (missing) {
    g_hidden.emplace(name);
  } else if (auto it = g_hidden.find(name); it != g_hidden.end()) {
    // Erasing by iterator avoids building a string, which erase by key would need here.
    g_hidden.erase(it);
  }
  // Stored while the lock is held, so two calls cannot publish their counts in the wrong order.
  g_hidden_count.store(static_cast<int>(g_hidden.size()), std::memory_order_release);
}

// ---- Text ----------------------------------------------------------------------------

std::string stripNUL(std::string_view text) {
  // An embedded NUL would end the text early in a call that reads up to the terminator; dropping
  // it turns "a\0b" into "ab".
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\0') out.push_back(c);
  }
  return out;
}

// The result owns its characters: keep it alive for as long as its c_str() is in use.
std::wstring StrPtr(std::string_view text) {
  std::u16string wide = base::Utf8ToUtf16(stripNUL(text));
  return std::wstring(wide.begin(), wide.end());
}

// Counts UTF-16 units without the terminator; a character outside the basic plane counts as 2.
size_t UTF16Len(std::string_view text) { return base::Utf8ToUtf16(stripNUL(text)).size(); }

std::string utf16PtrToString(const wchar_t* text) {
  if (text == nullptr) return {};
  // Needs a terminated text. A fixed field that may be full to its last unit goes to
  // utf16BufToString with its size.
  return utf16BufToString(text, std::wcslen(text));
}

std::string utf16BufToString(const wchar_t* buffer, size_t units) {
  if (buffer == nullptr) return {};
  size_t n = 0;
  while (n < units && buffer[n] != L'\0') ++n;
  return base::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n));
}

void copyUTF16(std::span<wchar_t> field, std::string_view text) {
  if (field.empty()) return;
  std::wstring wide = StrPtr(text);
  size_t n = wide.size();
  // One unit is kept for the terminator: "abcdef" in a field of 4 becomes "abc". Units after the
  // terminator keep their old contents.
  if (n + 1 > field.size()) {
    n = field.size() - 1;
    // Do not leave the first half of a surrogate pair without its second half.
    if (n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  }
  std::memcpy(field.data(), wide.data(), n * sizeof(wchar_t));
  field[n] = L'\0';
}

// ---- DPI -------------------------------------------------------------------------------

void SetDPIAwareness() {
  // Goes from the finest awareness to the coarsest and stops at the first call that succeeds. It
  // has to run before the first window is made.
  if (auto set_context = kSetProcessDpiAwarenessContext.Get()) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 (-4), then ..._PER_MONITOR_AWARE (-3).
    if (set_context(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) return;
    if (set_context(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-3)))) return;
  }
  if (auto set_awareness = kSetProcessDpiAwareness.Get()) {
    if (set_awareness(2 /* PROCESS_PER_MONITOR_DPI_AWARE */) == S_OK) return;
  }
  if (auto set_aware = kSetProcessDPIAware.Get()) set_aware();
}

UINT DPIForWindow(HWND hwnd) {
  if (auto get_dpi = kGetDpiForWindow.Get()) {
    UINT dpi = get_dpi(hwnd);
    if (dpi > 0) return dpi;
  }
  // Tested up front so that the window's monitor is not looked up when its DPI could not be read
  // anyway.
  if (kGetDpiForMonitor.Get()) {
    if (UINT dpi = MonitorDPI(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST)); dpi != 0) return dpi;
  }
  return static_cast<UINT>(ScreenLogicalDPI());
}

UINT DPIForPoint(int x, int y) {
  // The nearest monitor is taken, so a point off every screen still gets a DPI.
  if (UINT dpi = MonitorDPI(::MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST)); dpi != 0) return dpi;
  return static_cast<UINT>(ScreenLogicalDPI());
}

int SystemMetricsForDPI(int index, UINT dpi) {
  if (auto get_metrics = kGetSystemMetricsForDpi.Get()) return get_metrics(index, dpi);
  // The older call knows nothing of dpi, so here the argument has no effect.
  return ::GetSystemMetrics(index);
}

void SetScreenDPIForTesting(std::optional<int> dpi) {
  g_screen_dpi_override.store(dpi ? *dpi : kNoScreenDPIOverride, std::memory_order_relaxed);
}

WNDPROC SetWindowProc(HWND hwnd, WNDPROC procedure) {
  constexpr int kWndProcIndex = -4;  // GWL_WNDPROC / GWLP_WNDPROC
  if (auto set_long_ptr = kSetWindowLongPtrW.Get()) {
    // The result is the previous procedure, which the new one needs for passing messages on
    // through CallWindowProc.
    return reinterpret_cast<WNDPROC>(set_long_ptr(hwnd, kWndProcIndex, reinterpret_cast<LONG_PTR>(procedure)));
  }
  if constexpr (sizeof(LONG) == sizeof(LONG_PTR)) {
    // 32-bit user32: pointers fit the 32-bit window long.
    LONG previous = ::SetWindowLongW(hwnd, kWndProcIndex, static_cast<LONG>(reinterpret_cast<LONG_PTR>(procedure)));
    return reinterpret_cast<WNDPROC>(static_cast<LONG_PTR>(previous));
  } else {
    // 64-bit user32 always exports SetWindowLongPtrW; a 64-bit pointer never fits
    // SetWindowLongW, so there is no fallback to take.
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
}

}  // namespace win32
