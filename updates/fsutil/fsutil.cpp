// The platform-independent half of fsutil: the write-beside-and-rename logic, the read-only
// retries, the move fallback and path text helpers. The system calls are in
// fsutil_win.cpp / fsutil_posix.cpp behind internal.h.
#include "updates/fsutil/fsutil.h"

#include <mutex>

#include "base/crypto.h"
#include "updates/fsutil/internal.h"

namespace updates::fsutil {

using internal::IsSep;
using internal::kSep;

const base::Error ErrLocked = base::NewError("locked by another process");

// ---------------------------------------------------------------------------------------
// Lock

Lock::Lock() = default;
Lock::Lock(std::unique_ptr<State> state) : state_(std::move(state)) {}
Lock::Lock(Lock&& other) noexcept = default;
Lock::~Lock() { Unlock(); }

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    Unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}

namespace {
// Unlock may race with itself from two threads; the state pointer is cleared under one
// process-wide lock so the release runs exactly once. Unlocks are rare; one mutex is plenty.
std::mutex& UnlockMutex() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}
}  // namespace

void Lock::Unlock() {
  std::unique_ptr<State> state;
  {
    std::lock_guard guard(UnlockMutex());
    state = std::move(state_);
  }
  if (state) state->Release();
}

bool Lock::held() const {
  std::lock_guard guard(UnlockMutex());
  return state_ != nullptr;
}

// ---------------------------------------------------------------------------------------
// Path text

namespace {

// Length of the volume name at the start of path: "C:", "\\host\share", "\\?\C:",
// "\\?\UNC\host\share"; always 0 on POSIX.
size_t VolumeLen(std::string_view p) {
#ifdef _WIN32
  auto elementEnd = [&](size_t from) {
    size_t i = from;
    while (i < p.size() && !IsSep(p[i])) ++i;
    return i;
  };
  if (p.size() >= 4 && IsSep(p[0]) && IsSep(p[1]) && p[2] == '?' && IsSep(p[3])) {
    std::string_view rest = p.substr(4);
    if (rest.size() >= 4 && (rest.substr(0, 3) == "UNC" || rest.substr(0, 3) == "unc") && IsSep(rest[3])) {
      size_t host = elementEnd(8);
      return host < p.size() ? elementEnd(host + 1) : host;
    }
    if (rest.size() >= 2 && rest[1] == ':') return 6;
    return 4;
  }
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) return 2;
  if (p.size() >= 3 && IsSep(p[0]) && IsSep(p[1]) && !IsSep(p[2])) {
    size_t host = elementEnd(2);
    return host < p.size() ? elementEnd(host + 1) : host;
  }
#endif
  (void)p;
  return 0;
}

}  // namespace

std::string Dir(std::string_view path) {
  size_t vol = VolumeLen(path);
  size_t i = path.size();
  while (i > vol && !IsSep(path[i - 1])) --i;  // drop the last element
  std::string_view dir = path.substr(vol, i - vol);
  // Drop separators at its end, unless only separators are left (the root).
  size_t end = dir.size();
  while (end > 1 && IsSep(dir[end - 1])) --end;
  dir = dir.substr(0, end);
  std::string out(path.substr(0, vol));
  if (dir.empty()) {
    // "b.txt" lies in "."; a bare volume ("C:", "\\host\share") is its own folder.
    if (vol == 0) out = ".";
    return out;
  }
  out.append(dir);
  return out;
}

std::string Base(std::string_view path) {
  size_t vol = VolumeLen(path);
  path = path.substr(vol);
  bool hadSep = !path.empty();
  while (!path.empty() && IsSep(path.back())) path.remove_suffix(1);
  if (path.empty()) return hadSep ? std::string(1, kSep) : std::string(".");
  size_t i = path.size();
  while (i > 0 && !IsSep(path[i - 1])) --i;
  return std::string(path.substr(i));
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  if (!IsSep(out.back())) out.push_back(kSep);
  while (!b.empty() && IsSep(b.front())) b.remove_prefix(1);
  out.append(b);
  return out;
}

// ---------------------------------------------------------------------------------------
// Failures

bool IsNotExist(const base::Error& err) { return base::HasKind(err, base::ErrorKind::kNotExist); }
bool IsPermission(const base::Error& err) { return base::HasKind(err, base::ErrorKind::kPermission); }

bool Exists(const std::string& path) { return Lstat(path).has_value(); }

// ---------------------------------------------------------------------------------------
// Folders

base::Error MkdirAll(const std::string& path, uint32_t perm) {
  // Fast path, and the answer for existing entries: a folder (or a link to one) is done.
  if (base::Result<bool> dir = internal::IsDir(path); dir.has_value()) {
    if (*dir) return {};
    // Something else is in the way: let the creation report it in the system's words.
    return internal::Mkdir(path, perm);
  }
  std::string parent = Dir(path);
  if (parent != path && parent != "." && !parent.empty()) {
    BASE_TRY(MkdirAll(parent, perm));
  }
  base::Error err = internal::Mkdir(path, perm);
  if (err) {
    // Someone else may have created it meanwhile ("a\b\..\b" also lands here).
    base::Result<bool> dir = internal::IsDir(path);
    if (dir.has_value() && *dir) return {};
    return err;
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// Replace, remove, write, move

base::Error Replace(const std::string& src, const std::string& dst) {
  base::Error err = internal::Rename(src, dst);
  if (!err) return {};
  base::Result<FileInfo> info = Lstat(dst);
  if (!info || info->type != FileType::kRegular || !info->readOnly) return err;
  // The rename's refusal is the failure to report, not how the retry went wrong.
  if (internal::MakeWritable(dst, *info).failed()) return err;
  return internal::Rename(src, dst);
}

base::Error RemoveFile(const std::string& path) {
  base::Error err = internal::Remove(path);
  if (!err || IsNotExist(err)) return {};
  base::Result<FileInfo> info = Lstat(path);
  if (!info || !info->readOnly) return err;
  if (internal::MakeWritable(path, *info).failed()) return err;
  if (internal::Remove(path).failed()) return err;
  return {};
}

base::Error WriteAtomic(const std::string& path, std::string_view data, uint32_t perm) {
  BASE_TRY(MkdirAll(Dir(path)));
  std::string tmp = Join(Dir(path), "." + Base(path) + "." + std::to_string(base::RandomUint64() % 10000000000ULL) + ".tmp");
  internal::NewFileResult written = internal::WriteNewFile(tmp, data);
  base::Error err = written.err;
  if (!err) {
    base::IgnoreError(Chmod(tmp, perm));  // the bits are a courtesy; the content is what matters
    err = Replace(tmp, path);
  }
  // The write's failure is the one to report; a temporary file left behind is harmless.
  if (err && written.created) base::IgnoreError(RemoveFile(tmp));
  return err;
}

base::Error MoveFile(const std::string& src, const std::string& dst) {
  base::Error err = Replace(src, dst);
  if (!err) return {};
  if (!Lstat(src)) return err;
  const std::string side = dst + ".vexsync-new";
  BASE_TRY(CopyFile(src, side));
  if (base::Error e = Replace(side, dst)) {
    base::IgnoreError(RemoveFile(side));  // the replace's failure is the one to report
    return e;
  }
  // dst holds the content now: the move has succeeded, a source left behind is only clutter.
  base::IgnoreError(RemoveFile(src));
  return {};
}

}  // namespace updates::fsutil
