/*
 * Implements File over a POSIX descriptor. Open turns the mode bits into open flags, and the other
 * methods work on the descriptor it stores until Close gives it up. Exact transfers loop because
 * one system call may move fewer bytes than asked, while ReadSomeAt returns after its first
 * successful call. Positional calls leave the descriptor's file position alone, so threads can
 * share one File, whereas Append relies on that position or on O_APPEND.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "updates/fsutil/file.h"
#include "updates/fsutil/fsutil.h"

namespace updates::fsutil {

base::Result<File> File::Open(const std::string& path, unsigned mode) {
  // kReadWrite wins over kAppend, and neither means read-only: kAppend | kCreate ends as O_WRONLY
  // with O_CREAT and O_APPEND.
  int flags = O_CLOEXEC | ((mode & kReadWrite) ? O_RDWR : (mode & kAppend) ? O_WRONLY : O_RDONLY);
  if (mode & kCreate) flags |= O_CREAT;
  if (mode & kAppend) flags |= O_APPEND;
  if (mode & kTruncate) flags |= O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, kFilePerm);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(LastError("open", path));
  // Only a hint: a system that ignores it reads as fast as before.
  if (mode & kSequential) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return File(path, fd);
}

base::Error File::ReadAt(std::span<uint8_t> buf, int64_t offset) const {
  size_t done = 0;
  while (done < buf.size()) {
    // After a short read the loop asks for the rest: 10 bytes at offset 100 that yield 4 are
    // followed by 6 at offset 104.
    ssize_t n = ::pread(static_cast<int>(handle_), buf.data() + done, buf.size() - done, offset + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError("read", path_);
    if (n == 0) return base::SysError("read " + path_ + ": unexpected end of file", 0, base::ErrorKind::kPathOp);
    done += size_t(n);
  }
  return {};
}

base::Result<size_t> File::ReadSomeAt(std::span<uint8_t> buf, int64_t offset) const {
  for (;;) {
    ssize_t n = ::pread(static_cast<int>(handle_), buf.data(), buf.size(), off_t(offset));
    if (n >= 0) return size_t(n);
    if (errno != EINTR) return std::unexpected(LastError("read", path_));
  }
}

base::Error File::WriteAt(std::span<const uint8_t> data, int64_t offset) const {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(static_cast<int>(handle_), data.data() + done, data.size() - done, offset + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return LastError("write", path_);
    done += size_t(n);
  }
  return {};
}

base::Error File::Append(std::string_view data) const {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(static_cast<int>(handle_), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return LastError("write", path_);
    done += size_t(n);
  }
  return {};
}

base::Result<int64_t> File::Size() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return std::unexpected(LastError("stat", path_));
  return int64_t(st.st_size);
}

base::Error File::Truncate(int64_t size) const {
  if (::ftruncate(static_cast<int>(handle_), off_t(size)) != 0) return LastError("truncate", path_);
  return {};
}

base::Error File::Sync() const {
  if (::fsync(static_cast<int>(handle_)) != 0) return LastError("sync", path_);
  return {};
}

base::Error File::Close() {
  if (handle_ == kInvalid) return {};
  // The handle is cleared before the close, so a later Close or the destructor cannot close a
  // descriptor number that has since been reused.
  int fd = static_cast<int>(std::exchange(handle_, kInvalid));
  // An interrupted close is not retried, because the descriptor may already be gone and its number
  // taken by another thread.
  if (::close(fd) != 0 && errno != EINTR) return LastError("close", path_);
  return {};
}

}  // namespace updates::fsutil
