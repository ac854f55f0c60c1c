// The Windows half of fsutil: the Win32 file API directly, so that the system's error codes
// (32 sharing violation, 33 lock violation, 5 access denied) reach the error chain intact.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "base/win_error.h"
#include "updates/fsutil/fsutil.h"
#include "updates/fsutil/internal.h"

namespace updates::fsutil {

// The one place a Windows failure becomes a base::Error: reads GetLastError() once and
// gives "op path: message", carrying the code and its kind.
base::Error LastError(std::string_view op, std::string_view path) {
  DWORD code = GetLastError();
  base::ErrorKind kind = base::WinErrorKind(code);
  if (kind == base::ErrorKind::kNone) kind = base::ErrorKind::kPathOp;
  return base::SysError(std::string(op) + " " + std::string(path) + ": " + base::WinErrorText(code), code, kind);
}

// The UTF-16 form handed to the system. Absolute paths are made full (separators turned
// into backslashes, "." and ".." resolved: the "\\?\" form does neither) and prefixed with
// "\\?\" (UNC paths with "\\?\UNC\"), which lifts the 260-character limit. Relative paths
// go as they are. A NUL byte cannot cross into the system: nullopt.
std::optional<std::wstring> WidePath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::u16string u = base::Utf8ToUtf16(path);
  std::wstring w(u.begin(), u.end());
  auto sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (w.size() >= 4 && sep(w[0]) && sep(w[1]) && (w[2] == L'?' || w[2] == L'.') && sep(w[3])) return w;
  bool drive = w.size() >= 3 && w[1] == L':' && sep(w[2]);
  bool unc = w.size() >= 3 && sep(w[0]) && sep(w[1]) && !sep(w[2]);
  if (!drive && !unc) return w;
  std::wstring full(w.size() + 16, L'\0');
  for (;;) {
    DWORD n = GetFullPathNameW(w.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return w;  // leave it to the call itself to complain
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  if (unc) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

namespace {

// Sets ERROR_INVALID_NAME and builds the error for a path that cannot be converted.
base::Error BadPath(std::string_view op, std::string_view path) {
  SetLastError(ERROR_INVALID_NAME);
  return LastError(op, path);
}

#define FSUTIL_WIDE(var, op, path)                        \
  std::optional<std::wstring> var##_opt = WidePath(path); \
  if (!var##_opt) return BadPath(op, path);               \
  const std::wstring& var = *var##_opt

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE Release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  // Closes now; false when CloseHandle failed (GetLastError tells why).
  bool Close() {
    HANDLE h = Release();
    return h == INVALID_HANDLE_VALUE || CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

// Writes all of data; false on failure (GetLastError tells why).
bool WriteAll(HANDLE h, const char* data, size_t size) {
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(h, data, chunk, &wrote, nullptr)) return false;
    data += wrote;
    size -= wrote;
  }
  return true;
}

class HandleLock final : public Lock::State {
 public:
  explicit HandleLock(HANDLE h) : h_(h) {}
  void Release() override { CloseHandle(h_); }

 private:
  HANDLE h_;
};

base::WallTime FromFileTime(FILETIME ft) {
  // 100 ns steps since 1601-01-01; the Unix epoch is 11644473600 s later.
  int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return base::WallTime(std::chrono::nanoseconds((ticks - 116444736000000000LL) * 100));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// internal.h

namespace internal {

NewFileResult WriteNewFile(const std::string& path, std::string_view data) {
  std::optional<std::wstring> w = WidePath(path);
  if (!w) return {false, BadPath("open", path)};
  Handle h(CreateFileW(w->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok()) return {false, LastError("open", path)};
  if (!WriteAll(h.get(), data.data(), data.size())) return {true, LastError("write", path)};
  if (!FlushFileBuffers(h.get())) return {true, LastError("sync", path)};
  if (!h.Close()) return {true, LastError("close", path)};
  return {true, {}};
}

base::Error Rename(const std::string& src, const std::string& dst) {
  std::optional<std::wstring> ws = WidePath(src), wd = WidePath(dst);
  if (!ws || !wd) return BadPath("rename", src + " " + dst);
  // Written through: the rename is on the disk when the call returns, which is what the
  // journal of the engine counts on.
  if (!MoveFileExW(ws->c_str(), wd->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return LastError("rename", src + " " + dst);
  return {};
}

base::Error Remove(const std::string& path) {
  FSUTIL_WIDE(w, "remove", path);
  if (!DeleteFileW(w.c_str())) return LastError("remove", path);
  return {};
}

base::Error MakeWritable(const std::string& path, const FileInfo&) { return Chmod(path, 0666); }

base::Error Mkdir(const std::string& path, uint32_t) {
  FSUTIL_WIDE(w, "mkdir", path);
  if (!CreateDirectoryW(w.c_str(), nullptr)) return LastError("mkdir", path);
  return {};
}

base::Result<bool> IsDir(const std::string& path) {
  FSUTIL_WIDE(w, "stat", path);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return LastError("stat", path);
  // A junction or a link to a folder carries the folder attribute too.
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace internal

// ---------------------------------------------------------------------------------------
// fsutil.h

base::Error Chmod(const std::string& path, uint32_t perm) {
  FSUTIL_WIDE(w, "chmod", path);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return LastError("chmod", path);
  DWORD want = (perm & 0200) ? (attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) : (attrs | FILE_ATTRIBUTE_READONLY);
  if (want == attrs) return {};
  if (want == 0) want = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileAttributesW(w.c_str(), want)) return LastError("chmod", path);
  return {};
}

namespace {

// A status from what the system tells of an entry. reparseTag: the entry's reparse tag, when
// it is a reparse point (a listing gives it; a status call must ask a listing for it).
FileInfo InfoOf(DWORD attrs, DWORD sizeHigh, DWORD sizeLow, FILETIME written, DWORD reparseTag) {
  FileInfo info;
  bool dir = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.type = dir ? FileType::kDirectory : FileType::kRegular;
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Only links and junctions are links; other reparse points (cloud placeholders,
    // deduplicated files) are ordinary files for the engine.
    if (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT) info.type = FileType::kSymlink;
  } else if (attrs & FILE_ATTRIBUTE_DEVICE) {
    info.type = FileType::kOther;
  }
  info.size = static_cast<int64_t>((static_cast<uint64_t>(sizeHigh) << 32) | sizeLow);
  info.readOnly = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
  info.perm = info.readOnly ? 0444 : 0666;
  if (dir) info.perm |= 0111;
  info.modified = FromFileTime(written);
  return info;
}

// A listing that asks for no short names and fetches entries in large batches (Windows 7
// and later; older systems refuse the flag, and get an ordinary listing).
HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& find) {
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &find, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
    h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &find, FindExSearchNameMatch, nullptr, 0);
  return h;
}

}  // namespace

base::Result<FileInfo> Lstat(const std::string& path) {
  FSUTIL_WIDE(w, "lstat", path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return LastError("lstat", path);
  DWORD tag = 0;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    WIN32_FIND_DATAW find;
    HANDLE h = FindFirstFileExW(w.c_str(), FindExInfoBasic, &find, FindExSearchNameMatch, nullptr, 0);
    if (h != INVALID_HANDLE_VALUE) {
      FindClose(h);
      tag = find.dwReserved0;
    }
  }
  return InfoOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime, tag);
}

base::Result<std::vector<DirEntry>> ListDirStatus(const std::string& path) {
  FSUTIL_WIDE(w, "list", path);
  std::wstring pattern = w;
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW find;
  HANDLE h = FindFirst(pattern, find);
  if (h == INVALID_HANDLE_VALUE) {
    // An empty folder still lists "." and "..": no file at all means no folder.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
    return LastError("list", path);
  }
  std::vector<DirEntry> out;
  for (;;) {
    std::wstring_view name = find.cFileName;
    if (name != L"." && name != L"..") {
      DWORD tag = (find.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? find.dwReserved0 : 0;
      out.push_back({base::WideToUtf8(name),
                     InfoOf(find.dwFileAttributes, find.nFileSizeHigh, find.nFileSizeLow, find.ftLastWriteTime, tag)});
    }
    if (!FindNextFileW(h, &find)) break;
  }
  DWORD last = GetLastError();
  FindClose(h);
  if (last != ERROR_NO_MORE_FILES) {
    SetLastError(last);
    return LastError("list", path);
  }
  return out;
}

base::Result<std::string> ReadAll(const std::string& path, int64_t limit) {
  FSUTIL_WIDE(w, "open", path);
  Handle h(CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok()) return LastError("open", path);
  std::string out;
  LARGE_INTEGER size;
  if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0) {
    BASE_TRY(internal::CheckReadSize(path, static_cast<uint64_t>(size.QuadPart), limit));
    out.reserve(static_cast<size_t>(size.QuadPart));
  }
  char buf[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return LastError("read", path);
    }
    if (got == 0) break;
    BASE_TRY(internal::CheckReadSize(path, out.size() + got, limit));
    out.append(buf, got);
  }
  return out;
}

base::Error SyncDir(const std::string&) { return {}; }

base::Error CopyFile(const std::string& src, const std::string& dst) {
  FSUTIL_WIDE(ws, "open", src);
  FSUTIL_WIDE(wd, "open", dst);
  Handle in(CreateFileW(ws.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.ok()) return LastError("open", src);
  Handle out(CreateFileW(wd.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.ok()) return LastError("open", dst);
  base::Error err;
  std::vector<char> buf(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      err = LastError("read", src);
      break;
    }
    if (got == 0) break;
    if (!WriteAll(out.get(), buf.data(), got)) {
      err = LastError("write", dst);
      break;
    }
  }
  if (!err && !FlushFileBuffers(out.get())) err = LastError("sync", dst);
  if (!out.Close() && !err) err = LastError("close", dst);
  if (err) DeleteFileW(wd.c_str());
  return err;
}

base::Result<Lock> TryLock(const std::string& path) {
  BASE_TRY(MkdirAll(base::filepath::Dir(path)));
  FSUTIL_WIDE(w, "open", path);
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    base::Error err = LastError("open", path);
    if (err.code() == ERROR_SHARING_VIOLATION || err.code() == ERROR_ACCESS_DENIED) return ErrLocked;
    return err;
  }
  return Lock(std::make_unique<HandleLock>(h));
}

int64_t FreeSpace(const std::string& path) {
  using Fn = BOOL(WINAPI*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  static const Fn fn = [] {
    HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
    FARPROC p = k32 ? GetProcAddress(k32, "GetDiskFreeSpaceExW") : nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
  }();
  std::optional<std::wstring> w = WidePath(path);
  if (!fn || !w) return -1;
  ULARGE_INTEGER avail, total, free;
  if (!fn(w->c_str(), &avail, &total, &free)) return -1;
  return static_cast<int64_t>(avail.QuadPart);
}

bool IsInUse(const base::Error& err) {
  return base::HasSysCode(err, {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED});
}

}  // namespace updates::fsutil
