/*
 * Finds the running executable's path and starts processes on Windows, converting between the
 * callers' UTF-8 and the system's UTF-16 at the edges. The module name is resolved through links,
 * with the unresolved name as the fallback. A spawn prepares command line, environment block and
 * folder first, and does not wait for the child.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "updates/client/hooks_internal.h"
#include "updates/fsutil/fsutil.h"

namespace updates::client {

namespace {

std::wstring Wide(const std::string& s) { return base::Utf8ToWide(s); }
std::string Narrow(std::wstring_view w) { return base::WideToUtf8(w); }

// The final path of an existing file, links and junctions resolved; empty on failure.
std::wstring FinalPath(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      out.clear();
      break;
    }
    // On success n leaves out the terminator; when the buffer is too small it is the size needed,
    // terminator included.
    if (n < out.size()) {
      out.resize(n);
      break;
    }
    out.resize(n + 1);
  }
  CloseHandle(h);
  // The system answers in the "\\?\" form; callers want the ordinary one.
  if (out.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + out.substr(8);
  // The UNC form has to be tested first: cutting only four characters from it would leave
  // "UNC\server\share".
  if (out.starts_with(L"\\\\?\\")) return out.substr(4);
  return out;
}

}  // namespace

base::Result<std::string> defaultExePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    // A successful call need not reset the last error, and a stale ERROR_INSUFFICIENT_BUFFER would
    // look like a cut name below.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return fsutil::LastError("GetModuleFileName", "of this process");
    if (n < buf.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      buf.resize(n);
      break;
    }
    // Doubling from 260 gives 33280 on the seventh step, the largest buffer tried.
    if (buf.size() >= 32768) return fsutil::LastError("GetModuleFileName", "of this process");
    buf.resize(buf.size() * 2);
  }
  std::wstring resolved = FinalPath(buf);
  return Narrow(resolved.empty() ? buf : resolved);
}

base::Error defaultSpawn(const SpawnRequest& req) {
  std::wstring exe = Wide(req.executable);
  std::wstring cmd = Wide(base::QuoteCommandLine(req.executable, req.arguments));
  std::wstring env;
  if (req.environment) {
    for (const std::string& e : *req.environment) {
      // An embedded NUL would split the entry in two, so such an entry is left out.
      if (e.find('\0') != std::string::npos) continue;
      env += Wide(e);
      env.push_back(L'\0');
    }
    // The block ends with a second NUL after the last entry's own; an empty block needs both as
    // well.
    if (env.empty()) env.push_back(L'\0');
    env.push_back(L'\0');
  }
  std::wstring dir = Wide(req.workingDir);
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (req.newProcessGroup) flags |= CREATE_NEW_PROCESS_GROUP;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets a mutable buffer. A null
  // environment or folder makes the child inherit this process's.
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags, req.environment ? env.data() : nullptr,
                      req.workingDir.empty() ? nullptr : dir.c_str(), &si, &pi))
    return fsutil::LastError("start", req.executable);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

}  // namespace updates::client
