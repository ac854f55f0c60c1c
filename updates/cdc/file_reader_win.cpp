/*
 * Backs FileReader with a Win32 file handle, kept in handle_ as an integer and turned back by H
 * for each call. Open converts the path and stores the handle, and the destructor closes it.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "updates/cdc/file_reader.h"
#include "updates/fsutil/fsutil.h"

namespace updates::cdc {

namespace {

HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

base::Result<std::unique_ptr<FileReader>> FileReader::Open(const std::string& path) {
  std::optional<std::wstring> wide = fsutil::WidePath(path);
  if (!wide) {
    // No system call has failed here, so the code is set by hand for LastError to report.
    SetLastError(ERROR_INVALID_NAME);
    return fsutil::LastError("open", path);
  }
  // Full sharing lets other programs write, rename or delete the file while it is open, so its
  // size can change between Size and the last Read.
  HANDLE h = CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fsutil::LastError("open", path);
  return std::unique_ptr<FileReader>(new FileReader(path, reinterpret_cast<intptr_t>(h)));
}

FileReader::~FileReader() { CloseHandle(H(handle_)); }

base::Result<size_t> FileReader::Read(std::span<uint8_t> buf) {
  // ReadFile counts in DWORDs; a short read is fine for a Reader.
  DWORD want = static_cast<DWORD>(std::min<size_t>(buf.size(), 1u << 30));
  DWORD got = 0;
  if (!ReadFile(H(handle_), buf.data(), want, &got, nullptr)) {
    DWORD code = GetLastError();
    // A Reader tells the end of its stream by a count of 0, not by an error.
    if (code == ERROR_HANDLE_EOF) return size_t{0};
    SetLastError(code);
    return fsutil::LastError("read", path_);
  }
  return static_cast<size_t>(got);
}

base::Result<int64_t> FileReader::Size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(H(handle_), &size)) return fsutil::LastError("stat", path_);
  return static_cast<int64_t>(size.QuadPart);
}

}  // namespace updates::cdc
