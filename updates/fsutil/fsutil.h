// File utilities of the update engine.
//
// The engine never writes a state file or a client file in place: it writes whole files
// beside their target and renames them over it, clears a read-only attribute that blocks a
// rename or a removal, falls back to copying when a rename is refused, holds an exclusive
// lock file per folder, and asks for free space. Everything here is a plain function of the
// file system, safe to call from any thread. Two writers of the same target at once are not
// expected (see WriteAtomic): were they to overlap, the target still ends up with one whole
// content, and one of them may fail.
//
//   namespace fsutil = updates::fsutil;
//
//   auto lock = fsutil::TryLock(stateDir + "\\update.lock");
//   if (!lock) return base::Is(lock.error(), fsutil::ErrLocked) ? busy() : diskErr(..., lock.error());
//   if (base::Error e = fsutil::WriteAtomic(stateDir + "\\state.json", text, 0644)) ...
//   if (base::Error e = fsutil::MoveFile(staged, target)) {
//     if (fsutil::IsInUse(e)) ...   // the game holds the file: ask the player to close it
//   }
//   lock->Unlock();                 // or let the Lock go out of scope
//
// Paths are UTF-8 text with native separators (backslashes on Windows; "/" is accepted
// there too). On Windows, absolute paths are handed to the system in their "\\?\" form, so
// folders deeper than 260 characters work; relative paths are resolved by the system
// against the current folder as usual.
//
// Failures are the platform's own, unchanged unless a function says otherwise: a
// base::Error whose text reads like "open C:\game\a.dll: The process cannot access the file
// because it is being used by another process." (operation, path, system message; a rename
// names both paths), carrying the system error code (GetLastError on Windows, errno on
// POSIX) and a kind: kNotExist for a missing file or folder, kPermission for refused access,
// kPathOp otherwise. Turning them into engine errors is the caller's business (diskErr of
// updates/client). No function retries, beyond the single read-only retry of Replace and
// RemoveFile.
//
// windows.h defines CopyFile and MoveFile as macros; this header undefines them, so include
// it after windows.h in a file that needs both.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "base/path.h"

#ifdef CopyFile
#undef CopyFile
#endif
#ifdef MoveFile
#undef MoveFile
#endif

