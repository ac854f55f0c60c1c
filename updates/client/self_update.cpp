#include "updates/client/self_update_internal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/path.h"
#include "base/text.h"
#include "updates/fsutil/file.h"
#include "updates/client/apply_internal.h"
#include "updates/client/check_internal.h"
#include "updates/client/errors.h"
#include "updates/client/hooks_internal.h"
#include "updates/fsutil/fsutil.h"
#include "updates/manifest/manifest.h"

namespace filepath = base::filepath;

namespace updates::client {

using namespace selfupdate_internal;

// ---------------------------------------------------------------------------------------
// Limits.

namespace {

std::mutex limitsMu;
SelfUpdateLimits limits;

void setLimits(const SelfUpdateLimits& l) {
  std::lock_guard<std::mutex> g(limitsMu);
  limits = l;
}

}  // namespace

SelfUpdateLimits selfUpdateLimits() {
  std::lock_guard<std::mutex> g(limitsMu);
  return limits;
}

ScopedSelfUpdateLimitsForTesting::ScopedSelfUpdateLimitsForTesting(const SelfUpdateLimits& l)
    : old_(selfUpdateLimits()) {
  setLimits(l);
}

ScopedSelfUpdateLimitsForTesting::~ScopedSelfUpdateLimitsForTesting() { setLimits(old_); }

// ---------------------------------------------------------------------------------------
// The backup of the entry executable, from the update task to Restart.

namespace {

std::mutex backupMu;
std::string backupExe;   // the executable the backup belongs to
std::string backupPath;  // where the commit put its previous file

bool isRegular(const std::string& path) {
  base::Result<fsutil::FileInfo> info = fsutil::Lstat(path);
  return info && info->type == fsutil::FileType::kRegular;
}

}  // namespace

void rememberEntryBackup(const std::string& exe, const std::string& backup) {
  std::lock_guard<std::mutex> g(backupMu);
  backupExe = exe;
  backupPath = backup;
}

std::string rememberedEntryBackup(const std::string& exe) {
  std::lock_guard<std::mutex> g(backupMu);
  return backupExe == exe ? backupPath : std::string();
}

// ---------------------------------------------------------------------------------------
// SelfUpdateOptions.

base::Result<bool> SelfUpdateOptions(const base::Context& ctx, std::string_view baseURL,
                                     std::span<const uint8_t> pub, std::string_view currentVersion,
                                     const std::optional<Options>& opts) {
  Options o = opts.value_or(Options{});
  o.Channel = kLauncherChannel;
  base::Result<std::string> exe = exePathHook();
  if (!exe) return std::unexpected(base::Detail(ErrDisk, "locating the running launcher: " + exe.error().text()));

  // The check reports nothing; the callback belongs to the apply.
  ProgressFunc progress = std::move(o.OnProgress);
  o.OnProgress = nullptr;

  // The manifest's entry file is the running executable, whatever it is called here.
  prepared pr = BASE_TRY(prepare(ctx, baseURL, pub, filepath::Dir(*exe), o, *exe));
  if (manifest::CompareVersions(pr.plan.m.Version, currentVersion) <= 0) {
    pr.lock.Unlock();
    return false;
  }
  base::Error e = pr.plan.compare(ctx, false);
  pr.lock.Unlock();
  if (e.failed()) return std::unexpected(e);
  if (pr.plan.upToDate()) return false;

  const applyResult done = BASE_TRY(pr.plan.apply(ctx, progress));
  if (done.entryReplaced) rememberEntryBackup(*exe, done.entryBackup);
  return done.entryReplaced;
}

// ---------------------------------------------------------------------------------------
// validateExe.

namespace {

// The PE header fields validateExe reads.
constexpr uint16_t kImageFileExecutable = 0x0002;
constexpr uint16_t kImageFileDll = 0x2000;
constexpr size_t kDosHeaderSize = 64;
constexpr size_t kLfanewOffset = 0x3c;
constexpr size_t kCoffHeaderSize = 20;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

struct peHeader {
  uint16_t machine = 0;
  uint16_t characteristics = 0;
};

// The COFF file header of a PE file, or why there is none.
base::Result<peHeader> readPEHeader(const std::string& path) {
  fsutil::File f = BASE_TRY(fsutil::File::Open(path, fsutil::File::kRead));
  int64_t size = BASE_TRY(f.Size());
  std::array<uint8_t, kDosHeaderSize> dos;
  if (size < int64_t(kDosHeaderSize)) return std::unexpected(base::NewError("file is too short for a DOS header"));
  BASE_TRY(f.ReadAt(dos, 0));
  if (dos[0] != 'M' || dos[1] != 'Z') return std::unexpected(base::NewError("no MZ signature"));
  uint32_t lfanew = le32(&dos[kLfanewOffset]);
  if (lfanew < kDosHeaderSize) return std::unexpected(base::NewError(fmt::format("PE header offset {} is inside the DOS header", lfanew)));
  if (size < int64_t(lfanew))
    return std::unexpected(base::NewError(fmt::format("PE header offset {} lies beyond the end of the file", lfanew)));
  std::array<uint8_t, 4 + kCoffHeaderSize> nt;
  if (size < int64_t(lfanew) + int64_t(nt.size())) return std::unexpected(base::NewError("file ends inside the PE header"));
  BASE_TRY(f.ReadAt(nt, lfanew));
  if (nt[0] != 'P' || nt[1] != 'E' || nt[2] != 0 || nt[3] != 0)
    return std::unexpected(base::NewError(fmt::format("no PE signature at offset {}", lfanew)));
  return peHeader{.machine = le16(&nt[4]), .characteristics = le16(&nt[4 + 18])};
}

}  // namespace

std::string_view runningArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#else
  return "";
#endif
}

