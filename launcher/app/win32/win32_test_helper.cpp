// Second process for the platform layer's tests:
//   exit <code>          ends with that code
//   sleep <ms>           waits, then ends with 0
//   mutex <name>         1 when the named mutex existed already, 0 when it is new, 2 on failure
//   gdiplus-path         starts GDI+ after hardening the DLL search; 0 when gdiplus.dll came
//                        from the system folder, 3 when from elsewhere, 4 when it failed
//   delay-path           the same through the delay-load thunk alone (no explicit load)
//   parent               ends with the id of the process that started it
//   unsafe-load          LoadLibraryW("gdiplus.dll") without hardening; codes as above
#include <windows.h>

#include <cwchar>
#include <string>

#include "launcher/app/win32/bind.h"
#include "launcher/app/win32/gdiplus.h"
#include "launcher/app/win32/process.h"
#include "launcher/app/win32/shell.h"

namespace {

int FromSystemFolder(HMODULE module) {
  if (module == nullptr) return 4;
  wchar_t path[MAX_PATH] = {};
  wchar_t dir[MAX_PATH] = {};
  DWORD n = ::GetModuleFileNameW(module, path, MAX_PATH);
  UINT d = ::GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || d == 0) return 4;
  std::wstring file(path, n);
  std::wstring folder(dir, d);
  return ::CompareStringOrdinal(file.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL &&
                 file.size() > folder.size() && file[folder.size()] == L'\\'
             ? 0
             : 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 100;
  std::wstring mode = argv[1];
  if (mode == L"exit" && argc > 2) return static_cast<int>(std::wcstol(argv[2], nullptr, 10));
  if (mode == L"sleep" && argc > 2) {
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (mode == L"mutex" && argc > 2) {
    std::string name;
    for (const wchar_t* p = argv[2]; *p; ++p) name.push_back(static_cast<char>(*p));
    win32::MutexResult m = win32::CreateMutex(name);
    if (m.handle == nullptr) return 2;
    return m.alreadyExisted ? 1 : 0;
  }
  if (mode == L"gdiplus-path") {
    win32::HardenDllSearch();
    if (win32::GdiplusStartup().failed()) return 4;
    int rc = FromSystemFolder(::GetModuleHandleW(L"gdiplus.dll"));
    win32::GdiplusShutdown();
    return rc;
  }
  if (mode == L"delay-path") {
    win32::HardenDllSearch();
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 4;
    int rc = FromSystemFolder(::GetModuleHandleW(L"gdiplus.dll"));
    Gdiplus::GdiplusShutdown(token);
    return rc;
  }
  if (mode == L"parent") return static_cast<int>(win32::ParentProcessId());
  if (mode == L"unsafe-load") return FromSystemFolder(::LoadLibraryW(L"gdiplus.dll"));
  return 100;
}