namespace updates::fsutil {

// "locked by another process": TryLock found the lock file held, by this process or
// another. The caller gives up without waiting (the engine reports it as busy).
extern const base::Error ErrLocked;

// "file too large": ReadAll met a file over the caller's limit and returned none of it. The
// file will not shrink by itself: the caller treats it as unusable (damaged, or absent, by
// its own rules) and does not retry.
extern const base::Error ErrTooLarge;

// Permission bits of what the engine creates: files read-write for the owner and readable by
// others, folders also searchable. On Windows only the read-only attribute follows from
// bits (no owner-write bit means read-only); the engine's files are never read-only.
inline constexpr uint32_t kFilePerm = 0644;
inline constexpr uint32_t kDirPerm = 0755;

// ---------------------------------------------------------------------------------------
// Writing and replacing files.

// Writes data as the complete new content of path:
//   1. creates the missing parent folders;
//   2. removes the temporary files of earlier writes of path that a crash left behind:
//      regular files beside it named exactly as in step 3 (failures are ignored);
//   3. creates a new file beside path, exclusively, named "." + base name + "." + a random
//      decimal number of 1 to 10 digits + ".tmp" (".state.json.8106672344.tmp");
//   4. writes all of data, flushes it to the disk, closes it;
//   5. sets its permission bits to perm (a failure is ignored) and Replaces it over path.
// When step 4 or 5 fails the temporary file is removed and path is untouched. Returns the
// first failure, or no error.
//
// Step 2 counts on one writer of path at a time: the launcher runs one process per user (a
// second instance exits before it saves anything) and saves each of its files from one
// place, and the engine writes its state files under the update lock. Should two writes of
// path overlap all the same, one may remove the other's temporary file; that one then fails
// at its rename, and path holds the other's whole content.
//
// What survives: a crash of the program at any point leaves path with its old or its new
// content, never a mix (at worst a stray ".tmp" file beside it after a crash between steps
// 3 and 5, which the next write of path removes). The data is flushed before the rename;
// on POSIX call SyncDir on the folder afterwards when the new name itself must survive a
// power loss (on Windows the rename is written through).
[[nodiscard]] base::Error WriteAtomic(const std::string& path, std::string_view data, uint32_t perm = kFilePerm);

// Renames src over dst (replacing an existing dst). When the rename fails and dst exists
// (looked at without following links), is a regular file and is read-only, dst is made
// writable (its other bits kept) and the rename is tried once more; that second result is
// returned. Otherwise the first failure is returned.
[[nodiscard]] base::Error Replace(const std::string& src, const std::string& dst);

// Removes a file. A file that does not exist (nor its folder) counts as removed. When the
// removal fails and the file exists and is read-only, it is made writable and removed
// again; when both succeed the result is success. Otherwise the first failure is returned.
[[nodiscard]] base::Error RemoveFile(const std::string& path);

// Copies the bytes of src into dst, which is created or truncated (kFilePerm), then flushed
// to the disk and closed. When the copy, the flush or the close fails, dst is removed. src
// is closed in every case. Returns the first failure.
[[nodiscard]] base::Error CopyFile(const std::string& src, const std::string& dst);

// Moves a file, also where a rename is refused (another volume, a rename the system
// forbids while a copy over the target works):
//   1. Replace(src, dst); on success, done.
//   2. When src cannot be looked at, the failure of step 1.
//   3. CopyFile(src, dst + ".vexsync-new"); a failure is returned.
//   4. Replace(dst + ".vexsync-new", dst); on failure the ".vexsync-new" file is removed and
//      the failure returned (dst keeps its old content).
//   5. src is removed (a failure is ignored): success.
[[nodiscard]] base::Error MoveFile(const std::string& src, const std::string& dst);

// Sets the permission bits of path (POSIX), or its read-only attribute from the owner-write
// bit (Windows: other attributes are kept).
[[nodiscard]] base::Error Chmod(const std::string& path, uint32_t perm);

// ---------------------------------------------------------------------------------------
// The update lock.

// The holder of a lock file. Move-only; Unlock releases it (closes the file's handle) at
// most once, also when called from two threads at the same time; afterwards, and on a
// default-made Lock, Unlock does nothing. The destructor unlocks. The lock file itself
// stays on the disk.
class Lock {
 public:
  Lock();
  Lock(Lock&& other) noexcept;
  Lock& operator=(Lock&& other) noexcept;
  ~Lock();

  void Unlock();
  // True until Unlock (false for a default-made Lock).
  bool held() const;

