#include <windows.h>
#include <shlobj.h>

#include <string>

#include "base/text.h"
#include "launcher/app/core/paths.h"
#include "launcher/app/win32/shell.h"

namespace app {
namespace {

std::string FromWide(const wchar_t* s, size_t n) { return base::WideToUtf8(std::wstring_view(s, n)); }

// Removes the "\\?\" prefix GetFinalPathNameByHandleW puts in front ("\\?\UNC\h\s" -> "\\h\s").
std::wstring WithoutLongPrefix(std::wstring p) {
  if (p.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + p.substr(8);
  if (p.starts_with(L"\\\\?\\")) return p.substr(4);
  return p;
}

}  // namespace

std::string launcherExe() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  // Resolve links: the final path of the opened file.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    if (n >= final_path.size()) {
      final_path.resize(n + 1);
      n = GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(h);
    if (n > 0 && n < final_path.size()) {
      final_path.resize(n);
      path = WithoutLongPrefix(std::move(final_path));
    }
  }
  return FromWide(path.data(), path.size());
}

namespace internal {

// Through the Win32 call, not the C runtime: the runtime's copy is in the ANSI code page
// and misses changes made with SetEnvironmentVariableW.
std::string Getenv(const char* name) {
  std::u16string wname = base::Utf8ToUtf16(name);
  const wchar_t* wn = reinterpret_cast<const wchar_t*>(wname.c_str());
  DWORD n = GetEnvironmentVariableW(wn, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  DWORD got = GetEnvironmentVariableW(wn, value.data(), n);
  if (got == 0 || got >= n) return {};
  return FromWide(value.data(), got);
}

base::Result<std::string> UserConfigDir() {
  std::string dir = win32::KnownFolder(FOLDERID_RoamingAppData);
  if (dir.empty()) return base::NewError("%AppData% is not defined");
  return dir;
}

}  // namespace internal
}  // namespace app
