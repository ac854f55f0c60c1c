#include "updates/client/check_internal.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <streambuf>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "base/log.h"
#include "base/parallel.h"
#include "base/path.h"
#include "base/text.h"
#include <cctype>
#include "base/time.h"
#include "updates/cdc/file_reader.h"
#include "updates/fsutil/file.h"
#include "updates/client/apply_internal.h"
#include "updates/client/errors_internal.h"
#include "updates/client/json_file.h"

namespace filepath = base::filepath;

namespace updates::client {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Records and their JSON forms.

int64_t unixNanos(base::WallTime t) { return t.time_since_epoch().count(); }

const base::json::Record<state>& stateRecord() {
  using base::json::Omit;
  // The time is only informative: one that cannot be read (the zero time among them, which
  // lies before what a WallTime holds) counts as never.
  static const base::json::Codec<std::optional<base::WallTime>> installedAt =
      base::json::Convert<std::optional<base::WallTime>, std::string>(
          [](std::string&& text, std::optional<base::WallTime>& out) -> base::Error {
            base::Result<base::Timestamp> t = base::ParseRFC3339(text);
            out = t ? std::optional<base::WallTime>(t->utc) : std::nullopt;
            return {};
          },
          [](const std::optional<base::WallTime>& t) {
            return t ? base::FormatRFC3339Nano({.utc = *t, .offset_sec = 0}) : std::string(kZeroTime);
          });
  static const auto record = base::json::Record<state>()
                                 .Optional("channel", &state::channel)
                                 .Optional("seen_sequence", &state::seenSequence)
                                 .Optional("version", &state::version, Omit::kEmpty)
                                 .Optional("installed_sequence", &state::installedSequence, Omit::kEmpty)
                                 .Optional("installed_at", &state::installedAt, installedAt);
  return record;
}

bool cacheEntry::fresh(const fsutil::FileInfo& info) const {
  return info.size == size && unixNanos(info.modified) == mtime;
}

base::Result<state> loadState(const std::string& stateDir) {
  state st;
  bool found = BASE_TRY(readJSON(filepath::Join(stateDir, kStateFile), stateRecord(), st));
  if (!found) return state{};
  return st;
}

base::Error refuseDowngrade(const manifest::Manifest& m, const state& st) {
  uint64_t seen = std::max(st.seenSequence, st.installedSequence);
  if (m.Sequence >= seen) return {};
  return base::Detail(ErrDowngrade, "offered sequence " + std::to_string(m.Sequence) + " (" + m.Version +
                                        "), already seen " + std::to_string(seen));
}

namespace {

// A file read in pieces as a stream, for the cache's reader. A read failure ends the stream
// early, which the reader sees as a cut-off document.
class fileStreamBuf final : public std::streambuf {
 public:
  explicit fileStreamBuf(const fsutil::File& file) : file_(file), buf_(kPiece) {}

