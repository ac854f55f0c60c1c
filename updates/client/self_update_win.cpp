/*
 * Wraps the Win32 calls for process id, environment, current folder and waiting on another
 * process. Text leaves as UTF-8 through one shared conversion. Nothing is kept between calls, but
 * taking a variable also removes it from this process.
 */
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "updates/client/self_update_internal.h"

namespace updates::client::selfupdate_internal {

namespace {

std::string narrow(const wchar_t* p, size_t n) {
  return base::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(p), n));
}

}  // namespace

uint64_t ownPid() { return GetCurrentProcessId(); }

std::vector<std::string> environmentEntries() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return out;
  // Entries lie back to back, each ending in a null; an empty one ends the block.
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) out.push_back(narrow(p, wcslen(p)));
  FreeEnvironmentStringsW(block);
  return out;
}

std::optional<std::string> takeEnv(const char* name) {
  std::wstring wname = base::Utf8ToWide(name);
  std::wstring buf(256, L'\0');
  DWORD n = 0;
  for (;;) {
    // An empty value also returns 0, so only the last error, cleared first, tells it from a
    // missing variable.
    SetLastError(ERROR_SUCCESS);
    n = GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    // A 300-character value first returns 301, counting the null, then 300 once the buffer has
    // grown.
    if (n < buf.size()) break;
    buf.resize(n);
  }
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  buf.resize(n);
  // The C runtime keeps a copy of its own; "NAME=" removes the variable from both.
  _wputenv((wname + L"=").c_str());
  SetEnvironmentVariableW(wname.c_str(), nullptr);
  return narrow(buf.data(), buf.size());
}

void waitForProcess(uint64_t pid, base::Duration timeout) {
  // The cast below would cut a larger id down to some other process's.
  if (pid > 0xffffffffu) return;
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return;
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  // Capped below INFINITE, so the wait always ends.
  WaitForSingleObject(h, static_cast<DWORD>(std::clamp<int64_t>(ms, 0, INFINITE - 1)));
  CloseHandle(h);
}

std::string currentDir() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  n = GetCurrentDirectoryW(n, buf.data());
  if (n == 0 || n >= buf.size()) return {};
  return narrow(buf.data(), n);
}

}  // namespace updates::client::selfupdate_internal
