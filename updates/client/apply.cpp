#include "updates/client/apply_internal.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_set>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "updates/cdc/file_reader.h"
#include "updates/client/errors_internal.h"
#include "updates/client/hooks_internal.h"
#include "updates/client/json_file.h"
#include "updates/client/staging_internal.h"
#include "updates/fsutil/fsutil.h"

namespace filepath = base::filepath;

namespace updates::client {

std::function<void(const commitPoint&)> commitHookForTesting;

// ---------------------------------------------------------------------------------------
// The journal's JSON form.

const base::json::Record<journal>& journalRecord() {
  using base::json::Omit;
  static const auto entry = base::json::Record<journalEntry>()
                                .Optional("path", &journalEntry::path)
                                .Optional("target", &journalEntry::target)
                                .Optional("backup", &journalEntry::backup, Omit::kEmpty)
                                .Optional("had_old", &journalEntry::hadOld)
                                .Optional("delete", &journalEntry::del, Omit::kEmpty)
                                .Optional("sha256", &journalEntry::sha256, Omit::kEmpty)
                                .Optional("size", &journalEntry::size, Omit::kEmpty);
  static const auto record = base::json::Record<journal>()
                                 .Optional("version", &journal::version)
                                 .Optional("committed", &journal::committed)
                                 .Optional("entries", &journal::entries, base::json::ListOf<journalEntry>(entry));
  return record;
}

// ---------------------------------------------------------------------------------------
// Paths read back from a state folder.

namespace {

// A name as the file system tells names apart: Windows compares file names by the simple
// upper-case mapping of each character, which FoldCase reproduces.
std::string nameKey(std::string_view name) {
#ifdef _WIN32
  return base::FoldCase(name);
#else
  return std::string(name);
#endif
}

bool sameText(std::string_view a, std::string_view b) { return nameKey(a) == nameKey(b); }

bool base36Stamp(std::string_view s) {
  if (s.empty() || s.size() > 16) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// The suffix of a backup name after its target: ".vexsync-old" or, for the entry
// executable, ".old", each optionally followed by "-" and a stamp.
bool backupSuffix(std::string_view s, bool exe) {
  for (std::string_view base : {std::string_view(kBackupSuffix), std::string_view(kExeBackupSuffix)}) {
    if (s.substr(0, base.size()) != base || (base == kExeBackupSuffix && !exe)) continue;
    std::string_view rest = s.substr(base.size());
    if (rest.empty()) return true;
    if (rest[0] == '-' && base36Stamp(rest.substr(1))) return true;
  }
  return false;
}

std::string base36(uint64_t v) {
  std::string s;
  do {
    s.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
    v /= 36;
  } while (v != 0);
  std::reverse(s.begin(), s.end());
  return s;
}

std::string_view trimSeps(std::string_view d) {
  while (d.size() > 1 && filepath::IsSep(d.back())) d.remove_suffix(1);
  return d;
}

}  // namespace

bool insideFolder(const std::string& dir, const std::string& path) {
  std::string_view d = trimSeps(dir);
  if (d.empty() || path.size() <= d.size() + 1 || filepath::IsSep(path.back())) return false;
  if (!sameText(std::string_view(path).substr(0, d.size()), d) || !filepath::IsSep(path[d.size()])) return false;
  std::string_view rest = std::string_view(path).substr(d.size() + 1);
  while (!rest.empty()) {
    size_t n = 0;
    while (n < rest.size() && !filepath::IsSep(rest[n])) ++n;
    std::string_view step = rest.substr(0, n);
    if (step.empty() || step == "." || step == "..") return false;
#ifdef _WIN32
    if (step.find(':') != std::string_view::npos) return false;  // a drive or a stream
#endif
    rest = n < rest.size() ? rest.substr(n + 1) : std::string_view();
  }
  return true;
}

bool isBackupOf(const std::string& target, const std::string& backup, bool exe) {
  return backup.size() > target.size() && sameText(std::string_view(backup).substr(0, target.size()), target) &&
         backupSuffix(std::string_view(backup).substr(target.size()), exe);
}

releaseTargets::releaseTargets(std::string dir, const std::vector<std::pair<std::string, std::string>>& targets,
                               std::string exeTarget)
    : dir_(trimSeps(dir)), exeTarget_(std::move(exeTarget)) {
  for (const auto& [path, target] : targets) add(path, target);
}

void releaseTargets::add(std::string_view path, const std::string& target) {
  targets_.try_emplace(nameKey(target), path);
}

releaseTargets releaseTargets::of(const planRecord& p) {
  // Filled straight from the manifest: a list of every target first would hold each path
  // twice more, and each folder once for every file in it.
  releaseTargets r(p.dir, {}, p.exePath);
  std::string_view lastDir;  // the folder of the previous file, whose folders are in
  for (const manifest::File& f : p.m.Files) {
    std::string_view path = f.Path;
    r.add(path, p.target(path));
    // Its folders: a file of an earlier release may stand where one is, and the commit
    // moves it aside.
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      std::string_view folder = path.substr(0, slash);
      if (lastDir.starts_with(folder) && (lastDir.size() == folder.size() || lastDir[folder.size()] == '/')) continue;
      r.add(folder, p.target(folder));
    }
    size_t slash = path.rfind('/');
    lastDir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  }
  for (const std::string& d : p.m.Deletes) r.add(d, p.target(d));
  return r;
}

bool releaseTargets::placed(const std::string& target) const {
  if (!insideFolder(dir_, target)) return false;
  // Each folder on the way, from the top: a link there could lead anywhere, now or by the
  // time the engine acts. A missing folder ends the walk: nothing lies beyond it.
  for (size_t i = dir_.size() + 1; i < target.size(); ++i) {
    if (!filepath::IsSep(target[i])) continue;
    base::Result<fsutil::FileInfo> info = fsutil::Lstat(target.substr(0, i));
    if (!info || info->type != fsutil::FileType::kDirectory) return !info || info->type != fsutil::FileType::kSymlink;
  }
  return true;
}

bool releaseTargets::isTarget(const std::string& path, const std::string& target) const {
  auto it = targets_.find(nameKey(target));
  return it != targets_.end() && it->second == path && placed(target);
}

bool releaseTargets::isBackupOf(const std::string& target, const std::string& backup) const {
  return targets_.contains(nameKey(target)) && client::isBackupOf(target, backup, sameText(target, exeTarget_)) &&
         placed(target);
}

bool releaseTargets::isBackup(const std::string& backup) const {
  // The target is the backup's name up to one of its dots.
  size_t from = filepath::Dir(backup).size();
  for (size_t i = backup.size(); i-- > from + 1;)
    if (backup[i] == '.' && isBackupOf(backup.substr(0, i), backup)) return true;
  return false;
}

namespace {

// The entries of a journal read back from the disk that the engine may act on; the rest
// are dropped with a log line.
std::vector<journalEntry> trustedEntries(const releaseTargets& release, const std::vector<journalEntry>& entries) {
  std::vector<journalEntry> out;
  for (const journalEntry& e : entries) {
    bool ok = release.isTarget(e.path, e.target) && (e.backup.empty() || release.isBackupOf(e.target, e.backup)) &&
              (e.sha256.empty() || manifest::IsSHA256(e.sha256)) && e.size >= 0;
    if (ok) {
      out.push_back(e);
    } else {
      base::Log().Logf("update journal: ignoring entry {}, not a target of this release in {}", base::Quote(e.target),
                       base::Quote(release.dir()));
    }
  }
  return out;
}

bool isRegular(const std::string& path) {
  base::Result<fsutil::FileInfo> info = fsutil::Lstat(path);
  return info && info->type == fsutil::FileType::kRegular;
}

bool isFolder(const std::string& path) {
  base::Result<fsutil::FileInfo> info = fsutil::Lstat(path);
  return info && info->type == fsutil::FileType::kDirectory;
}

// Removes an old copy: a file, or a whole folder that a file replaced.
base::Error removeBackup(const std::string& path) {
  return isFolder(path) ? fsutil::RemoveTree(path) : fsutil::RemoveFile(path);
}

// Removes the folder at path when it is empty: one the commit made for a file that a
// rollback took out again. Anything else there stays, and the restore over it then fails.
void removeEmptyFolder(const std::string& path) {
  if (!isFolder(path)) return;
  std::error_code ec;
  std::filesystem::remove(base::FsPath(path), ec);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Leftovers.

namespace {

std::string leftoversPath(const std::string& stateDir) { return filepath::Join(stateDir, kLeftoversFile); }

const base::json::Codec<std::vector<std::string>>& leftoversCodec() {
  static const auto codec = base::json::DefaultCodec<std::vector<std::string>>();
  return codec;
}

// The listed paths; nullopt when the file cannot be read. A missing or damaged file lists
// nothing.
std::optional<std::vector<std::string>> readLeftovers(const std::string& stateDir, bool* found = nullptr) {
  std::vector<std::string> paths;
  base::Result<bool> got = readJSON(leftoversPath(stateDir), leftoversCodec(), paths);
  if (!got) return std::nullopt;
  if (found) *found = *got;
  return paths;
}

}  // namespace

void addLeftovers(const std::string& stateDir, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::optional<std::vector<std::string>> list = readLeftovers(stateDir);
  if (!list) {
    // Writing a fresh list would lose the paths the unreadable one holds.
    base::Log().Logf("update leftovers: {} cannot be read; {} old copies not recorded",
                     base::Quote(leftoversPath(stateDir)), paths.size());
    return;
  }
  list->insert(list->end(), paths.begin(), paths.end());
  if (base::Error err = writeJSON(leftoversPath(stateDir), leftoversCodec(), *list))
    base::Log().Logf("update leftovers: {}; {} old copies not recorded", err.text(), paths.size());
}

void cleanupLeftovers(const std::string& stateDir, const releaseTargets& release) {
  bool found = false;
  std::optional<std::vector<std::string>> list = readLeftovers(stateDir, &found);
  if (!list || !found) return;
  std::vector<std::string> kept;
  for (const std::string& p : *list) {
    if (!release.isBackup(p)) {
      base::Log().Logf("update leftovers: ignoring {}, not an old copy of a file of this release", base::Quote(p));
      continue;
    }
    if (base::Error err = fsutil::RemoveFile(p)) kept.push_back(p);  // still there: try again later
  }
  // Either failure leaves the old list, which names at least what is left; the next clean-up
  // goes through it again.
  if (kept.empty()) {
    base::IgnoreError(fsutil::RemoveFile(leftoversPath(stateDir)));
  } else {
    base::IgnoreError(writeJSON(leftoversPath(stateDir), leftoversCodec(), kept));
  }
}

// ---------------------------------------------------------------------------------------
// Hashing, rollback and recovery.

base::Error rollbackEntries(const std::vector<journalEntry>& entries,
                            const std::function<bool(const journalEntry&)>& reclaim, std::vector<std::string>* aside) {
  base::Error first;
  auto note = [&](base::Error e) {
    if (e.failed() && first.ok()) first = e;
  };
  // Puts the backup over the target; a target in use is first renamed aside.
  auto restore = [&](const journalEntry& e) {
    base::Error err = fsutil::Replace(e.backup, e.target);
    if (err.ok() || !fsutil::IsInUse(err) || !fsutil::Exists(e.target)) return err;
    std::string side = e.target + kBackupSuffix + "-" + base36(uint64_t(unixNanos(base::WallNowReal())));
    if (base::Error asideErr = fsutil::Replace(e.target, side)) return err;
    if (base::Error again = fsutil::Replace(e.backup, e.target)) {
      base::IgnoreError(fsutil::Replace(side, e.target));  // best effort; the failed restore is what is reported
      return again;
    }
    if (aside) aside->push_back(side);
    return base::Error();
  };
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const journalEntry& e = *it;
    if (e.del) {
      if (e.backup.empty() || !fsutil::Lstat(e.backup)) continue;
      // A file moved aside for a folder of the new release finds that folder, now empty,
      // in its place; a file deleted with its folder needs the folder back.
      removeEmptyFolder(e.target);
      if (base::Error err = fsutil::MkdirAll(filepath::Dir(e.target))) {
        note(err);
        continue;
      }
      note(restore(e));
      continue;
    }
    if (e.hadOld) {
      if (e.backup.empty() || !fsutil::Lstat(e.backup)) continue;  // the old file never moved
      if (reclaim) reclaim(e);
      note(restore(e));
      continue;
    }
    if (!ready(e.target, e.size)) continue;
    if (reclaim && reclaim(e)) continue;
    base::Result<std::string> h = cdc::HashFile(e.target);
    if (h && *h == e.sha256) note(fsutil::RemoveFile(e.target));
  }
  return first;
}

base::Error recoverJournal(const std::string& stateDir, const releaseTargets& release) {
  std::string path = filepath::Join(stateDir, kJournalFile);
  journal j;
  bool found = BASE_TRY(readJSON(path, journalRecord(), j));
  if (!found) {
    // Present but damaged, so of no use; one that stays is met (and skipped) again next time.
    if (fsutil::Exists(path)) base::IgnoreError(fsutil::RemoveFile(path));
    return {};
  }
  std::vector<journalEntry> entries = trustedEntries(release, j.entries);
  // A crash while a shared content was copied beside its target leaves the copy there.
  for (const journalEntry& e : entries) {
    std::string copy = e.target + kNewSuffix;
    if (e.del || !isRegular(copy)) continue;
    if (base::Error err = fsutil::RemoveFile(copy))
      base::Log().Logf("update journal: cannot remove {}: {}", base::Quote(copy), err.text());
  }
  if (j.committed) {
    std::vector<std::string> failed;
    for (const journalEntry& e : entries)
      if (!e.backup.empty() && !removeBackup(e.backup).ok()) failed.push_back(e.backup);
    addLeftovers(stateDir, failed);
  } else {
    std::vector<std::string> aside;
    base::Error e = rollbackEntries(entries, nullptr, &aside);
    addLeftovers(stateDir, aside);
    if (e.failed()) return e;
  }
  return fsutil::RemoveFile(path);
}

// ---------------------------------------------------------------------------------------
// Apply and commit.

namespace {


class committer {
 public:
  committer(const planRecord& p, ProgressFunc progress) : p_(p), progress_(std::move(progress)) {}
  base::Error commit();
  // What the commit found out; complete once commit() succeeded.
  const applyResult& result() const { return result_; }