 protected:
  int_type underflow() override {
    base::Result<size_t> n = file_.ReadSomeAt({reinterpret_cast<uint8_t*>(buf_.data()), buf_.size()}, offset_);
    if (!n || *n == 0) return traits_type::eof();
    offset_ += static_cast<int64_t>(*n);
    setg(buf_.data(), buf_.data(), buf_.data() + *n);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  static constexpr size_t kPiece = 256 << 10;
  const fsutil::File& file_;
  std::vector<char> buf_;
  int64_t offset_ = 0;
};

}  // namespace

cache loadCache(const std::string& stateDir, const manifest::Chunking& chunking, size_t expected) {
  cache c;
  base::Result<fsutil::File> file = fsutil::File::Open(filepath::Join(stateDir, kCacheFile), fsutil::File::kRead);
  if (file) {
    fileStreamBuf buf(*file);
    std::istream in(&buf);
    if (decodeCache(in, c, expected).failed() || c.chunking != chunking) c = cache{};
  }
  if (c.files.empty()) c.chunking = chunking;
  return c;
}

bool ready(const std::string& path, int64_t size) {
  base::Result<fsutil::FileInfo> info = fsutil::Lstat(path);
  return info && info->type == fsutil::FileType::kRegular && info->size == size;
}

std::set<int64_t> readDone(const std::string& path) {
  std::set<int64_t> done;
  base::Result<std::string> text = fsutil::ReadAll(path);
  if (!text) return done;
  std::string_view rest = *text;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    if (line.empty() || line.size() > 18) continue;
    int64_t v = 0;
    bool ok = true;
    for (char ch : line) {
      if (ch < '0' || ch > '9') {
        ok = false;
        break;
      }
      v = v * 10 + (ch - '0');
    }
    if (ok) done.insert(v);
  }
  return done;
}

// ---------------------------------------------------------------------------------------
// Hashing.

void progressReader::flush() {
  if (pending_ > 0 && progress_) progress_(pending_);
  pending_ = 0;
}

base::Result<size_t> progressReader::Read(std::span<uint8_t> buf) {
  if (ctx_.Done()) return std::unexpected(ctx_.Err());
  base::Result<size_t> n = r_.Read(buf);
  if (!n) {
    flush();
    return n;
  }
  pending_ += static_cast<int64_t>(*n);
  if (pending_ >= kHashReportBytes || *n == 0) flush();
  return n;
}

base::Result<cdc::Result> hashLocal(const base::Context& ctx, const std::string& path, int64_t size,
                                    const cdc::Params& params, const std::function<void(int64_t)>& progress) {
  std::unique_ptr<cdc::FileReader> file = BASE_TRY(cdc::FileReader::Open(path));
  progressReader r(ctx, *file, progress);
  return cdc::HashReader(r, size, params);  // the file closes when it goes out of scope
}

// ---------------------------------------------------------------------------------------
// Plan.

Plan::Plan(std::unique_ptr<Record> record) : record_(std::move(record)) {}
Plan::Plan(Plan&&) noexcept = default;
Plan& Plan::operator=(Plan&&) noexcept = default;
Plan::~Plan() = default;

planRecord& recordOf(Plan& plan) { return *plan.record_; }

int64_t Plan::Bytes() const { return record_->dlBytes; }
const std::string& Plan::Version() const { return record_->m.Version; }
bool Plan::UpToDate() const { return record_->upToDate(); }
std::vector<std::string> Plan::Deletes() const { return record_->deletes; }
int64_t Plan::ReleaseBytes() const { return record_->m.TotalSize; }
bool Plan::FirstInstall() const { return record_->firstInstall; }

std::vector<std::string> Plan::Files() const {
  std::vector<std::string> out;
  out.reserve(record_->files.size());
  for (const manifest::File& f : record_->files) out.push_back(f.Path);
  return out;
}

int64_t Plan::InstallBytes() const {
  int64_t n = 0;
  for (const manifest::File& f : record_->files) n += f.Size;
  return n;
}

std::vector<std::string> Plan::ReleaseFiles() const {
  std::vector<std::string> out;
  out.reserve(record_->m.Files.size());
  for (const manifest::File& f : record_->m.Files) out.push_back(f.Path);
  return out;
}

std::string planRecord::target(std::string_view path) const {
  if (!exePath.empty() && path == m.Entry) return exePath;
  std::string rel(path);
#ifdef _WIN32
  std::replace(rel.begin(), rel.end(), '/', '\\');
#endif
  return filepath::Join(dir, rel);
}

std::string planRecord::stagingDir() const { return filepath::Join(stateDir, kStagingDir); }

std::string planRecord::stagingFile(std::string_view hash, std::string_view ending) const {
  return filepath::Join(stagingDir(), std::string(hash) + std::string(ending));
}

namespace {

// Removes, and logs, the entries of the state folder that are not of the type the engine
// makes there, so that part starts afresh.
base::Error tidyStateDir(const std::string& stateDir) {
  auto expect = [](const std::string& path, fsutil::FileType want) -> base::Error {
    base::Result<fsutil::FileInfo> info = fsutil::Lstat(path);
    if (!info || info->type == want) return {};
    base::Log().Logf("update state: removing {}, which is not a {}", base::Quote(path),
                     want == fsutil::FileType::kDirectory ? "folder" : "file");
    return fsutil::RemoveTree(path);
  };
  for (const char* name : {kStateFile, kCacheFile, kJournalFile})
    BASE_TRY(expect(filepath::Join(stateDir, name), fsutil::FileType::kRegular));
  std::string staging = filepath::Join(stateDir, kStagingDir);
  BASE_TRY(expect(staging, fsutil::FileType::kDirectory));
  base::Result<std::vector<std::string>> staged = fsutil::ListDir(staging);
  if (!staged) return {};  // no staging folder yet: nothing staged to check
  for (const std::string& p : *staged) {
    if (p.ends_with(".part") || p.ends_with(".done") || p.ends_with(".ready"))
      BASE_TRY(expect(p, fsutil::FileType::kRegular));
  }
  return {};
}

}  // namespace

base::Result<fsutil::Lock> planRecord::lock() const {
  if (base::Error e = fsutil::MkdirAll(stateDir)) return std::unexpected(diskErr("creating the update state folder", e));
  base::Result<fsutil::Lock> l = fsutil::TryLock(filepath::Join(stateDir, kLockFile));
  if (!l) {
    if (base::Is(l.error(), fsutil::ErrLocked)) return std::unexpected(ErrBusy);
    return diskErr("locking the update state folder", l.error());
  }
  if (base::Error e = tidyStateDir(stateDir)) {
    l->Unlock();
    return diskErr("clearing the update state folder", e);
  }
  return l;
}

base::Error planRecord::recover() const {
  // Usually there is neither a journal nor a list of old copies, and nothing to do: the
  // release's targets (a path for every file and folder of it) are gathered only when there
  // is. A file that cannot even be looked at is left to the readers below to report.
  bool pending = false;
  for (const char* name : {kJournalFile, kLeftoversFile}) {
    base::Result<fsutil::FileInfo> info = fsutil::Lstat(filepath::Join(stateDir, name));
    pending |= info || !fsutil::IsNotExist(info.error());
  }
  if (!pending) return {};
  // A journal or list of another release is held to this one's targets: a file this
  // release does not name is not the engine's to touch, and one it names is put right by
  // the install that follows.
  releaseTargets release = releaseTargets::of(*this);
  if (base::Error e = recoverJournal(stateDir, release))
    return base::Detail(ErrDisk, "finishing an interrupted update: " + e.text());
  cleanupLeftovers(stateDir, release);
  return {};
}

namespace {

// The status of path, following links.
base::Result<fsutil::FileInfo> statFollow(const std::string& path) {
  base::Result<fsutil::FileInfo> info = fsutil::Lstat(path);
  if (!info || info->type != fsutil::FileType::kSymlink) return info;
  std::error_code ec;
  fs::path real = fs::canonical(base::FsPath(path), ec);
  if (ec) return std::unexpected(base::SysError("stat " + path + ": " + ec.message(), ec.value(), base::ErrorKind::kNotExist));
  return fsutil::Lstat(base::Utf8Path(real));
}

bool isRegular(const base::Result<fsutil::FileInfo>& info) {
  return info && info->type == fsutil::FileType::kRegular;
}

// One manifest file during a comparison. Its target path is not kept (half a million of
// them would weigh more than the rest of the comparison): it is made again where needed.
struct localFile {
  const manifest::File* file = nullptr;
  int64_t size = 0;   // of the local file
  int64_t mtime = 0;  // of the local file, nanoseconds since 1970-01-01 UTC
  bool regular = false;    // the local file is a regular file (size and mtime are its)
  bool hash = false;
  bool need = false;
  bool dropEntry = false;  // its cache entry goes: the file is gone or cannot match
  bool cached = false;     // it has a cache entry (after the hashing too)
};

}  // namespace

std::unordered_map<std::string, chunkSrc> planRecord::localIndex(const cache& c) const {
  std::unordered_map<std::string, chunkSrc> idx;
  c.files.forEach([&](std::string_view path, const cacheEntry& e) {
    std::string t = target(path);
    base::Result<fsutil::FileInfo> info = statFollow(t);
    if (!isRegular(info) || !e.fresh(*info)) return;
    if (!e.chunks.empty()) {
      int64_t off = 0;
      for (const manifest::Chunk& ch : e.chunks) {
        idx.try_emplace(ch.SHA256.Hex(), chunkSrc{.path = t, .offset = off, .size = ch.Size});
        off += ch.Size;
      }
    } else if (e.size > 0 && e.hash.valid) {
      idx.try_emplace(e.hash.Hex(), chunkSrc{.path = t, .offset = 0, .size = e.size});
    }
  });
  return idx;
}

namespace {

// The folder's files as a comparison sees them, and what is left to hash.
struct survey {
  std::vector<localFile> locals;  // one per manifest file, in manifest order
  std::vector<size_t> toHash;     // indexes into locals
  int64_t hashBytes = 0;          // their total size
};

// Status queries run on this many threads at most: most of an unchanged check's time is
// the system's, one folder at a time, and threads overlap it well.
constexpr size_t kMaxStatWorkers = 8;

// The manifest's files by folder, so that one listing of a folder gives the status of all
// of its files.
struct folderFiles {
  std::string_view dir;         // manifest path of the folder; empty for the top
  std::vector<uint32_t> files;  // indexes into the manifest's files
};

std::vector<folderFiles> byFolder(const manifest::Manifest& m) {
  std::vector<folderFiles> out;
  std::unordered_map<std::string_view, size_t> at;
  for (size_t i = 0; i < m.Files.size(); ++i) {
    std::string_view path = m.Files[i].Path;
    size_t slash = path.rfind('/');
    std::string_view dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    auto [it, added] = at.try_emplace(dir, out.size());
    if (added) out.push_back({dir, {}});
    out[it->second].files.push_back(static_cast<uint32_t>(i));
  }
  return out;
}

// The status of each file of one folder, following links: from one listing of the folder,
// or from a status call where the listing does not answer for the file (a link, a name the
// listing spells in another letter case, a folder that cannot be listed, the launcher's own
// executable that lives elsewhere), so the answer is always the per-file one.
void statFolder(const planRecord& p, const folderFiles& folder,
                const std::function<void(size_t, const base::Result<fsutil::FileInfo>&)>& settle) {
  base::Result<std::vector<fsutil::DirEntry>> listed =
      fsutil::ListDirStatus(folder.dir.empty() ? p.dir : p.target(folder.dir));
  if (listed) {
    std::sort(listed->begin(), listed->end(),
              [](const fsutil::DirEntry& a, const fsutil::DirEntry& b) { return a.name < b.name; });
  }
  for (uint32_t i : folder.files) {
    const manifest::File& f = p.m.Files[i];
    const fsutil::DirEntry* entry = nullptr;
    if (listed && (p.exePath.empty() || f.Path != p.m.Entry)) {
      std::string_view name = std::string_view(f.Path).substr(folder.dir.empty() ? 0 : folder.dir.size() + 1);
      auto it = std::lower_bound(listed->begin(), listed->end(), name,
                                 [](const fsutil::DirEntry& e, std::string_view n) { return e.name < n; });
      if (it != listed->end() && it->name == name && it->info.type != fsutil::FileType::kSymlink) entry = &*it;
    }
    if (entry) {
      settle(i, entry->info);
    } else {
      settle(i, statFollow(p.target(f.Path)));
    }
  }
}

// Where a file stands against its cache entry e (null: none): up to date, to install, or to
// hash. Its status is already in lf.
void judge(localFile& lf, const cacheEntry* e, bool full, int64_t maxChunk) {
  if (!lf.regular) {
    lf.need = lf.dropEntry = true;
    return;
  }
  lf.cached = e != nullptr;
  if (!full && e && e->size == lf.size && e->mtime == lf.mtime) {
    lf.need = e->hash != lf.file->SHA256 || e->size != lf.file->Size;
  } else if (full || lf.size == lf.file->Size) {
    lf.hash = true;
  } else if (lf.size <= maxChunk) {
    lf.need = lf.dropEntry = true;
    lf.cached = false;
  } else {
    lf.hash = true;  // a larger file of another size: its chunks may be reused
  }
}

// Step 1: reads "cache.json" into c and the status of every manifest file, then sets where
// each file stands against its cache entry. Drops the cache entries of files that are gone
// or cannot match.
survey surveyFiles(const base::Context& ctx, const planRecord& p, cache& c, bool full, bool& dirty) {
  survey s;
  const size_t n = p.m.Files.size();
  s.locals.resize(n);
  // The folders are looked at in parallel, and the cache is read meanwhile by the calling
  // thread (worker 0) before its first folder: both take about as long for a large client,
  // and neither needs the other until every file's status is in.
  const std::vector<folderFiles> folders = byFolder(p.m);
  const size_t workers = std::min<size_t>(kMaxStatWorkers, std::max(1u, std::thread::hardware_concurrency()));
  bool cacheRead = false;
  auto settle = [&](size_t i, const base::Result<fsutil::FileInfo>& info) {
    localFile& lf = s.locals[i];
    lf.file = &p.m.Files[i];
    lf.regular = isRegular(info);
    if (!lf.regular) return;
    lf.size = info->size;
    lf.mtime = unixNanos(info->modified);
  };
  base::IgnoreError(base::ParallelFor(ctx, folders.size(), workers, [&](const base::Context&, size_t k, size_t worker) {
    if (worker == 0 && !cacheRead) {
      c = loadCache(p.stateDir, p.m.Chunking, n);
      cacheRead = true;
    }
    statFolder(p, folders[k], settle);
    return base::Error();
  }));
  if (!cacheRead) c = loadCache(p.stateDir, p.m.Chunking, n);  // the others took every folder, or the run ended
  // A check whose context ended stops at the hashing, which looks at it first.
  size_t hint = 0;  // the release's files are usually in the cache's order
  for (size_t i = 0; i < n; ++i) {
    localFile& lf = s.locals[i];
    if (!lf.file) {
      lf = localFile{.file = &p.m.Files[i], .need = true};  // not reached: the run ended
      continue;
    }
    judge(lf, c.files.find(lf.file->Path, hint), full, p.params.Max);
    if (lf.dropEntry) dirty |= c.files.erase(lf.file->Path) > 0;
    if (lf.hash) {
      s.toHash.push_back(i);
      s.hashBytes += lf.size;
    }
  }
  // Largest first: the workers then end together, not with one of them hashing a large
  // file alone while the others have nothing left.
  std::stable_sort(s.toHash.begin(), s.toHash.end(),
                   [&](size_t a, size_t b) { return s.locals[a].size > s.locals[b].size; });
  return s;
}

// The cache entry of a file just hashed.
cacheEntry entryOf(const localFile& lf, const cdc::Result& r) {
  cacheEntry e{.size = lf.size, .mtime = lf.mtime, .hash = manifest::Digest::FromHex(r.SHA256), .chunks = {}};
  e.chunks.reserve(r.Chunks.size());
  for (const cdc::Chunk& ch : r.Chunks)
    e.chunks.push_back(manifest::Chunk{.Size = ch.Size, .SHA256 = manifest::Digest::FromHex(ch.SHA256)});
  return e;
}

// Step 2: hashes the surveyed files on up to kMaxHashWorkers threads, settles their need
// flags and refreshes their cache entries. A file that vanished or changed meanwhile is
// installed; any other read failure ends the check.
base::Error hashFiles(const base::Context& ctx, const planRecord& p, survey& s, cache& c, bool& dirty) {
  ProgressFunc report = throttleProgress(p.o.OnProgress);
  std::mutex mu;  // guards c.files, dirty and hashed
  int64_t hashed = 0;
  unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  size_t workers = std::min<size_t>(kMaxHashWorkers, cpus);
  BASE_TRY(base::ParallelFor(ctx, s.toHash.size(), workers, [&](const base::Context& item, size_t k, size_t) {
    localFile& lf = s.locals[s.toHash[k]];
    const std::string& path = lf.file->Path;
    base::Result<cdc::Result> r = hashLocal(item, p.target(path), lf.size, p.params, [&](int64_t n) {
      std::lock_guard<std::mutex> g(mu);
      hashed += n;
      report(Progress{.Phase = ProgressPhase::kCheck, .Done = hashed, .Total = s.hashBytes, .File = path});
    });
    if (!r) {
      if (base::Is(r.error(), cdc::ErrFileChanged) || fsutil::IsNotExist(r.error())) {
        lf.need = true;
        return base::Error();
      }
      if (item.Done()) return item.Err();  // the run's end, not a fault of this file
      return diskErr("reading " + path, r.error());
    }
    cacheEntry fresh = entryOf(lf, *r);
    lf.need = !(fresh.hash == lf.file->SHA256 && lf.size == lf.file->Size);
    lf.cached = true;
    std::lock_guard<std::mutex> g(mu);
    cacheEntry& slot = c.files[path];
    if (!(slot == fresh)) {
      slot = std::move(fresh);
      dirty = true;
    }
    return base::Error();
  }));
  if (s.hashBytes > 0 && p.o.OnProgress)
    p.o.OnProgress(Progress{.Phase = ProgressPhase::kCheck, .Done = s.hashBytes, .Total = s.hashBytes, .File = ""});
  return {};
}

// Step 3: the files to install, in ascending byte order of their paths.
std::vector<manifest::File> filesToInstall(const survey& s) {
  std::vector<manifest::File> files;
  for (const localFile& lf : s.locals)
    if (lf.need) files.push_back(*lf.file);
  std::sort(files.begin(), files.end(),
            [](const manifest::File& a, const manifest::File& b) { return a.Path < b.Path; });
  return files;
}

// Step 4: the manifest's deletes that name a regular file and no ignored path; the cache
// forgets the others.
base::Result<std::vector<std::string>> deletesToCarryOut(const planRecord& p, cache& c, bool& dirty) {
  base::Result<manifest::Ignore> ignore = manifest::NewIgnore(p.m.Ignore);
  if (!ignore) return std::unexpected(base::Detail(ErrInvalidManifest, ignore.error().text()));
  std::vector<std::string> deletes;
  for (const std::string& d : p.m.Deletes) {
    if (ignore->Match(d)) continue;
    if (isRegular(fsutil::Lstat(p.target(d)))) {
      deletes.push_back(d);
    } else {
      dirty |= c.files.erase(d) > 0;
    }
  }
  return deletes;
}

// Step 5: drops cache entries of paths the release neither holds nor deletes.
void pruneCache(const planRecord& p, const survey& s, cache& c, bool& dirty) {
  // Usually every entry is one of a manifest file (their paths are distinct) and there is
  // nothing to drop; that is known without a set of half a million paths.
  size_t manifestEntries = 0;
  for (const localFile& lf : s.locals) manifestEntries += lf.cached;
  bool deletesCached = std::any_of(p.deletes.begin(), p.deletes.end(), [&](const std::string& d) { return c.files.contains(d); });
  if (!deletesCached && manifestEntries == c.files.size()) return;
  std::unordered_set<std::string_view> keep;
  keep.reserve(p.m.Files.size() + p.deletes.size());
  for (const manifest::File& f : p.m.Files) keep.insert(f.Path);
  for (const std::string& d : p.deletes) keep.insert(d);
  dirty |= c.files.eraseIf([&](std::string_view path, const cacheEntry&) { return !keep.contains(path); }) > 0;
}

// Step 6: the bytes still to download: each blob once, leaving out staged contents, blobs
// already staged and blobs a fresh local file holds.
int64_t downloadBytes(const planRecord& p, const cache& c) {
  std::unordered_map<std::string, chunkSrc> local = p.localIndex(c);
  std::unordered_set<std::string> contents, counted;
  int64_t bytes = 0;
  for (const manifest::File& f : p.files) {
    std::string h = f.SHA256.Hex();
    if (!contents.insert(h).second) continue;
    if (ready(p.stagingFile(h, ".ready"), f.Size)) continue;
    std::set<int64_t> done = readDone(p.stagingFile(h, ".done"));
    std::vector<manifest::Chunk> blobs = f.Blobs();
    for (size_t i = 0; i < blobs.size(); ++i) {
      if (done.contains(static_cast<int64_t>(i))) continue;
      std::string bh = blobs[i].SHA256.Hex();
      if (counted.contains(bh) || local.contains(bh)) continue;
      counted.insert(bh);
      bytes += blobs[i].Size;
    }
  }
  return bytes;
}

// A folder found up to date holds the release: "state.json" records it. A failed write is
// ignored; the next check tries again.
void recordInstalled(const planRecord& p) {
  base::Result<state> st = loadState(p.stateDir);
  if (st && (st->version != p.m.Version || st->installedSequence != p.m.Sequence)) {
    st->version = p.m.Version;
    st->installedSequence = p.m.Sequence;
    st->installedAt = p.o.now();
    base::IgnoreError(writeJSON(filepath::Join(p.stateDir, kStateFile), stateRecord(), *st));  // the next check tries again
  }
}

}  // namespace

base::Error planRecord::compare(const base::Context& ctx, bool full) {
  cache c;
  // Whether c differs from "cache.json": an unchanged folder is checked without a write.
  bool dirty = false;
  survey s = surveyFiles(ctx, *this, c, full, dirty);
  BASE_TRY(hashFiles(ctx, *this, s, c, dirty));
  files = filesToInstall(s);
  deletes = BASE_TRY(deletesToCarryOut(*this, c, dirty));
  pruneCache(*this, s, c, dirty);
  if (dirty) {
    if (base::Error e = writeCache(stateDir, c))
      return diskErr("writing the update cache", e);
  }
  dlBytes = upToDate() ? 0 : downloadBytes(*this, c);
  if (upToDate()) recordInstalled(*this);
  return base::Error();
}

// ---------------------------------------------------------------------------------------
// Preparation and the check.

namespace {

std::string expiryDate(const base::Timestamp& t) {
  base::CivilTime c = base::ToCivil(t.utc, t.offset_sec);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

}  // namespace

base::Result<prepared> prepare(const base::Context& ctx, std::string_view baseURL, std::span<const uint8_t> pub,
                               const std::string& folder, const Options& opts, const std::string& exePath) {
  if (pub.size() != 32) return std::unexpected(base::Detail(ErrSignature, "no valid public key configured"));

  prepared out;
  planRecord& p = out.plan;
  p.o = opts;
  std::error_code ec;
  fs::path abs = fs::absolute(base::FsPath(folder), ec);
  if (ec) return std::unexpected(base::Detail(ErrDisk, ec.message()));
  p.dir = base::Utf8Path(abs);
  while (p.dir.size() > 1 && (p.dir.back() == '/' || p.dir.back() == '\\') && p.dir[p.dir.size() - 2] != ':')
    p.dir.pop_back();
  p.stateDir = filepath::Join(filepath::Join(p.dir, manifest::kStateDir), p.o.Channel);
  p.exePath = exePath;

  p.f = BASE_TRY(newFetcher(baseURL, p.o.channelDir(), p.o));

  // The lock is released on every failure from here on, as out goes out of scope.
  base::Result<fsutil::FileInfo> sd = fsutil::Lstat(p.stateDir);
  if (sd && sd->type == fsutil::FileType::kDirectory) out.lock = BASE_TRY(p.lock());

  p.m = BASE_TRY(p.f.fetchManifest(ctx, pub)).m;

  if (p.m.Channel != p.o.Channel)
    return std::unexpected(
        base::Detail(ErrWrongChannel, "got " + base::Quote(p.m.Channel) + ", want " + base::Quote(p.o.Channel)));
  if (p.m.Expires && p.o.now() > p.m.Expires->utc)
    return std::unexpected(base::Detail(ErrExpired, "release " + p.m.Version + " expired on " +
                                                        expiryDate(*p.m.Expires) + "; the server must re-sign it"));

  if (!out.lock.held()) {
    if (base::Error e = fsutil::MkdirAll(p.dir)) return std::unexpected(diskErr("creating " + p.dir, e));
    out.lock = BASE_TRY(p.lock());
  }
  BASE_TRY(p.recover());

  base::Result<state> st = loadState(p.stateDir);
  if (!st) return diskErr("reading update state", st.error());
  if (base::Error e = refuseDowngrade(p.m, *st)) return e;
  if (p.m.Sequence > st->seenSequence || st->channel != p.o.Channel) {
    st->seenSequence = std::max(st->seenSequence, p.m.Sequence);
    st->channel = p.o.Channel;
    if (base::Error e = writeJSON(filepath::Join(p.stateDir, kStateFile), stateRecord(), *st))
      return std::unexpected(diskErr("writing update state", e));
  }
  p.firstInstall = st->installedSequence == 0;

  base::Result<cdc::Params> params = cdc::FromManifest(p.m.Chunking.Alg, p.m.Chunking.Min, p.m.Chunking.Avg, p.m.Chunking.Max);
  if (!params) return base::Detail(ErrInvalidManifest, params.error().text());
  p.params = *params;
  return out;
}

base::Result<Plan> CheckOptions(const base::Context& ctx, std::string_view baseURL, std::span<const uint8_t> pub,
                                const std::string& folder, bool full, const std::optional<Options>& opts) {
  Options o = opts.value_or(Options{});
  if (o.Channel.empty()) o.Channel = "client";
  prepared pr = BASE_TRY(prepare(ctx, baseURL, pub, folder, o));
  base::Error e = pr.plan.compare(ctx, full);
  pr.lock.Unlock();
  if (e.failed()) return std::unexpected(e);
  return Plan(std::make_unique<planRecord>(std::move(pr.plan)));
}

}  // namespace updates::client
