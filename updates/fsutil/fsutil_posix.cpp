// The POSIX half of fsutil: errno failures, open/rename/unlink, flock for the lock file.
// It serves the native tests and portability; the product runs the Windows half.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "base/path.h"
#include "updates/fsutil/fsutil.h"
#include "updates/fsutil/internal.h"

namespace updates::fsutil {

namespace {

// Marks a node whose code is an errno value, so IsInUse does not read EIO (5), EPIPE (32)
// or EDOM (33) as the Windows in-use codes of the same numbers.
struct ErrnoOrigin {};

// The one place an errno value becomes a base::Error: "op path: message".
base::Error ErrnoError(std::string_view op, std::string_view path, int code) {
  // The kind decides control flow elsewhere: RemoveFile and RemoveTree turn kNotExist into
  // success, so only ENOENT may map to it.
  base::ErrorKind kind = base::ErrorKind::kPathOp;
  if (code == ENOENT) kind = base::ErrorKind::kNotExist;
  if (code == EACCES || code == EPERM) kind = base::ErrorKind::kPermission;
  auto node = std::make_shared<base::Error::Node>();
  node->text = std::string(op) + " " + std::string(path) + ": " + std::generic_category().message(code);
  node->code = code;
  node->kind = kind;
  node->payload = std::make_shared<const ErrnoOrigin>();
  node->payload_type = &typeid(ErrnoOrigin);
  return base::Error(std::move(node));
}

}  // namespace

// Reads errno as it stands on entry, so call it right after the failed system call, before
// anything else can overwrite the value.
base::Error LastError(std::string_view op, std::string_view path) { return ErrnoError(op, path, errno); }

namespace {

// A path with a NUL byte cannot reach the system intact; refuse it instead of cutting it.
bool BadPath(const std::string& path) { return path.find('\0') != std::string::npos; }

// Sole owner of one descriptor, with -1 meaning none. Copying is deleted because two owners would
// close the same number twice, and the second close could hit a descriptor opened meanwhile under
// that number.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    // The result of this close is lost, so code that has written data calls Close() itself and
    // checks it.
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over to the caller.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool ok() const { return fd_ >= 0; }
  // Closes now and reports the close's own failure (which can carry a delayed write error).
  int Close() {
    // The member is cleared before closing, so the destructor cannot close the number again even
    // when this close fails. An empty holder reports 0, success.
    int fd = fd_;
    fd_ = -1;
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_;
};

// Returns -1 with errno set on failure. O_CLOEXEC matters most for the lock file: a program
// started while the lock is held would otherwise inherit the descriptor and keep the flock alive
// after Release closes ours.
int Open(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all of data; returns 0 or the errno of the failed write.
int WriteAll(int fd, std::string_view data) {
  // One write may take less than it was given: of 100 bytes it may accept 60, and the next round
  // offers the remaining 40. Empty data makes no system call and succeeds.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int Fsync(int fd) {
  int r;
  do {
    r = ::fsync(fd);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Holds the locked descriptor as a bare number with no closing destructor, so it is closed only
// through Release, which Lock::Unlock runs once.
class FlockState final : public Lock::State {
 public:
  explicit FlockState(int fd) : fd_(fd) {}
  void Release() override { ::close(fd_); }  // closing drops the flock

 private:
  int fd_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// internal.h

namespace internal {

// The first field tells WriteAtomic whether the file is ours to remove. It is false when the open
// fails, since with O_EXCL that may mean the name already belongs to someone else's file.
NewFileResult WriteNewFile(const std::string& path, std::string_view data) {
  if (BadPath(path)) return {false, ErrnoError("open", path, EINVAL)};
  // Mode 0600 keeps the unfinished content private to the owner until WriteAtomic applies the
  // requested bits.
  Fd fd(Open(path, O_WRONLY | O_CREAT | O_EXCL, 0600));
  if (!fd.ok()) return {false, ErrnoError("open", path, errno)};
  if (int e = WriteAll(fd.get(), data)) return {true, ErrnoError("write", path, e)};
  // Flushed before the caller renames it; otherwise a power loss could leave the target's name on
  // a file whose data never reached the disk.
  if (Fsync(fd.get()) < 0) return {true, ErrnoError("sync", path, errno)};
  if (fd.Close() < 0) return {true, ErrnoError("close", path, errno)};
  return {true, {}};
}

base::Error Rename(const std::string& src, const std::string& dst) {
  if (BadPath(src) || BadPath(dst)) return ErrnoError("rename", src + " " + dst, EINVAL);
  if (::rename(src.c_str(), dst.c_str()) < 0) return ErrnoError("rename", src + " " + dst, errno);
  return {};
}

base::Error Remove(const std::string& path) {
  if (BadPath(path)) return ErrnoError("remove", path, EINVAL);
  if (::unlink(path.c_str()) < 0) return ErrnoError("remove", path, errno);
  return {};
}

base::Error MakeWritable(const std::string& path, const FileInfo& info) {
  // Adds only the owner-write bit and keeps the rest: 0444 becomes 0644.
  return Chmod(path, info.perm | 0200);
}

base::Error Mkdir(const std::string& path, uint32_t perm) {
  if (BadPath(path)) return ErrnoError("mkdir", path, EINVAL);
  // An existing entry fails here with EEXIST; MkdirAll then asks IsDir whether that entry is a
  // folder and so good enough.
  if (::mkdir(path.c_str(), static_cast<mode_t>(perm)) < 0) return ErrnoError("mkdir", path, errno);
  return {};
}

base::Result<bool> IsDir(const std::string& path) {
  if (BadPath(path)) return ErrnoError("stat", path, EINVAL);
  struct stat st;
  // Follows links, unlike Lstat, which is why MkdirAll accepts a link to a folder as a folder.
  if (::stat(path.c_str(), &st) < 0) return ErrnoError("stat", path, errno);
  return S_ISDIR(st.st_mode);
}

}  // namespace internal

// ---------------------------------------------------------------------------------------
// fsutil.h

base::Error Chmod(const std::string& path, uint32_t perm) {
  if (BadPath(path)) return ErrnoError("chmod", path, EINVAL);
  if (::chmod(path.c_str(), static_cast<mode_t>(perm & 07777)) < 0) return ErrnoError("chmod", path, errno);
  return {};
}

namespace {

// Expects a status taken without following links, as both callers do; a followed status would
// never show kSymlink.
FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.type = FileType::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    info.type = FileType::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    info.type = FileType::kSymlink;
  } else {
    info.type = FileType::kOther;
  }
  info.size = static_cast<int64_t>(st.st_size);
  info.perm = static_cast<uint32_t>(st.st_mode & 07777);
  info.readOnly = (st.st_mode & S_IWUSR) == 0;
  info.modified = base::WallTime(std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return info;
}

}  // namespace

base::Result<FileInfo> Lstat(const std::string& path) {
  if (BadPath(path)) return ErrnoError("lstat", path, EINVAL);
  struct stat st;
  if (::lstat(path.c_str(), &st) < 0) return ErrnoError("lstat", path, errno);
  return InfoOf(st);
}

base::Result<std::vector<DirEntry>> ListDirStatus(const std::string& path) {
  if (BadPath(path)) return ErrnoError("list", path, EINVAL);
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(path.c_str()), &::closedir);
  if (!d) return ErrnoError("list", path, errno);
  std::vector<DirEntry> out;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // reset each round because calls in the loop body may leave a value behind.
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (!e) {
      if (errno != 0) return ErrnoError("list", path, errno);
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Looked up relative to the open folder, so the answer concerns the folder being listed even
    // if its path is renamed meanwhile.
    if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) < 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      return ErrnoError("lstat", path + "/" + std::string(name), errno);
    }
    out.push_back({std::string(name), InfoOf(st)});
  }
  return out;
}

base::Result<std::string> ReadAll(const std::string& path, int64_t limit) {
  if (BadPath(path)) return ErrnoError("open", path, EINVAL);
  Fd fd(Open(path, O_RDONLY));
  if (!fd.ok()) return ErrnoError("open", path, errno);
  std::string out;
  struct stat st;
  // Only a regular file with a nonzero size can be refused up front. Pipes, devices and files
  // reporting size 0 rely on the check in the read loop.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    BASE_TRY(internal::CheckReadSize(path, static_cast<uint64_t>(st.st_size), limit));
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("read", path, errno);
    }
    if (n == 0) break;
    // Checked before appending, so the result never exceeds the limit. With a limit of 100000 and
    // two full reads of 65536 bytes, the first passes and the second would make 131072, so the
    // call fails and returns no content.
    BASE_TRY(internal::CheckReadSize(path, out.size() + static_cast<uint64_t>(n), limit));
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

base::Error SyncDir(const std::string& path) {
  if (BadPath(path)) return ErrnoError("open", path, EINVAL);
  // O_DIRECTORY makes a path that is not a folder fail at the open instead of syncing some other
  // file.
  Fd fd(Open(path, O_RDONLY | O_DIRECTORY));
  if (!fd.ok()) return ErrnoError("open", path, errno);
  if (Fsync(fd.get()) < 0) return ErrnoError("sync", path, errno);
  return {};
}

base::Error CopyFile(const std::string& src, const std::string& dst) {
  if (BadPath(src)) return ErrnoError("open", src, EINVAL);
  if (BadPath(dst)) return ErrnoError("open", dst, EINVAL);
  Fd in(Open(src, O_RDONLY));
  if (!in.ok()) return ErrnoError("open", src, errno);
  // Truncates an existing dst at once, so its old content is gone even if the copy fails; MoveFile
  // therefore copies to a side name first. Opening src earlier means a missing src leaves dst
  // untouched.
  Fd out(Open(dst, O_RDWR | O_CREAT | O_TRUNC, kFilePerm));
  if (!out.ok()) return ErrnoError("open", dst, errno);
  base::Error err;
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Recorded rather than returned, so the close and the removal of the partial dst below still
      // run.
      err = ErrnoError("read", src, errno);
      break;
    }
    if (n == 0) break;
    if (int e = WriteAll(out.get(), std::string_view(buf.data(), static_cast<size_t>(n)))) {
      err = ErrnoError("write", dst, e);
      break;
    }
  }
  if (!err && Fsync(out.get()) < 0) err = ErrnoError("sync", dst, errno);
  // The close runs even after an earlier failure, but its own error is kept only when there is
  // none yet.
  if (out.Close() < 0 && !err) err = ErrnoError("close", dst, errno);
  if (err) (void)::unlink(dst.c_str());
  return err;
}

