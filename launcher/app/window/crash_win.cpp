#include <windows.h>

#include <fmt/format.h>

#include <string>

#include "base/text.h"
#include "launcher/app/window/crash.h"
#include "launcher/app/window/log_setup.h"

namespace app {
namespace {

// "name.exe+0x1234" for a code address, "0x..." when no module holds it.
std::string moduleOffset(const void* address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module) ||
      !module) {
    return fmt::format("{:#x}", reinterpret_cast<uintptr_t>(address));
  }
  wchar_t path[MAX_PATH] = {};
  DWORD n = ::GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring name(path, n);
  if (size_t slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) name.erase(0, slash + 1);
  if (name.empty()) name = L"?";
  return fmt::format("{}+{:#x}", base::WideToUtf8(name),
                     reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module));
}

LONG WINAPI onUnhandledFault(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
  std::string report = record ? fmt::format("fatal exception {:#010x} at {}", record->ExceptionCode,
                                            moduleOffset(record->ExceptionAddress))
                              : std::string("fatal exception");
  // The stack of the faulting thread: the filter runs on it.
  report += "\n" + stackText(1);
  writeCrashReport(report);
  return EXCEPTION_CONTINUE_SEARCH;  // the system ends the process as it would have
}

}  // namespace

std::string stackText(int skipFrames) {
  void* frames[62] = {};  // the system captures at most 62 frames before Windows Server 2003
  USHORT n = ::CaptureStackBackTrace(static_cast<ULONG>(skipFrames + 1), 62, frames, nullptr);
  if (n == 0) return "  (no stack)";
  std::string text;
  for (USHORT i = 0; i < n; ++i) {
    if (i) text += '\n';
    text += "  " + moduleOffset(frames[i]);
  }
  return text;
}

void installFaultHandler() { ::SetUnhandledExceptionFilter(onUnhandledFault); }

}  // namespace app
