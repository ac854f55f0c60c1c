// The update check: what does the channel's current release need to change in a folder?
//
// The internals of CheckOptions (engine.h), for the engine and its tests.
//
// A check fetches and verifies the manifest, refuses downgrades, expired manifests and
// manifests of another channel, and compares every file of the release with the folder:
// it trusts the cache of sizes, modification times and hashes, or (full) hashes every file.
// It never changes a client file; it may create the folder and its state folder
// ("<folder>/.vexsync/<channel>") and write "state.json" and "cache.json" there. The
// folder's lock file is held only while the check runs.
//
// Threads: one check runs on the calling task plus up to 4 hash workers; a Plan belongs to
// one task at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "updates/cdc/cdc.h"
#include "updates/client/engine.h"
#include "updates/client/fetcher_internal.h"
#include "updates/client/options_internal.h"
#include "updates/fsutil/fsutil.h"
#include "updates/manifest/manifest.h"

namespace updates::client {

// Names inside a state folder.
inline constexpr const char* kLockFile = "lock";
inline constexpr const char* kStateFile = "state.json";
inline constexpr const char* kCacheFile = "cache.json";
inline constexpr const char* kStagingDir = "staging";

// Hash workers of a check: at most this many, and no more than the processors.
inline constexpr int kMaxHashWorkers = 4;
// A running hash reports its progress after this many bytes.
inline constexpr int64_t kHashReportBytes = 4194304;

// "state.json": what the folder has been offered and what it holds.
struct state {
  std::string channel;
  uint64_t seenSequence = 0;       // highest sequence offered; a lower one is refused
  std::string version;             // release last installed or found in place
  uint64_t installedSequence = 0;  // its sequence; 0: nothing installed yet
  // When that release was recorded; absent means never (written as the zero time
  // "0001-01-01T00:00:00Z").
  std::optional<base::WallTime> installedAt;

  friend bool operator==(const state&, const state&) = default;
};
// "state.json": its members in their order; one that is left out keeps its value.
const base::json::Record<state>& stateRecord();

// The zero time as "installed_at" writes it.
inline constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

// One file of the folder as the engine last saw it.
struct cacheEntry {
  int64_t size = 0;                     // "s"
  int64_t mtime = 0;                    // "m": nanoseconds since 1970-01-01 UTC
  manifest::Digest hash;                // "h": SHA-256 of the whole file; invalid when unusable
  std::vector<manifest::Chunk> chunks;  // "c": as in the manifest; empty for small files

  // True when the file on the disk has this entry's size and modification time.
  bool fresh(const fsutil::FileInfo& info) const;

  friend bool operator==(const cacheEntry&, const cacheEntry&) = default;
};

// The entries of "cache.json" by manifest path, in ascending byte order of the paths.
//
// A folder of half a million files has as many entries, so they are kept compact: those
// read from the file sit in one array sorted by path, their paths in one shared text;
// entries added afterwards (a file just hashed or installed) sit in a map beside them;
// an erased entry is marked, not moved. Lookups take the path as a view, so none builds a
// string. Concurrent const calls are safe; anything else needs one owner at a time.
class cacheFiles {
 public:
  const cacheEntry* find(std::string_view path) const;
  // The same, for lookups in ascending path order: hint (0 at first) is where the search
  // starts, so that lookups of consecutive entries (a release's files, in order, against
  // their own cache) cost no search and read the entries one after the other.
  const cacheEntry* find(std::string_view path, size_t& hint) const;
  bool contains(std::string_view path) const { return find(path) != nullptr; }
  // The entry of path, made (with the defaults) when there is none.
  cacheEntry& operator[](std::string_view path);
  // 1 when path had an entry, which is gone; else 0.
  size_t erase(std::string_view path);
  size_t size() const { return loaded_.size() - erased_ + added_.size(); }
  bool empty() const { return size() == 0; }
  // Calls fn(path, entry) for every entry, in ascending byte order of the paths.
  void forEach(const std::function<void(std::string_view, const cacheEntry&)>& fn) const;
  // Erases every entry for which drop(path, entry) is true; how many were erased.
  size_t eraseIf(const std::function<bool(std::string_view, const cacheEntry&)>& drop);

  // For the reader: an entry as the file lists it, in any order; a later one of the same
  // path replaces an earlier one. finishLoading sorts them and must come before any other
  // call. reserveLoaded sizes the list once for about that many entries.
  void reserveLoaded(size_t n) { loaded_.reserve(n); }
  void appendLoaded(std::string_view path, cacheEntry e);
  void finishLoading();

  friend bool operator==(const cacheFiles& a, const cacheFiles& b);

 private:
  struct slot {
    uint32_t offset = 0;  // of the path in paths_
    uint32_t length = 0;
    bool erased = false;
    cacheEntry entry;
  };
  std::string_view pathOf(const slot& s) const { return std::string_view(paths_).substr(s.offset, s.length); }
  const slot* findLoaded(std::string_view path, size_t* hint = nullptr) const;

