// The platform-independent half of fsutil: the write-beside-and-rename logic, the read-only
// retries and the move fallback. The system calls are in
// fsutil_win.cpp / fsutil_posix.cpp behind internal.h.
#include "base/path.h"
#include "updates/fsutil/fsutil.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/crypto.h"
#include "updates/fsutil/internal.h"

namespace filepath = base::filepath;

namespace updates::fsutil {

const base::Error ErrLocked = base::NewError("locked by another process");
const base::Error ErrTooLarge = base::NewError("file too large");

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
// Failures

bool IsNotExist(const base::Error& err) { return base::HasKind(err, base::ErrorKind::kNotExist); }
bool IsPermission(const base::Error& err) { return base::HasKind(err, base::ErrorKind::kPermission); }

bool Exists(const std::string& path) { return Lstat(path).has_value(); }

// ---------------------------------------------------------------------------------------
// Reading

base::Error internal::CheckReadSize(const std::string& path, uint64_t size, int64_t limit) {
  // What a string can hold is the bound of a 32-bit process: a size beyond it must not be
  // cut to size_t for a reservation.
  const uint64_t cap = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(limit, 0)), std::string().max_size());
  if (size <= cap) return {};
  return base::Prefix("read " + path, base::Detail(ErrTooLarge, "more than " + std::to_string(cap) + " bytes"));
}

// ---------------------------------------------------------------------------------------
// Folders

base::Error MkdirAll(const std::string& path, uint32_t perm) {
  // Fast path, and the answer for existing entries: a folder (or a link to one) is done.
  if (base::Result<bool> dir = internal::IsDir(path); dir.has_value()) {
    if (*dir) return {};
    // Something else is in the way: let the creation report it in the system's words.
    return internal::Mkdir(path, perm);
  }
  std::string parent = filepath::Dir(path);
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

namespace {

// The random part of a temporary file's name is a number below 10^10: 1 to 10 digits.
constexpr uint64_t kTempRange = 10000000000ULL;
constexpr size_t kTempDigits = 10;

// Whether name is one of WriteAtomic's temporary files for a target named target:
// "." + target + "." + 1 to kTempDigits decimal digits + ".tmp", and nothing else.
bool IsTempOf(std::string_view name, std::string_view target) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.starts_with('.') || !name.substr(1).starts_with(target)) return false;
  name.remove_prefix(1 + target.size());  // "." + digits + ".tmp" is left
  if (name.size() < 2 + kSuffix.size() || name[0] != '.' || !name.ends_with(kSuffix)) return false;
  const std::string_view digits = name.substr(1, name.size() - 1 - kSuffix.size());
  return digits.size() <= kTempDigits &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes what earlier writes of path left when the process died between creating their
// temporary file and renaming it: nobody else would ever remove it. Why no live write is
// hit is said at WriteAtomic in the header.
void RemoveStaleTemps(const std::string& path) {
  const std::string dir = filepath::Dir(path), target = filepath::Base(path);
  base::Result<std::vector<DirEntry>> entries = ListDirStatus(dir);
  if (!entries) return;  // the write itself reports a folder it cannot use
  for (const DirEntry& e : *entries) {
    if (e.info.type != FileType::kRegular || !IsTempOf(e.name, target)) continue;
    base::IgnoreError(RemoveFile(filepath::Join(dir, e.name)));  // tried again at the next write
  }
}

}  // namespace

base::Error WriteAtomic(const std::string& path, std::string_view data, uint32_t perm) {
  BASE_TRY(MkdirAll(filepath::Dir(path)));
  RemoveStaleTemps(path);
  std::string tmp = filepath::Join(filepath::Dir(path), "." + filepath::Base(path) + "." +
                                   std::to_string(base::RandomUint64() % kTempRange) + ".tmp");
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

// ---------------------------------------------------------------------------------------
// Folder listing and removal

base::Result<std::vector<std::string>> ListDir(const std::string& path) {
  std::error_code ec;
  std::vector<std::string> out;
  for (std::filesystem::directory_iterator it(base::FsPath(path), ec), end; !ec && it != end; it.increment(ec))
    out.push_back(base::Utf8Path(it->path()));
  if (ec) return base::SysError("list " + path + ": " + ec.message(), ec.value());
  return out;
}

base::Error RemoveTree(const std::string& path) {
  base::Result<FileInfo> info = Lstat(path);
  if (!info) return IsNotExist(info.error()) ? base::Error() : info.error();
  if (info->type != FileType::kDirectory && info->type != FileType::kSymlink) return RemoveFile(path);
  if (info->type == FileType::kDirectory) {
    std::vector<std::string> inside = BASE_TRY(ListDir(path));
    for (const std::string& p : inside) BASE_TRY(RemoveTree(p));
  }
  std::error_code ec;
  std::filesystem::remove(base::FsPath(path), ec);
  if (ec) return base::SysError("remove " + path + ": " + ec.message(), ec.value());
  return {};
}

}  // namespace updates::fsutil
