// How the platform layer reaches Windows: safe library loading, run-time lookup of the
// functions older Windows versions lack, system error values, the text conventions at the
// system boundary, and the DPI queries with their fallbacks.
//
// Functions every supported Windows (7 and later) has are linked through import libraries
// (the known DLLs: kernel32, user32, gdi32, advapi32, shell32, ole32) or delay-loaded
// (gdiplus). Optional ones are looked up by name before each use, and the wrapper takes its
// fallback when the lookup fails:
//
//   static win32::Optional<GetDpiForWindowFn> kGetDpiForWindow{L"user32.dll", "GetDpiForWindow"};
//   if (auto fn = kGetDpiForWindow.Get()) return fn(hwnd);
//   ... fallback ...
//
// Every function here may be called from any thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/win_error.h"

namespace win32 {

// Makes every later library load safe against planted files: the search for DLLs named
// without a path covers the system folder only, and delay-loaded libraries come from there.
// The entry point calls it first, before any other code of ours runs. Windows 7 without the
// update that brought SetDefaultDllDirectories at least loses the current folder from the
// search (delay loads and LoadSystemLibrary name the system folder themselves).
void HardenDllSearch();

// Loads a library from the system folder only (never from the executable's folder, the
// working folder or PATH). Returns null on failure, with the reason in GetLastError.
// Libraries stay loaded for the life of the process.
HMODULE LoadSystemLibrary(const wchar_t* name);

// base::WinError of GetLastError(), read at once.
base::Error LastError();

// One function looked up at run time from a system library, resolved once under its own
// lock at the first use; afterwards only read.
class ProcBinding {
 public:
  constexpr ProcBinding(const wchar_t* dll, const char* name) : dll_(dll), name_(name) {}
  ProcBinding(const ProcBinding&) = delete;
  ProcBinding& operator=(const ProcBinding&) = delete;

  // The function's address, or null when the library or the function is missing (or the
  // function is hidden by SetFunctionMissingForTesting).
  FARPROC Address();
  // Null when the function exists; else the lookup's error, naming function and library.
  base::Error LookupError();

  const char* name() const { return name_; }
  const wchar_t* dll() const { return dll_; }

 private:
  void Resolve();

  const wchar_t* dll_;
  const char* name_;
  std::once_flag once_;
  FARPROC address_ = nullptr;
  DWORD error_ = 0;
};

// ProcBinding with the function's type. Fn is a pointer type that carries the system's
// calling convention, e.g. `decltype(&::CoCreateInstance)`.
template <class Fn>
class Optional : public ProcBinding {
 public:
  using ProcBinding::ProcBinding;
  Fn Get() { return reinterpret_cast<Fn>(reinterpret_cast<void*>(Address())); }
  base::Result<Fn> Lookup() {
    if (Fn fn = Get()) return fn;
    return LookupError();
  }
};

// Test seam: makes the optional function of this exported name look missing (missing =
// true) or present again. Takes effect at the next lookup; thread-safe.
void SetFunctionMissingForTesting(std::string_view name, bool missing);

// Restores the hidden function when it goes out of scope.
class ScopedMissingFunctionForTesting {
 public:
  explicit ScopedMissingFunctionForTesting(std::string name) : name_(std::move(name)) {
    SetFunctionMissingForTesting(name_, true);
  }
  ~ScopedMissingFunctionForTesting() { SetFunctionMissingForTesting(name_, false); }
  ScopedMissingFunctionForTesting(const ScopedMissingFunctionForTesting&) = delete;
  ScopedMissingFunctionForTesting& operator=(const ScopedMissingFunctionForTesting&) = delete;

 private:
  std::string name_;
};

// ---- Text at the system boundary ----------------------------------------------------

// text without its NUL bytes, so that the system never refuses or cuts a text.
std::string stripNUL(std::string_view text);
// A NUL-terminated UTF-16 copy of UTF-8 text, NUL bytes removed first (.c_str() for calls).
std::wstring StrPtr(std::string_view text);
// The UTF-16 units of StrPtr(text), without the terminator.
size_t UTF16Len(std::string_view text);
// UTF-8 of a NUL-terminated text the system allocated; empty for null. The caller frees
// the pointer as the allocating function requires.
std::string utf16PtrToString(const wchar_t* text);
// UTF-8 of a buffer the system filled, read up to its first NUL and at most `units` units.
std::string utf16BufToString(const wchar_t* buffer, size_t units);
// Writes text with a NUL into a fixed field of field.size() units; a text that does not fit
// is cut to at most size-1 units, never between the two halves of a surrogate pair.
void copyUTF16(std::span<wchar_t> field, std::string_view text);

// ---- DPI -------------------------------------------------------------------------------

// Per-monitor DPI awareness where the system offers it, else system awareness. Called once
// on the main thread before any window exists.
void SetDPIAwareness();
// The DPI of a window: its own, else its monitor's effective DPI, else the screen's logical
// DPI (96 when that reads below 1).
UINT DPIForWindow(HWND hwnd);
// The effective DPI of the monitor nearest a screen point, with the same last fallback.
UINT DPIForPoint(int x, int y);
// GetSystemMetricsForDpi where it exists, else GetSystemMetrics.
int SystemMetricsForDPI(int index, UINT dpi);

// Test seam: replaces the screen's logical DPI as read from the screen device context
// (nullopt reads the screen again).
void SetScreenDPIForTesting(std::optional<int> dpi);

// Replaces a window's procedure and returns the previous one (null on failure). 32-bit
// user32 exports no SetWindowLongPtrW, so there SetWindowLongW serves.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC procedure);

}  // namespace win32