  // For the platform halves: a held lock; Unlock runs state->Release() once.
  struct State;
  explicit Lock(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// Takes the exclusive lock file path without waiting. Creates the missing parent folders
// (a failure is returned) and opens path for reading and writing, sharing nothing, creating
// it when missing. When the file is held by another Lock (of this or another process) the
// result is ErrLocked itself; on Windows also when the open is refused with access denied
// (a lock file being deleted answers so). Any other failure is returned as the platform
// gives it. On POSIX the exclusion is an flock(2) lock on the file, which excludes a second
// open of the same file in this process too, like the Windows share mode does.
[[nodiscard]] base::Result<Lock> TryLock(const std::string& path);

// ---------------------------------------------------------------------------------------
// Questions about the disk and about failures.

// The bytes available to the calling user on the volume that holds path (on Windows from
// GetDiskFreeSpaceExW, looked up in kernel32.dll at first use). -1 when path cannot be
// converted or the system refuses: callers treat -1 as "unknown" and skip their test.
int64_t FreeSpace(const std::string& path);

// True when err, or any error it wraps, carries the Windows system error code 32 (sharing
// violation), 33 (lock violation) or 5 (access denied): a file another process holds open,
// a running executable, a file pending deletion.
//
// The codes are Windows codes on every build, so portable code and tests that make such
// failures (base::SysError(text, 32, ...)) see the same answer on POSIX. Failures made by
// this package's POSIX half carry errno values, where 5, 32 and 33 mean EIO, EPIPE and EDOM;
// those nodes are marked as errno failures and never count as in use (nothing is "in use"
// on POSIX: a rename over an open or running file succeeds there).
bool IsInUse(const base::Error& err);

// The failure of the last system call of this thread (GetLastError on Windows, errno on
// POSIX) as this package words and marks it: "op path: message". For code beside this
// package that calls the system directly (staging files, process starts).
base::Error LastError(std::string_view op, std::string_view path);

#ifdef _WIN32
// The UTF-16 form of a path for the wide Win32 calls: absolute paths made full and given
// the "\\?\" prefix (no 260-character limit), relative ones as they are; nullopt for a
// path holding a NUL byte. For code beside this package that opens files itself.
std::optional<std::wstring> WidePath(const std::string& path);
#endif

// True when err carries the kind kNotExist / kPermission anywhere in its chain.
bool IsNotExist(const base::Error& err);
bool IsPermission(const base::Error& err);

// ---------------------------------------------------------------------------------------
// Small helpers of the engine.

enum class FileType : uint8_t {
  kRegular,    // a regular file
  kDirectory,  // a folder
  kSymlink,  // a symbolic link, or on Windows a junction
  kOther,    // device, pipe, socket
};

struct FileInfo {
  FileType type = FileType::kRegular;
  int64_t size = 0;        // bytes, for a regular file
  bool readOnly = false;   // Windows: the read-only attribute; POSIX: no owner-write bit
  uint32_t perm = 0;       // POSIX permission bits; on Windows 0444 or 0666 (0555/0777 for folders)
  base::WallTime modified; // last write time
};

// What path is, looked at without following a final link. A missing path fails with kind
// kNotExist.
[[nodiscard]] base::Result<FileInfo> Lstat(const std::string& path);

// True when anything (a file, folder or link) exists at path.
bool Exists(const std::string& path);

// Creates path and its missing parents (perm on POSIX). An existing folder is success; an
// existing non-folder on the way is a failure.
[[nodiscard]] base::Error MkdirAll(const std::string& path, uint32_t perm = kDirPerm);

// No limit of the caller's own for ReadAll.
inline constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

// The whole content of a file of at most limit bytes. A larger file fails with ErrTooLarge
// ("read <path>: file too large: more than <limit> bytes") before anything is allocated for
// it; so does a file that grows past the limit while it is read, or one whose size the
// system does not tell up front (a pipe, a device), once the limit is reached. Without a
// limit, a file larger than a std::string can hold fails so too, rather than exhausting a
// 32-bit process's memory.
[[nodiscard]] base::Result<std::string> ReadAll(const std::string& path, int64_t limit = kNoLimit);

// The paths (path joined with each name) of the entries of folder path, in no set order.
[[nodiscard]] base::Result<std::vector<std::string>> ListDir(const std::string& path);

// One entry of a folder with its status.
struct DirEntry {
  std::string name;  // the entry's own name (UTF-8), no folder
  FileInfo info;     // as Lstat of the entry's path gives it
};

// The entries of folder path with their status, in no set order, "." and ".." left out.
// On Windows one listing (FindFirstFileExW, basic information, large fetches) answers for
// the whole folder, far cheaper than a status call per file; on POSIX each entry's status
// is looked up relative to the open folder. An entry that vanishes while it is listed is
// left out. A missing folder fails with kind kNotExist.
[[nodiscard]] base::Result<std::vector<DirEntry>> ListDirStatus(const std::string& path);

// Removes path and, when it is a folder, everything under it. A link is removed itself and
// never followed, so nothing outside path is touched. A missing path is success.
[[nodiscard]] base::Error RemoveTree(const std::string& path);

// Makes the entries of folder path (names created, renamed or removed in it) durable. On
// POSIX an fsync of the folder; on Windows nothing: NTFS journals its metadata and the
// renames here are written through.
[[nodiscard]] base::Error SyncDir(const std::string& path);

}  // namespace updates::fsutil
