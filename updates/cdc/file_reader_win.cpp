#include <windows.h>

#include <algorithm>
#include <string>

#include "base/text.h"
#include "updates/cdc/file_reader.h"

namespace updates::cdc {

namespace {

HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::string SystemMessage(DWORD code) {
  wchar_t* msg = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string text;
  if (n != 0 && msg != nullptr) {
    text = base::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(msg), n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
      text.pop_back();
  }
  if (msg != nullptr) LocalFree(msg);
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

// The one place a Windows error code becomes a base::Error.
base::Error SysErr(std::string_view op, const std::string& path, DWORD code) {
  base::ErrorKind kind = base::ErrorKind::kPathOp;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) kind = base::ErrorKind::kNotExist;
  if (code == ERROR_ACCESS_DENIED) kind = base::ErrorKind::kPermission;
  return base::SysError(std::string(op) + " " + path + ": " + SystemMessage(code), code, kind);
}

// The UTF-16 form of path for CreateFileW. Paths at or beyond MAX_PATH get the "\\?\" form
// (which also turns "/" into "\"), so deep client folders stay readable.
std::wstring WidePath(const std::string& path) {
  std::u16string w = base::Utf8ToUtf16(path);
  std::wstring out(w.begin(), w.end());
  if (out.size() < MAX_PATH || out.starts_with(L"\\\\?\\")) return out;
  std::replace(out.begin(), out.end(), L'/', L'\\');
  if (out.size() >= 3 && out[1] == L':' && out[2] == L'\\') return L"\\\\?\\" + out;
  if (out.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + out.substr(2);
  return out;
}

}  // namespace

base::Result<std::unique_ptr<FileReader>> FileReader::Open(const std::string& path) {
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return SysErr("open", path, GetLastError());
  return std::unique_ptr<FileReader>(new FileReader(path, reinterpret_cast<intptr_t>(h)));
}

FileReader::~FileReader() { CloseHandle(H(handle_)); }

base::Result<size_t> FileReader::Read(std::span<uint8_t> buf) {
  // ReadFile counts in DWORDs; a short read is fine for a Reader.
  DWORD want = static_cast<DWORD>(std::min<size_t>(buf.size(), 1u << 30));
  DWORD got = 0;
  if (!ReadFile(H(handle_), buf.data(), want, &got, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return size_t{0};
    return SysErr("read", path_, code);
  }
  return static_cast<size_t>(got);
}

base::Result<int64_t> FileReader::Size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(H(handle_), &size)) return SysErr("stat", path_, GetLastError());
  return static_cast<int64_t>(size.QuadPart);
}

}  // namespace updates::cdc