uint16_t runningMachine() {
#if defined(__x86_64__) || defined(_M_X64)
  return 0x8664;
#elif defined(__i386__) || defined(_M_IX86)
  return 0x14c;
#elif defined(__aarch64__) || defined(_M_ARM64)
  return 0xaa64;
#else
  return 0;
#endif
}

base::Error validateExe(const std::string& path) {
  base::Result<peHeader> h = readPEHeader(path);
  if (!h) return base::Prefix("new launcher is not a Windows executable", h.error());
  if (runningMachine() != 0 && h->machine != runningMachine())
    return base::Detail(ErrWrongArch, fmt::format("new launcher is for machine {:#x}, this is {}", h->machine, runningArch()));
  if ((h->characteristics & kImageFileExecutable) == 0 || (h->characteristics & kImageFileDll) != 0)
    return base::NewError("new launcher is not an executable image");
  return {};
}

// ---------------------------------------------------------------------------------------
// Restart.

namespace {

// The name of a "NAME=value" entry. Windows keeps per-drive folders as "=C:=C:\dir", so a
// leading "=" belongs to the name.
std::string_view envName(std::string_view entry) {
  size_t eq = entry.find('=', 1);
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

}  // namespace

base::Error Restart(const std::vector<std::string>& args) {
  const std::string exe = BASE_TRY(exePathHook());

  SpawnRequest req;
  req.executable = exe;
  req.arguments = args;
  req.workingDir = currentDir();
  std::vector<std::string> env;
  for (std::string& e : environmentEntries())
    if (!base::EqualsIgnoreCase(envName(e), kParentPidVar)) env.push_back(std::move(e));
  env.push_back(std::string(kParentPidVar) + "=" + std::to_string(ownPid()));
  req.environment = std::move(env);
  req.newProcessGroup = true;

  base::Error started = spawnHook(req);
  if (started.ok()) return {};

  // The commit's own record of the backup wins; an older launcher may have used the plain
  // name only.
  std::string old = rememberedEntryBackup(exe);
  if (old.empty() || !isRegular(old)) old = exe + kExeBackupSuffix;
  if (!isRegular(old)) return base::Detail(ErrDisk, "starting the new launcher: " + started.text());

  const std::string failed = exe + kFailedSuffix;
  // A copy left by an earlier failure is in the way; one that stays makes the replace below fail.
  base::IgnoreError(fsutil::RemoveFile(failed));
  base::Error moveErr = fsutil::Replace(exe, failed);
  if (moveErr.ok()) {
    moveErr = fsutil::Replace(old, exe);
    // Puts the new one back so that the folder keeps a launcher; moveErr is what is reported.
    if (moveErr.failed()) base::IgnoreError(fsutil::Replace(failed, exe));
  }
  if (moveErr.failed())
    return base::Detail(ErrDisk, "starting the new launcher: " + started.text() +
                                     "; restoring the old one failed: " + moveErr.text());
  rememberEntryBackup(exe, "");
  return base::Detail(ErrDisk, "starting the new launcher: " + started.text() + " (previous launcher restored)");
}

// ---------------------------------------------------------------------------------------
// WaitParent and CleanupOld.

void WaitParent(base::Duration timeout) {
  std::optional<std::string> v = takeEnv(kParentPidVar);
  if (!v) return;
  int64_t pid = 0;
  const char* end = v->data() + v->size();
  auto [p, ec] = std::from_chars(v->data(), end, pid);
  if (ec != std::errc() || p != end || pid <= 0 || static_cast<uint64_t>(pid) == ownPid()) return;
  waitForProcess(static_cast<uint64_t>(pid), timeout);
}

void WaitParent() { WaitParent(selfUpdateLimits().parentWait); }

namespace {

// The files beside exe whose names are exe's name followed by ".old" and anything further.
// Listed from the folder and compared as plain text, so that "[", "*" or "?" in the path
// only ever match themselves.
std::vector<std::string> oldCopies(const std::string& exe) {
  std::vector<std::string> out;
  const std::string dir = filepath::Dir(exe);
  const std::string prefix = filepath::Base(exe) + kExeBackupSuffix;
  base::Result<std::vector<std::string>> entries = fsutil::ListDir(dir);
  if (!entries) return out;  // an unreadable folder holds no copies we could remove
  for (const std::string& path : *entries) {
    std::string name = filepath::Base(path);
    if (name.size() < prefix.size()) continue;
#ifdef _WIN32
    // Names differ in letter case only on the disk's own terms; ASCII folding covers the
    // names the commit gives.
    if (!base::EqualsIgnoreCase(std::string_view(name).substr(0, prefix.size()), prefix)) continue;
#else
    if (!name.starts_with(prefix)) continue;
#endif
    out.push_back(filepath::Join(dir, name));
  }
  return out;
}

// While a commit of the launcher's folder is unfinished, "<exe>.old" may be the only copy of
// the previous launcher, which the next lock of the folder puts back (the launcher starts
// this clean-up beside its first update check, and after a crash the running file is the
// half-installed new one).
bool commitPending(const std::string& exe) {
  std::string stateDir = filepath::Join(filepath::Join(filepath::Dir(exe), manifest::kStateDir), kLauncherChannel);
  return fsutil::Exists(filepath::Join(stateDir, kJournalFile));
}

}  // namespace

void CleanupOld() {
  base::Result<std::string> exe = exePathHook();
  if (!exe) return;
  const SelfUpdateLimits l = selfUpdateLimits();
  const auto deadline = std::chrono::steady_clock::now() + l.cleanupWindow;
  for (;;) {
    if (commitPending(*exe)) break;
    bool failed = false;
    for (const std::string& old : oldCopies(*exe)) {
      base::Error e = fsutil::RemoveFile(old);
      if (e.failed() && !fsutil::IsNotExist(e)) failed = true;
    }
    // An old copy stays in use while the previous launcher is still going away.
    if (!failed || std::chrono::steady_clock::now() + l.cleanupPause > deadline) break;
    std::this_thread::sleep_for(l.cleanupPause);
  }
  base::IgnoreError(fsutil::RemoveFile(*exe + kFailedSuffix));  // the next start tries again
}

}  // namespace updates::client