 private:
  bool isEntryExe(const manifest::File& f) const { return !p_.exePath.empty() && f.Path == p_.m.Entry; }
  bool oldReleaseFolder(const std::string& path, const std::string& folder) const;
  std::string backupName(const std::string& target, bool exe) const;
  base::Error writeJournal(bool committed);
  base::Error commitOne(const journalEntry& e);
  bool reclaim(const journalEntry& e);

  const planRecord& p_;
  ProgressFunc progress_;
  applyResult result_;
  journal j_;
  std::map<std::string, int> counts_;  // content hash -> plan files still to install with it
};

std::string committer::backupName(const std::string& target, bool exe) const {
  std::string name = target + (exe ? kExeBackupSuffix : kBackupSuffix);
  // A copy left by an earlier update is in the way: remove it, or pick a fresh name.
  if (base::Error err = fsutil::RemoveFile(name)) name += "-" + base36(uint64_t(unixNanos(p_.o.now())));
  return name;
}

// Whether the folder at path holds only what an earlier release put there: the new release
// has no file under it, and under it are only folders and at least one file that the new
// release deletes. The player's own files, or a folder of the player's, are never moved.
bool committer::oldReleaseFolder(const std::string& path, const std::string& folder) const {
  std::string under = path + "/";
  for (const manifest::File& f : p_.m.Files)
    if (f.Path.starts_with(under)) return false;
  std::unordered_set<std::string> deleted;
  for (const std::string& d : p_.m.Deletes)
    if (d.starts_with(under)) deleted.insert(nameKey(p_.target(d)));
  size_t files = 0;
  std::vector<std::string> todo{folder};
  while (!todo.empty()) {
    std::string dir = std::move(todo.back());
    todo.pop_back();
    base::Result<std::vector<std::string>> names = fsutil::ListDir(dir);
    if (!names) return false;
    for (const std::string& name : *names) {
      base::Result<fsutil::FileInfo> info = fsutil::Lstat(name);
      if (!info) return false;
      if (info->type == fsutil::FileType::kDirectory) {
        todo.push_back(name);
      } else if (info->type == fsutil::FileType::kRegular && deleted.contains(nameKey(name))) {
        ++files;
      } else {
        return false;
      }
    }
  }
  return files > 0;
}

base::Error committer::writeJournal(bool committed) {
  j_.committed = committed;
  base::Error e = writeJSON(filepath::Join(p_.stateDir, kJournalFile), journalRecord(), j_);
  // The journal itself is flushed; syncing its folder only makes its name durable sooner.
  if (e.ok()) base::IgnoreError(fsutil::SyncDir(p_.stateDir));
  return e;
}

base::Error committer::commitOne(const journalEntry& e) {
  if (e.del) {
    if (base::Error err = fsutil::Replace(e.target, e.backup)) return diskErr("deleting " + e.path, err);
    return {};
  }
  if (base::Error err = fsutil::MkdirAll(filepath::Dir(e.target))) return diskErr("creating the folder of " + e.path, err);
  if (e.hadOld) {
    if (base::Error err = fsutil::Replace(e.target, e.backup)) return diskErr("replacing " + e.path, err);
  }
  std::string ready = p_.stagingFile(e.sha256, ".ready");
  base::Error err;
  if (--counts_[e.sha256] < 1) {
    err = fsutil::MoveFile(ready, e.target);
  } else {
    std::string tmp = e.target + kNewSuffix;
    err = fsutil::CopyFile(ready, tmp);
    if (err.ok()) {
      err = fsutil::Replace(tmp, e.target);
      if (err.failed()) base::IgnoreError(fsutil::RemoveFile(tmp));  // the replace's failure is the one to report
    }
  }
  if (err.failed()) return diskErr("writing " + e.path, err);
  return {};
}

bool committer::reclaim(const journalEntry& e) {
  if (e.sha256.empty()) return false;
  std::string staged = p_.stagingFile(e.sha256, ".ready");
  if (ready(staged, e.size) || !ready(e.target, e.size)) return false;
  return fsutil::Replace(e.target, staged).ok();
}

base::Error committer::commit() {
  for (const manifest::File& f : p_.files) ++counts_[f.SHA256.Hex()];

  j_.version = p_.m.Version;
  // Room for the new files comes first: a file of the old release where the new one has a
  // folder, and a folder where it has a file, move aside to a backup like a delete (and go
  // with the other backups once the commit stands).
  std::vector<journalEntry> room, installs;
  std::unordered_set<std::string> moved;  // folded targets of room
  auto makeRoom = [&](const std::string& path, const std::string& target) {
    if (!moved.insert(nameKey(target)).second) return;
    room.push_back(journalEntry{.path = path, .target = target, .backup = backupName(target, false), .hadOld = true,
                                .del = true, .sha256 = {}, .size = 0});
  };
  // Whether target lies in a folder that moves aside as a whole.
  auto inMoved = [&](const std::string& target) {
    for (std::string d = filepath::Dir(target); d.size() > p_.dir.size(); d = filepath::Dir(d))
      if (moved.contains(nameKey(d))) return true;
    return false;
  };
  for (const manifest::File& f : p_.files) {
    journalEntry e{.path = f.Path, .target = p_.target(f.Path), .backup = {}, .hadOld = false, .del = false,
                   .sha256 = f.SHA256.Hex(), .size = f.Size};
    if (!isEntryExe(f)) {
      for (size_t slash = f.Path.find('/'); slash != std::string::npos; slash = f.Path.find('/', slash + 1)) {
        std::string folder = p_.target(f.Path.substr(0, slash));
        if (isRegular(folder)) {
          makeRoom(f.Path.substr(0, slash), folder);
          break;
        }
      }
    }
    base::Result<fsutil::FileInfo> info = fsutil::Lstat(e.target);
    if (info && info->type == fsutil::FileType::kDirectory) {
      if (isEntryExe(f) || !oldReleaseFolder(f.Path, e.target))
        return base::Detail(ErrDisk, f.Path + " is a folder, expected a file");
      makeRoom(f.Path, e.target);
    } else if (info) {
      e.hadOld = true;
      e.backup = backupName(e.target, isEntryExe(f));
      if (isEntryExe(f)) result_.entryBackup = e.backup;
    }
    installs.push_back(std::move(e));
  }
  j_.entries = std::move(room);
  j_.entries.insert(j_.entries.end(), installs.begin(), installs.end());
  // A release that renames a file must not lose the new one, nor the running launcher,
  // to a delete of a name that now means the same file; a file in a folder moved aside
  // goes with it.
  std::unordered_set<std::string> installed;
  for (const journalEntry& e : j_.entries) installed.insert(nameKey(e.target));
  if (!p_.exePath.empty()) installed.insert(nameKey(p_.exePath));
  for (const std::string& d : p_.deletes) {
    std::string target = p_.target(d);
    if (!isRegular(target) || installed.contains(nameKey(target)) || inMoved(target)) continue;
    j_.entries.push_back(journalEntry{.path = d, .target = target, .backup = backupName(target, false), .hadOld = true,
                                      .del = true, .sha256 = {}, .size = 0});
  }

  if (base::Error e = writeJournal(false)) return diskErr("writing the update journal", e);

  auto reclaimFn = [this](const journalEntry& e) { return reclaim(e); };
  auto undo = [&](size_t n) {
    std::vector<journalEntry> done(j_.entries.begin(), j_.entries.begin() + std::ptrdiff_t(n));
    std::vector<std::string> aside;
    base::Error e = rollbackEntries(done, reclaimFn, &aside);
    addLeftovers(p_.stateDir, aside);
    // The rollback is done; a journal that stays is rolled back again, finding nothing to do.
    if (e.ok()) base::IgnoreError(fsutil::RemoveFile(filepath::Join(p_.stateDir, kJournalFile)));
    return e;
  };
  // Undoes the first n entries after err; a rollback that fails too is part of the report.
  auto undoAfter = [&](const base::Error& err, size_t n) {
    if (base::Error rb = undo(n))
      return base::Detail(ErrDisk, err.text() + "; ROLLBACK ALSO FAILED (" + rb.text() +
                                       ") - run the update again to repair");
    return err;
  };

  for (size_t i = 0; i < j_.entries.size(); ++i) {
    if (base::Error err = commitOne(j_.entries[i])) return undoAfter(err, i + 1);
    if (progress_)
      progress_(Progress{.Phase = ProgressPhase::kInstall, .Done = int64_t(i + 1), .Total = int64_t(j_.entries.size()),
                         .File = j_.entries[i].path});
    if (commitHookForTesting) commitHookForTesting(commitPoint{.entriesDone = i + 1, .committed = false});
  }

  if (base::Error e = writeJournal(true))
    return undoAfter(diskErr("writing the update journal", e), j_.entries.size());
  if (commitHookForTesting) commitHookForTesting(commitPoint{.entriesDone = j_.entries.size(), .committed = true});

  // The commit stands; what follows only tidies up.
  cache c = loadCache(p_.stateDir, p_.m.Chunking, p_.m.Files.size());
  for (const manifest::File& f : p_.files) {
    std::string t = p_.target(f.Path);
    base::Result<fsutil::FileInfo> info = fsutil::Lstat(t);
    if (!info) continue;
    c.files[f.Path] = cacheEntry{.size = info->size, .mtime = unixNanos(info->modified), .hash = f.SHA256,
                                 .chunks = f.Chunks};
    if (isEntryExe(f)) result_.entryReplaced = true;
  }
  for (const std::string& d : p_.deletes) c.files.erase(d);
  base::IgnoreError(writeCache(p_.stateDir, c));  // without it the next check hashes again

  if (base::Result<state> st = loadState(p_.stateDir)) {
    st->version = p_.m.Version;
    st->installedSequence = p_.m.Sequence;
    st->installedAt = p_.o.now();
    st->seenSequence = std::max(st->seenSequence, p_.m.Sequence);
    // The files are in place; a check that finds them current records the release then.
    base::IgnoreError(writeJSON(filepath::Join(p_.stateDir, kStateFile), stateRecord(), *st));
  }

  std::vector<std::string> failed;
  for (const journalEntry& e : j_.entries)
    if (!e.backup.empty() && !removeBackup(e.backup).ok()) failed.push_back(e.backup);
  addLeftovers(p_.stateDir, failed);

  // A committed journal that stays only has the next recovery remove backups already gone.
  base::IgnoreError(fsutil::RemoveFile(filepath::Join(p_.stateDir, kJournalFile)));
  std::error_code ec;
  std::filesystem::remove_all(base::FsPath(p_.stagingDir()), ec);
  return {};
}

}  // namespace

base::Error Plan::Apply(const base::Context& ctx, const ProgressFunc& progress) {
  BASE_TRY(record_->apply(ctx, progress));
  return {};
}

base::Result<applyResult> planRecord::apply(const base::Context& ctx, const ProgressFunc& progress) const {
  ProgressFunc throttled = throttleProgress(progress);
  if (upToDate()) {
    if (progress) progress(Progress{.Phase = ProgressPhase::kDone, .Done = 0, .Total = 0, .File = ""});
    return applyResult{};
  }
  fsutil::Lock l = BASE_TRY(lock());
  BASE_TRY(recover());
  // Another process may have installed a newer release since this plan was checked.
  base::Result<state> st = loadState(stateDir);
  if (!st) return std::unexpected(diskErr("reading update state", st.error()));
  BASE_TRY(refuseDowngrade(m, *st));
  BASE_TRY(checkSpace(*this));
  BASE_TRY(stage(*this, ctx, throttled));

  if (!exePath.empty()) {
    for (const manifest::File& f : files) {
      if (f.Path != m.Entry) continue;
      std::string staged = stagingFile(f.SHA256.Hex(), ".ready");
      if (base::Error refusal = validateHook ? validateHook(staged) : base::Error()) {
        base::IgnoreError(fsutil::RemoveFile(staged));  // the refusal is what is reported; a copy left is checked again
        return base::Both(ErrMismatch, refusal);
      }
    }
  }
  if (ctx.Done()) return std::unexpected(ctx.Err());

  committer c(*this, throttled);
  BASE_TRY(c.commit());
  if (progress) progress(Progress{.Phase = ProgressPhase::kDone, .Done = 1, .Total = 1, .File = ""});
  return c.result();
}

}  // namespace updates::client
