// Carrying a plan out: staging, then the journaled commit, and recovery after a crash.
//
//   client::Plan plan = BASE_TRY(client::CheckOptions(ctx, baseURL, key, folder, false, opts));
//   if (base::Error e = plan.Apply(ctx, onProgress)) ...;   // the folder is old or new, never a mix
//
// Staging assembles every new content, complete and verified, in the state folder's
// "staging" folder ("<sha256>.part" / ".done" / ".ready"); an interrupted staging resumes.
// The commit then moves each target aside to a backup name and the staged file into its
// place, under "journal.json" written before the first change. A failure rolls the changes
// back at once; a crash is finished or rolled back by the next lock of the folder
// (recoverJournal). Backups are removed only once the journal says "committed"; those
// still in use are listed in "leftovers.json" and removed by a later lock. A release that
// puts a folder where a file was, or a file where a folder of the old release was, first
// moves that file or folder aside under the journal, like a delete, so a crash at any
// point still leaves the old release or the new one.
//
// Paths read back from the state folder (journal targets and backups, leftovers) are acted
// on only when they are targets of the release the check or apply is about, or backup names
// the engine gives such targets, and when no link lies on their way inside the folder; so a
// damaged or planted state folder cannot make the engine touch the player's own files or
// files elsewhere.
//
// Threads: Apply runs on the calling task, with the download workers of Options and two
// local-copy workers during staging; commit and rollback run on the calling task.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "updates/client/check_internal.h"

namespace updates::client {

inline constexpr const char* kJournalFile = "journal.json";
inline constexpr const char* kLeftoversFile = "leftovers.json";
// Suffixes of the files the commit makes beside a target.
inline constexpr const char* kBackupSuffix = ".vexsync-old";
inline constexpr const char* kExeBackupSuffix = ".old";
inline constexpr const char* kNewSuffix = ".vexsync-new";
// Free space kept beyond what staging needs.
inline constexpr int64_t kSpaceMargin = 67108864;
// Contents staged together; bounds the open files to twice this.
inline constexpr size_t kStageBatch = 64;
// Local-copy workers of a staging run.
inline constexpr int kCopyWorkers = 2;
// Download attempts of one blob.
inline constexpr int kBlobAttempts = 4;

// One change of a commit.
struct journalEntry {
  std::string path;    // the manifest path
  std::string target;  // the path on the disk
  std::string backup;  // where the old file goes first; empty: none
  bool hadOld = false; // a file existed at the target when the journal was made
  bool del = false;    // deletes the target instead of installing
  std::string sha256;  // the new content; empty for a delete
  int64_t size = 0;    // its size
  friend bool operator==(const journalEntry&, const journalEntry&) = default;
};

// "journal.json".
struct journal {
  std::string version;
  bool committed = false;
  std::vector<journalEntry> entries;
  friend bool operator==(const journal&, const journal&) = default;
};

// "journal.json": its members in their order; a member of the wrong type fails the read.
const base::json::Record<journal>& journalRecord();

// The paths a state folder may name: the targets of one release in its folder (its files
// and deletes), and the backup names the engine gives them.
class releaseTargets {
 public:
  // targets: (manifest path, path on the disk) of each file and delete of the release;
  // exeTarget: the running executable of the launcher's own update, the one target whose
  // backup takes the ".old" form (empty: none).
  releaseTargets(std::string dir, const std::vector<std::pair<std::string, std::string>>& targets,
                 std::string exeTarget = {});
  // The files and deletes of a plan's release, placed as the plan places them.
  static releaseTargets of(const planRecord& p);

  // Whether target is where this release puts path, with no link on its way.
  bool isTarget(const std::string& path, const std::string& target) const;
  // Whether backup is a backup name of target (a target of this release), with no link on
  // its way.
  bool isBackupOf(const std::string& target, const std::string& backup) const;
  // Whether backup is a backup name of some target of this release, with no link on its way.
  bool isBackup(const std::string& backup) const;
  const std::string& dir() const { return dir_; }

 private:
  // A target inside the folder; no step between the folder and the last name is a link
  // (a symbolic link or a junction), wherever it leads: the engine never renames or removes
  // through one.
  bool placed(const std::string& target) const;
  // Adds a target; the first path given for a name keeps it.
  void add(std::string_view path, const std::string& target);

  std::string dir_;
  std::map<std::string, std::string> targets_;  // folded target -> manifest path
  std::string exeTarget_;
};

// Finishes or rolls back an interrupted commit found in stateDir (the state folder of a
// plan's folder: "<dir>/.vexsync/<channel>"). Only entries whose target is one of release's
// and whose backup is a backup name of it are acted on; the others are logged and dropped.
// Missing journal: nothing to do; a journal that does not parse is removed. A read failure
// or a failed rollback is returned and the journal stays for the next attempt.
[[nodiscard]] base::Error recoverJournal(const std::string& stateDir, const releaseTargets& release);
// Appends paths to "leftovers.json" (failures ignored). An existing file that cannot be
// read or parsed is left alone rather than replaced by a list that would lose its paths.
void addLeftovers(const std::string& stateDir, const std::vector<std::string>& paths);
// Removes the listed old copies that are backup names of release's targets; keeps those
// whose removal failed and drops the others from the list (logged, never removed).
void cleanupLeftovers(const std::string& stateDir, const releaseTargets& release);

// Undoes entries from the last to the first; reclaim (may be empty) moves an installed new
// file back into staging instead of removing it. Every entry is walked; the first failure
// is returned. A target that cannot be replaced because it is in use (the running launcher
// after an interrupted update of itself) is first renamed aside, which Windows allows for a
// running executable; the names it was moved to are added to aside, for the leftovers.
[[nodiscard]] base::Error rollbackEntries(const std::vector<journalEntry>& entries,
                                          const std::function<bool(const journalEntry&)>& reclaim,
                                          std::vector<std::string>* aside = nullptr);

// The text rules under releaseTargets: a path inside dir (no "." or ".." steps, no empty
// steps), and a backup name: the target's name followed by ".vexsync-old" or, when exe,
// ".old", either optionally with "-" and a base-36 stamp.
bool insideFolder(const std::string& dir, const std::string& path);
bool isBackupOf(const std::string& target, const std::string& backup, bool exe);

// A test seam: called by the commit after each carried-out entry (entriesDone counts them,
// committed false) and once after the journal's "committed" write (committed true). A test
// child process installs a function that ends the process there, to die for real in the
// middle of a commit. Empty in the product.
struct commitPoint {
  size_t entriesDone = 0;
  bool committed = false;
};
extern std::function<void(const commitPoint&)> commitHookForTesting;

}  // namespace updates::client