base::Result<Lock> TryLock(const std::string& path) {
  BASE_TRY(MkdirAll(base::filepath::Dir(path)));
  if (BadPath(path)) return ErrnoError("open", path, EINVAL);
  // Neither O_EXCL nor O_TRUNC: a lock file left from an earlier run is normal, as the flock and
  // not the file's existence means "held".
  Fd fd(Open(path, O_RDWR | O_CREAT, kFilePerm));
  if (!fd.ok()) return ErrnoError("open", path, errno);
  int r;
  do {
    r = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    if (errno == EWOULDBLOCK) return ErrLocked;
    return ErrnoError("lock", path, errno);
  }
  // Release passes the descriptor on; if fd kept it, its destructor would close it on return and
  // drop the lock just taken.
  return Lock(std::make_unique<FlockState>(fd.Release()));
}

int64_t FreeSpace(const std::string& path) {
  if (BadPath(path)) return -1;
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) < 0) return -1;
  // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096
  // give 4096000 bytes. Both are widened first so the product is computed in 64 bits.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

bool IsInUse(const base::Error& err) {
  // Walks the error and what it wraps with an explicit stack; first() is pushed last and so
  // examined before second().
  std::vector<base::Error> stack{err};
  while (!stack.empty()) {
    base::Error e = stack.back();
    stack.pop_back();
    if (!e) continue;
    const base::Error::Node* n = e.node();
    // An errno node is passed over, but the errors it wraps are still searched. Code 32 from
    // base::SysError counts as in use, while EPIPE, also 32, from ErrnoError does not.
    bool fromErrno = n->payload_type && *n->payload_type == typeid(ErrnoOrigin);
    if (!fromErrno && n->code && (*n->code == 32 || *n->code == 33 || *n->code == 5)) return true;
    stack.push_back(e.second());
    stack.push_back(e.first());
  }
  return false;
}

}  // namespace updates::fsutil
