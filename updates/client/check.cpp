#include "updates/client/check_internal.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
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

const base::json::Record<cache>& cacheRecord() {
  using base::json::Omit;
  static const base::json::Codec<manifest::Digest> digest = base::json::Convert<manifest::Digest, std::string>(
      [](std::string&& hex, manifest::Digest& out) -> base::Error {
        out = manifest::Digest::FromHex(hex);
        if (!out.valid) return base::Detail(base::json::ErrValue, "chunk hash " + base::Quote(hex));
        return {};
      },
      [](const manifest::Digest& d) { return d.Hex(); });
  // A chunk that cannot serve as a source makes the whole entry unusable.
  static const auto chunk = base::json::Record<manifest::Chunk>()
                                .Required("size", &manifest::Chunk::Size)
                                .Required("sha256", &manifest::Chunk::SHA256, digest)
                                .Check([](const manifest::Chunk& c) -> base::Error {
                                  if (c.Size <= 0) return base::Detail(base::json::ErrValue, "chunk size not positive");
                                  return {};
                                });
  static const auto entry = base::json::Record<cacheEntry>()
                                .Optional("s", &cacheEntry::size)
                                .Optional("m", &cacheEntry::mtime)
                                .Optional("h", &cacheEntry::hash)
                                .Optional("c", &cacheEntry::chunks, base::json::ListOf<manifest::Chunk>(chunk),
                                          Omit::kEmpty);
  static const auto chunking = base::json::Record<manifest::Chunking>()
                                   .Optional("alg", &manifest::Chunking::Alg)
                                   .Optional("min", &manifest::Chunking::Min)
                                   .Optional("avg", &manifest::Chunking::Avg)
                                   .Optional("max", &manifest::Chunking::Max);
  static const auto record = base::json::Record<cache>()
                                 .Required("chunking", &cache::chunking, chunking)
                                 .Required("files", &cache::files, base::json::MapOf<cacheEntry>(entry));
  return record;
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

cache loadCache(const std::string& stateDir, const manifest::Chunking& chunking) {
  cache c;
  base::Result<bool> found = readJSON(filepath::Join(stateDir, kCacheFile), cacheRecord(), c);
  if (!found || !*found || c.chunking != chunking) return cache{.chunking = chunking, .files = {}};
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

struct localFile {
  const manifest::File* file = nullptr;
  std::string target;
  fsutil::FileInfo info;
  bool hash = false;
  bool need = false;
};

}  // namespace

std::unordered_map<std::string, chunkSrc> planRecord::localIndex(const cache& c) const {
  std::unordered_map<std::string, chunkSrc> idx;
  for (const auto& [path, e] : c.files) {
    std::string t = target(path);
    base::Result<fsutil::FileInfo> info = statFollow(t);
    if (!isRegular(info) || !e.fresh(*info)) continue;
    if (!e.chunks.empty()) {
      int64_t off = 0;
      for (const manifest::Chunk& ch : e.chunks) {
        idx.try_emplace(ch.SHA256.Hex(), chunkSrc{.path = t, .offset = off, .size = ch.Size});
        off += ch.Size;
      }
    } else if (e.size > 0 && manifest::IsSHA256(e.hash)) {
      idx.try_emplace(e.hash, chunkSrc{.path = t, .offset = 0, .size = e.size});
    }
  }
  return idx;
}

namespace {

// The folder's files as a comparison sees them, and what is left to hash.
struct survey {
  std::vector<localFile> locals;  // one per manifest file, in manifest order
  std::vector<size_t> toHash;     // indexes into locals
  int64_t hashBytes = 0;          // their total size
};

// Step 1: the status of every manifest file against its cache entry: up to date, to
// install, or to hash. Drops the cache entries of files that are gone or cannot match.
survey surveyFiles(const planRecord& p, cache& c, bool full, bool& dirty) {
  survey s;
  s.locals.resize(p.m.Files.size());
  for (size_t i = 0; i < p.m.Files.size(); ++i) {
    localFile& lf = s.locals[i];
    lf.file = &p.m.Files[i];
    lf.target = p.target(lf.file->Path);
    base::Result<fsutil::FileInfo> info = statFollow(lf.target);
    if (!isRegular(info)) {
      lf.need = true;
      dirty |= c.files.erase(lf.file->Path) > 0;
      continue;
    }
    lf.info = *info;
    auto it = c.files.find(lf.file->Path);
    const cacheEntry* e = it == c.files.end() ? nullptr : &it->second;
    if (!full && e && e->fresh(lf.info)) {
      lf.need = e->hash != lf.file->SHA256.Hex() || e->size != lf.file->Size;
    } else if (full || lf.info.size == lf.file->Size) {
      lf.hash = true;
    } else if (lf.info.size <= p.params.Max) {
      lf.need = true;
      dirty |= c.files.erase(lf.file->Path) > 0;
    } else {
      lf.hash = true;  // a larger file of another size: its chunks may be reused
    }
    if (lf.hash) {
      s.toHash.push_back(i);
      s.hashBytes += lf.info.size;
    }
  }
  return s;
}

// The cache entry of a file just hashed.
cacheEntry entryOf(const localFile& lf, const cdc::Result& r) {
  cacheEntry e{.size = lf.info.size, .mtime = unixNanos(lf.info.modified), .hash = r.SHA256, .chunks = {}};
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
    base::Result<cdc::Result> r = hashLocal(item, lf.target, lf.info.size, p.params, [&](int64_t n) {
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
    lf.need = !(r->SHA256 == lf.file->SHA256.Hex() && lf.info.size == lf.file->Size);
    cacheEntry fresh = entryOf(lf, *r);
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
void pruneCache(const planRecord& p, cache& c, bool& dirty) {
  std::unordered_set<std::string_view> keep;
  for (const manifest::File& f : p.m.Files) keep.insert(f.Path);
  for (const std::string& d : p.deletes) keep.insert(d);
  dirty |= std::erase_if(c.files, [&](const auto& kv) { return !keep.contains(kv.first); }) > 0;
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
  cache c = loadCache(stateDir, m.Chunking);
  // Whether c differs from "cache.json": an unchanged folder is checked without a write.
  bool dirty = false;
  survey s = surveyFiles(*this, c, full, dirty);
  BASE_TRY(hashFiles(ctx, *this, s, c, dirty));
  files = filesToInstall(s);
  deletes = BASE_TRY(deletesToCarryOut(*this, c, dirty));
  pruneCache(*this, c, dirty);
  if (dirty) {
    if (base::Error e = writeJSON(filepath::Join(stateDir, kCacheFile), cacheRecord(), c))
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
