/*
 * Implements File over a Windows handle kept as an integer. Open maps the mode bits to access
 * rights and a creation disposition; the other methods turn the stored value back into a HANDLE.
 * Positional calls carry their offset in an OVERLAPPED, and Append passes none. Transfers loop in
 * bounded pieces until every byte has moved, except in ReadSomeAt, which makes one call.
 */
#include <windows.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "updates/fsutil/file.h"
#include "updates/fsutil/fsutil.h"

namespace updates::fsutil {

namespace {

HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Splits the 64-bit offset into two halves: 5 GiB + 2 gives OffsetHigh 1 and Offset 0x40000002.
// Handles are opened without FILE_FLAG_OVERLAPPED, so calls finish before returning and the
// structure can live on the caller's stack.
OVERLAPPED At(int64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(uint64_t(offset) & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(uint64_t(offset) >> 32);
  return ov;
}

// Reads and writes go in pieces of at most 1 GiB, which a DWORD count always holds.
constexpr size_t kPiece = size_t(1) << 30;

}  // namespace

base::Result<File> File::Open(const std::string& path, unsigned mode) {
  std::optional<std::wstring> wide = WidePath(path);
  // No system call has failed at this point, so the error code is supplied by hand.
  if (!wide) return std::unexpected(base::SysError("open " + path + ": invalid path", ERROR_INVALID_NAME, base::ErrorKind::kPathOp));
  DWORD access = GENERIC_READ;
  if (mode & kReadWrite) access |= GENERIC_WRITE;
  // Append-only access makes every write land at the end of the file.
  if (mode & kAppend) access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE | ((mode & kRead) ? GENERIC_READ : 0);
  DWORD disposition = OPEN_EXISTING;
  // CREATE_ALWAYS empties an existing file while OPEN_ALWAYS keeps its content, so the combination
  // must be tested before either flag alone.
  if ((mode & kCreate) && (mode & kTruncate)) disposition = CREATE_ALWAYS;
  else if (mode & kCreate) disposition = OPEN_ALWAYS;
  else if (mode & kTruncate) disposition = TRUNCATE_EXISTING;
  HANDLE h = CreateFileW(wide->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL | ((mode & kSequential) ? FILE_FLAG_SEQUENTIAL_SCAN : 0),
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(LastError("open", path));
  // INVALID_HANDLE_VALUE is -1, the same as kInvalid, and has been ruled out above, so the new
  // File counts as open.
  return File(path, reinterpret_cast<intptr_t>(h));
}

base::Error File::ReadAt(std::span<uint8_t> buf, int64_t offset) const {
  size_t done = 0;
  while (done < buf.size()) {
    // Limiting before the cast keeps a large size from wrapping in 32 bits: 2.5 GiB goes as 1, 1
    // and 0.5 GiB.
    DWORD want = static_cast<DWORD>(std::min(buf.size() - done, kPiece));
    DWORD got = 0;
    OVERLAPPED ov = At(offset + int64_t(done));
    if (!ReadFile(H(handle_), buf.data() + done, want, &got, &ov)) {
      // With an OVERLAPPED, a read starting at or past the end fails with ERROR_HANDLE_EOF.
      // Treating it as zero bytes sends it to the end-of-file error below.
      if (GetLastError() == ERROR_HANDLE_EOF) got = 0;
      else return LastError("read", path_);
    }
    if (got == 0) return base::SysError("read " + path_ + ": unexpected end of file", ERROR_HANDLE_EOF, base::ErrorKind::kPathOp);
    done += got;
  }
  return {};
}

base::Result<size_t> File::ReadSomeAt(std::span<uint8_t> buf, int64_t offset) const {
  DWORD want = static_cast<DWORD>(std::min(buf.size(), kPiece));
  DWORD got = 0;
  OVERLAPPED ov = At(offset);
  if (!ReadFile(H(handle_), buf.data(), want, &got, &ov)) {
    // The end of the file is a normal result here, reported as 0 just as pread does.
    if (GetLastError() == ERROR_HANDLE_EOF) return size_t{0};
    return std::unexpected(LastError("read", path_));
  }
  return size_t(got);
}

base::Error File::WriteAt(std::span<const uint8_t> data, int64_t offset) const {
  size_t done = 0;
  while (done < data.size()) {
    DWORD want = static_cast<DWORD>(std::min(data.size() - done, kPiece));
    DWORD put = 0;
    OVERLAPPED ov = At(offset + int64_t(done));
    // A write that succeeds with zero bytes counts as a failure, otherwise the loop would never
    // advance.
    if (!WriteFile(H(handle_), data.data() + done, want, &put, &ov) || put == 0) return LastError("write", path_);
    done += put;
  }
  return {};
}

base::Error File::Append(std::string_view data) const {
  size_t done = 0;
  while (done < data.size()) {
    DWORD want = static_cast<DWORD>(std::min(data.size() - done, kPiece));
    DWORD put = 0;
    if (!WriteFile(H(handle_), data.data() + done, want, &put, nullptr) || put == 0) return LastError("write", path_);
    done += put;
  }
  return {};
}

base::Result<int64_t> File::Size() const {
  LARGE_INTEGER n;
  if (!GetFileSizeEx(H(handle_), &n)) return std::unexpected(LastError("stat", path_));
  return int64_t(n.QuadPart);
}

base::Error File::Truncate(int64_t size) const {
  // Sets the size directly, without moving the file position as SetEndOfFile would require.
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(H(handle_), FileEndOfFileInfo, &info, sizeof info)) return LastError("truncate", path_);
  return {};
}

base::Error File::Sync() const {
  if (!FlushFileBuffers(H(handle_))) return LastError("sync", path_);
  return {};
}

base::Error File::Close() {
  if (handle_ == kInvalid) return {};
  // Clearing the handle first makes a second Close a no-op even when CloseHandle fails.
  HANDLE h = H(std::exchange(handle_, kInvalid));
  if (!CloseHandle(h)) return LastError("close", path_);
  return {};
}

}  // namespace updates::fsutil