  std::string paths_;
  std::vector<slot> loaded_;
  size_t erased_ = 0;
  std::map<std::string, cacheEntry, std::less<>> added_;
};

// "cache.json": entries by manifest path, valid for the chunking they were made with.
struct cache {
  manifest::Chunking chunking;
  cacheFiles files;
};

// Reads the text of "cache.json" (a stream of any length, read in pieces: neither the text
// nor a tree of it is held whole). "chunking" and "files" are required; members are
// matched in any ASCII letter case and unknown ones ignored; an entry with a chunk that
// cannot serve as a source (no size, or no valid hash) makes the whole file unusable. On
// any failure c is left empty and the failure (base::json::ErrSyntax for a document that
// does not read) is returned. A member repeated at the top adds to the first (the writer
// never repeats one). expected: how many entries the file likely holds (the release's
// files), so that the entries are held once, not copied as their list grows.
[[nodiscard]] base::Error decodeCache(std::istream& in, cache& c, size_t expected = 0);
// Writes c as "cache.json" in the state folder: compact JSON, entries in ascending byte
// order of their paths, "c" left out when empty.
[[nodiscard]] base::Error writeCache(const std::string& stateDir, const cache& c);

// A place on the disk holding a blob.
struct chunkSrc {
  std::string path;
  int64_t offset = 0;
  int64_t size = 0;
  friend bool operator==(const chunkSrc&, const chunkSrc&) = default;
};

// Nanoseconds since 1970-01-01 UTC, as "m" of a cache entry holds them.
int64_t unixNanos(base::WallTime t);

// What a commit found out, for the launcher's own update.
struct applyResult {
  bool entryReplaced = false;  // the entry file was installed over the running executable
  std::string entryBackup;     // where the old entry executable went; empty: nowhere
};

// What a check found for one folder and channel; the record behind a Plan.
struct Plan::Record {
  Options o;                   // the caller's options, copied
  fetcher f;                   // the channel's fetcher
  std::string dir;             // absolute path of the folder
  std::string stateDir;        // its state folder
  manifest::Manifest m;        // the verified, validated manifest
  cdc::Params params;          // m's chunking
  std::vector<manifest::File> files;  // to install, ascending byte order of the paths
  std::vector<std::string> deletes;   // to delete, in manifest order
  int64_t dlBytes = 0;         // bytes still to download
  std::string exePath;         // the launcher's own update only: the running executable
  bool firstInstall = false;   // the state recorded no installed release

  bool upToDate() const { return files.empty() && deletes.empty(); }

  // Takes the folder's update lock: creates the state folder, takes its lock file
  // (ErrBusy when held) and clears what is of the wrong type in the state folder.
  [[nodiscard]] base::Result<fsutil::Lock> lock() const;
  // Under the lock, once the release is known: finishes an interrupted commit (a failure
  // wraps ErrDisk) and removes old leftovers, acting only on paths of this release.
  [[nodiscard]] base::Error recover() const;

  // The path on the disk of a manifest path.
  std::string target(std::string_view path) const;

  // Compares the release with the folder and fills files, deletes and dlBytes; writes
  // "cache.json" (and, for a folder already up to date, "state.json").
  [[nodiscard]] base::Error compare(const base::Context& ctx, bool full);

  // Blobs available in fresh files of the folder, by hash.
  std::unordered_map<std::string, chunkSrc> localIndex(const cache& c) const;

  // The staging folder and the staging file of a content with an ending (".ready", ...).
  std::string stagingDir() const;
  std::string stagingFile(std::string_view hash, std::string_view ending) const;

  // Plan::Apply, with what the commit found out (apply.cpp).
  [[nodiscard]] base::Result<applyResult> apply(const base::Context& ctx, const ProgressFunc& progress) const;
};
using planRecord = Plan::Record;

// The record behind a plan, for the engine and its tests.
planRecord& recordOf(Plan& plan);

// A Plan with the folder's lock held.
struct prepared {
  planRecord plan;
  fsutil::Lock lock;
};

// Everything of a check before the comparison: key, fetcher, lock, manifest and its
// checks, recovery, the seen sequence in "state.json", firstInstall and params. exePath:
// the running executable for the launcher's own update (exePath of the plan), else empty.
[[nodiscard]] base::Result<prepared> prepare(const base::Context& ctx, std::string_view baseURL,
                                             std::span<const uint8_t> pub, const std::string& folder,
                                             const Options& opts, const std::string& exePath = {});

// "state.json" of a state folder; an empty state when missing or unusable; a failure only
// when it cannot be read.
[[nodiscard]] base::Result<state> loadState(const std::string& stateDir);
// ErrDowngrade when m is older than a release the folder has been offered or holds.
[[nodiscard]] base::Error refuseDowngrade(const manifest::Manifest& m, const state& st);
// "cache.json" when it exists, parses and was made with chunking; else an empty cache
// with chunking. expected as for decodeCache.
cache loadCache(const std::string& stateDir, const manifest::Chunking& chunking, size_t expected = 0);

// True when path is a regular file of exactly size bytes.
bool ready(const std::string& path, int64_t size);
// The blob indexes listed in a ".done" file; empty when missing or unreadable.
std::set<int64_t> readDone(const std::string& path);

// What a file holds, read through a progressReader. progress receives byte counts.
[[nodiscard]] base::Result<cdc::Result> hashLocal(const base::Context& ctx, const std::string& path, int64_t size,
                                                  const cdc::Params& params,
                                                  const std::function<void(int64_t)>& progress);

// A reader that stops when its context ends and reports what it read in steps of 4 MiB
// (and at the end or on a failure).
class progressReader final : public cdc::Reader {
 public:
  progressReader(const base::Context& ctx, cdc::Reader& r, std::function<void(int64_t)> progress)
      : ctx_(ctx), r_(r), progress_(std::move(progress)) {}
  base::Result<size_t> Read(std::span<uint8_t> buf) override;

 private:
  void flush();
  const base::Context& ctx_;
  cdc::Reader& r_;
  std::function<void(int64_t)> progress_;
  int64_t pending_ = 0;
};

}  // namespace updates::client
