#include "updates/client/staging_internal.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/log.h"
#include "base/text.h"
#include "base/parallel.h"
#include "updates/cdc/file_reader.h"
#include "updates/client/apply_internal.h"
#include "updates/client/errors_internal.h"
#include "updates/fsutil/file.h"
#include "updates/fsutil/fsutil.h"

namespace updates::client {

namespace {

std::span<const uint8_t> asBytes(std::span<uint8_t> b) { return {b.data(), b.size()}; }

std::string sha256Hex(std::span<const uint8_t> data) { return base::HexEncode(base::Sha256(data)); }

// One content being staged.
struct stageFile {
  const manifest::File* file = nullptr;
  std::string hash;
  std::vector<manifest::Chunk> blobs;
  std::vector<int64_t> offsets;  // of each blob: the sum of the sizes before it
  std::string part, done, ready;
  fsutil::File partFile;
  fsutil::File doneFile;
  std::mutex mu;                // guards isDone, doneFile's appends, hashed and hashing
  std::vector<uint8_t> isDone;  // one flag per blob
  // The hash of the whole content, fed the blobs in file order as they pass through, so a
  // content whose blobs each verify but do not make it up is never installed. Only the
  // worker that set hashing (or the stager once no job runs) touches it.
  base::Sha256Hasher whole;
  size_t hashed = 0;  // the blobs fed to whole, from the first
  bool hashing = false;

  // A content of one blob is that blob, verified as it was written: no second hash needed.
  bool needsWholeHash() const { return blobs.size() != 1; }

  // Feeds blob i, whose bytes are bytes, when it is the next one in file order.
  void hashInOrder(size_t i, std::span<const uint8_t> bytes) {
    if (needsWholeHash() && i == hashed) {
      whole.Update(bytes);
      ++hashed;
    }
  }

  // Records blob i, written from buf, as written and verified. When it is the next blob
  // to hash, feeds it to the whole hash from buf, and then the finished blobs after it,
  // read back from the part file while they are fresh in the system's cache (a read that
  // fails leaves them to finish()).
  base::Error markDone(size_t i, std::vector<uint8_t>& buf) {
    std::unique_lock<std::mutex> g(mu);
    isDone[i] = 1;
    BASE_TRY(doneFile.Append(std::to_string(i) + "\n"));
    if (!needsWholeHash() || hashing || hashed != i) return {};
    hashing = true;
    g.unlock();
    whole.Update(std::span<const uint8_t>(buf.data(), static_cast<size_t>(blobs[i].Size)));
    g.lock();
    for (hashed = i + 1; hashed < blobs.size() && isDone[hashed]; ++hashed) {
      size_t k = hashed;
      g.unlock();
      std::span<uint8_t> b = blobBuffer(k, buf);
      bool read = partFile.ReadAt(b, offsets[k]).ok();
      if (read) whole.Update(std::span<const uint8_t>(b));
      g.lock();
      if (!read) break;
    }
    hashing = false;
    return {};
  }

  // Once every blob is done and no job runs: feeds the blobs not hashed yet, read back from
  // the part file, and fails wrapping ErrMismatch, naming the file, when the whole content
  // does not have the manifest's hash.
  base::Error finish(std::vector<uint8_t>& buf) {
    if (!needsWholeHash()) return {};
    for (; hashed < blobs.size(); ++hashed) {
      std::span<uint8_t> b = blobBuffer(hashed, buf);
      if (base::Error e = partFile.ReadAt(b, offsets[hashed])) return diskErr("reading a staging file", e);
      whole.Update(std::span<const uint8_t>(b));
    }
    std::string got = base::HexEncode(whole.Finish());
    if (got == hash) return {};
    return base::Prefix(file->Path, base::Detail(ErrMismatch, fmt::format("its blobs make up sha256 {}, not {}",
                                                                          got.substr(0, 12), hash.substr(0, 12))));
  }

  std::span<uint8_t> blobBuffer(size_t i, std::vector<uint8_t>& buf) const {
    size_t n = static_cast<size_t>(blobs[i].Size);
    if (buf.size() < n) buf.resize(n);
    return {buf.data(), n};
  }

  bool blobDone(size_t i) {
    std::lock_guard<std::mutex> g(mu);
    return isDone[i] != 0;
  }

  // A part is synced before it is finished, and one resumed later is verified blob by blob,
  // so a failed close loses nothing that is relied on.
  void closeAll() {
    base::IgnoreError(partFile.Close());
    base::IgnoreError(doneFile.Close());
  }
};

// Where the bytes of one blob job come from.
enum class jobKind {
  copy,          // a fresh local file or a staged content holds the blob
  download,      // the update server
  copyFromPart,  // the part file of another content of the batch, once its download is in
};

struct job {
  stageFile* sf = nullptr;
  size_t index = 0;
  jobKind kind = jobKind::download;
  chunkSrc src;  // for copy and copyFromPart
};

// Reads size bytes of path at offset into buf.
base::Error readChunk(const std::string& path, int64_t offset, std::span<uint8_t> buf) {
  fsutil::File f = BASE_TRY(fsutil::File::Open(path, fsutil::File::kRead));
  return f.ReadAt(buf, offset);
}

class stager {
 public:
  stager(const planRecord& p, ProgressFunc progress) : p_(p), progress_(std::move(progress)) {}

  base::Error run(const base::Context& ctx);

 private:
  base::Error open(stageFile& sf);
  base::Error batch(const base::Context& ctx, std::span<const std::unique_ptr<stageFile>> files);
  base::Error runJobs(const base::Context& ctx, const std::vector<job>& jobs, int tasks);
  base::Error doJob(const base::Context& ctx, const job& j, std::vector<uint8_t>& buf);
  base::Error syncParts(std::span<const std::unique_ptr<stageFile>> files);
  void addAvailable(const stageFile& sf);
  void report(ProgressPhase phase, int64_t done, int64_t total, const std::string& file) {
    if (progress_) progress_(Progress{.Phase = phase, .Done = done, .Total = std::max(total, done), .File = file});
  }

  const planRecord& p_;
  ProgressFunc progress_;
  // blob hash -> a place on the disk holding it; changes only between runs.
  std::unordered_map<std::string, chunkSrc> available_;
  std::atomic<int64_t> downloaded_{0};
  int64_t downloadTotal_ = 0;
  std::atomic<int64_t> copied_{0};
  int64_t copyTotal_ = 0;
};

void stager::addAvailable(const stageFile& sf) {
  for (size_t i = 0; i < sf.blobs.size(); ++i)
    available_.try_emplace(sf.blobs[i].SHA256.Hex(),
                           chunkSrc{.path = sf.ready, .offset = sf.offsets[i], .size = sf.blobs[i].Size});
}

base::Error stager::run(const base::Context& ctx) {
  cache c = loadCache(p_.stateDir, p_.m.Chunking, p_.m.Files.size());
  available_ = p_.localIndex(c);

  std::vector<std::unique_ptr<stageFile>> todo;
  std::unordered_set<std::string> seen;
  int64_t all = 0;
  for (const manifest::File& f : p_.files) {
    all += f.Size;
    std::string h = f.SHA256.Hex();
    if (!seen.insert(h).second) continue;
    auto sf = std::make_unique<stageFile>();
    sf->file = &f;
    sf->hash = h;
    sf->blobs = f.Blobs();
    int64_t off = 0;
    for (const manifest::Chunk& b : sf->blobs) {
      sf->offsets.push_back(off);
      off += b.Size;
    }
    sf->isDone.assign(sf->blobs.size(), 0);
    sf->part = p_.stagingFile(h, ".part");
    sf->done = p_.stagingFile(h, ".done");
    sf->ready = p_.stagingFile(h, ".ready");
    if (ready(sf->ready, f.Size)) {
      // Finished by an earlier run: the disk may have changed it since, so it is used only
      // when its hash still matches. A damaged one goes back to a part file listing every
      // blob, and the blobs that no longer verify are staged again.
      base::Result<std::string> h = cdc::HashFile(sf->ready);
      if (h && *h == sf->hash) {
        addAvailable(*sf);
        continue;
      }
      base::Log().Logf("staging: {} does not hold its content; staging it again", base::Quote(sf->ready));
      if (base::Error e = fsutil::Replace(sf->ready, sf->part)) return diskErr("rebuilding a staging file", e);
      std::string all;
      for (size_t i = 0; i < sf->blobs.size(); ++i) all += std::to_string(i) + "\n";
      if (base::Error e = fsutil::WriteAtomic(sf->done, all)) return diskErr("rebuilding a staging file", e);
    }
    todo.push_back(std::move(sf));
  }
  downloadTotal_ = p_.dlBytes;
  copyTotal_ = all - p_.dlBytes;

  for (size_t i = 0; i < todo.size(); i += kStageBatch) {
    size_t n = std::min(kStageBatch, todo.size() - i);
    BASE_TRY(batch(ctx, std::span(todo).subspan(i, n)));
  }
  return {};
}

base::Error stager::open(stageFile& sf) {
  base::Result<fsutil::FileInfo> before = fsutil::Lstat(sf.part);
  bool existed = before && before->type == fsutil::FileType::kRegular && before->size > 0;

  base::Result<fsutil::File> part = fsutil::File::Open(sf.part, fsutil::File::kReadWrite | fsutil::File::kCreate);
  if (!part) return diskErr("creating a staging file", part.error());
  sf.partFile = std::move(*part);
  base::Result<int64_t> size = sf.partFile.Size();
  if (!size) return diskErr("allocating a staging file", size.error());
  if (*size != sf.file->Size) {
    if (base::Error e = sf.partFile.Truncate(sf.file->Size)) return diskErr("allocating a staging file", e);
  }

  std::string kept;
  if (existed) {
    std::vector<uint8_t> buf;
    for (int64_t i : readDone(sf.done)) {
      // A list left by another release (or damaged) may name blobs this content lacks.
      if (i < 0 || static_cast<size_t>(i) >= sf.blobs.size()) continue;
      buf.resize(static_cast<size_t>(sf.blobs[i].Size));
      if (base::Error err = sf.partFile.ReadAt(buf, sf.offsets[i])) continue;  // unreadable: fetched again
      if (sha256Hex(buf) != sf.blobs[i].SHA256.Hex()) continue;
      sf.isDone[i] = 1;
      sf.hashInOrder(static_cast<size_t>(i), buf);
      kept += std::to_string(i) + "\n";
    }
  }
  // The list is only a hint (every listed blob is verified again on resume), so it is
  // rewritten in place: a crash here costs at most some blobs to download again.
  {
    base::Result<fsutil::File> fresh =
        fsutil::File::Open(sf.done, fsutil::File::kReadWrite | fsutil::File::kCreate | fsutil::File::kTruncate);
    if (!fresh) return diskErr("writing a staging file", fresh.error());
    if (base::Error e = fresh->Append(kept)) return diskErr("writing a staging file", e);
    if (base::Error e = fresh->Close()) return diskErr("writing a staging file", e);
  }
  base::Result<fsutil::File> done = fsutil::File::Open(sf.done, fsutil::File::kAppend | fsutil::File::kCreate);
  if (!done) return diskErr("writing a staging file", done.error());
  sf.doneFile = std::move(*done);
  return {};
}

base::Error stager::batch(const base::Context& ctx, std::span<const std::unique_ptr<stageFile>> files) {
  struct closer {
    std::span<const std::unique_ptr<stageFile>> files;
    ~closer() {
      for (const auto& sf : files) sf->closeAll();
    }
  } closeOnExit{files};

  for (const auto& sf : files) BASE_TRY(open(*sf));

  std::vector<job> copies, downloads, fromPart;
  std::unordered_map<std::string, chunkSrc> fetching;  // blob hash -> its range in a part file
  for (const auto& sf : files) {
    for (size_t i = 0; i < sf->blobs.size(); ++i) {
      if (sf->isDone[i]) continue;
      std::string h = sf->blobs[i].SHA256.Hex();
      if (auto it = available_.find(h); it != available_.end()) {
        copies.push_back(job{.sf = sf.get(), .index = i, .kind = jobKind::copy, .src = it->second});
      } else if (auto f = fetching.find(h); f != fetching.end()) {
        fromPart.push_back(job{.sf = sf.get(), .index = i, .kind = jobKind::copyFromPart, .src = f->second});
      } else {
        downloads.push_back(job{.sf = sf.get(), .index = i, .kind = jobKind::download, .src = {}});
        fetching.emplace(h, chunkSrc{.path = sf->part, .offset = sf->offsets[i], .size = sf->blobs[i].Size});
      }
    }
  }

  BASE_TRY(runJobs(ctx, copies, kCopyWorkers));
  BASE_TRY(runJobs(ctx, downloads, p_.o.workers()));
  BASE_TRY(runJobs(ctx, fromPart, kCopyWorkers));

  // The contents before the first one with a missing blob are finished; flushing them is
  // the slow part of finishing, so their part files are flushed side by side first.
  size_t complete = 0;
  base::Error missing;
  for (; complete < files.size() && missing.ok(); ++complete) {
    const stageFile& sf = *files[complete];
    for (size_t i = 0; i < sf.blobs.size() && missing.ok(); ++i)
      if (!sf.isDone[i]) missing = base::Detail(ErrDisk, fmt::format("chunk {} of {} was not staged", i, sf.file->Path));
  }
  if (missing.failed()) --complete;
  // Hashed before the flush, while the blobs left to read back are still in the cache. A
  // content that fails keeps its part file: its blobs are verified again next time.
  std::vector<uint8_t> buf;
  for (const auto& sf : files.first(complete)) BASE_TRY(sf->finish(buf));
  if (base::Error e = syncParts(files.first(complete))) return diskErr("writing a staging file", e);
  for (const auto& sf : files.first(complete)) {
    sf->closeAll();
    if (base::Error e = fsutil::Replace(sf->part, sf->ready)) return diskErr("finishing a staging file", e);
    base::IgnoreError(fsutil::RemoveFile(sf->done));  // only a hint, verified before any use
    addAvailable(*sf);
  }
  return missing;
}

base::Error stager::syncParts(std::span<const std::unique_ptr<stageFile>> files) {
  return base::ParallelFor(base::Context::Background(), files.size(), static_cast<size_t>(p_.o.workers()),
                           [&](const base::Context&, size_t i, size_t) { return files[i]->partFile.Sync(); });
}

base::Error stager::runJobs(const base::Context& ctx, const std::vector<job>& jobs, int tasks) {
  size_t maxBlob = static_cast<size_t>(std::max<int64_t>(p_.params.Max, 1));
  std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(std::max(tasks, 1)));
  return base::ParallelFor(ctx, jobs.size(), buffers.size(),
                           [&](const base::Context& item, size_t i, size_t worker) {
                             std::vector<uint8_t>& buf = buffers[worker];
                             if (buf.empty()) buf.resize(maxBlob);
                             return doJob(item, jobs[i], buf);
                           });
}

base::Error stager::doJob(const base::Context& ctx, const job& j, std::vector<uint8_t>& buf) {
  stageFile& sf = *j.sf;
  const manifest::Chunk& blob = sf.blobs[j.index];
  size_t size = static_cast<size_t>(blob.Size);
  if (buf.size() < size) buf.resize(size);  // a sound manifest never has blobs above Max
  std::span<uint8_t> bytes(buf.data(), size);
  std::string want = blob.SHA256.Hex();

  bool have = false;
  if (j.kind != jobKind::download && j.src.size == blob.Size) {
    if (readChunk(j.src.path, j.src.offset, bytes).ok() && sha256Hex(bytes) == want) {
      int64_t n = copied_.fetch_add(blob.Size) + blob.Size;
      report(ProgressPhase::kPrepare, n, copyTotal_, sf.file->Path);
      have = true;
    }
  }
  if (!have) {
    // A local source that vanished or changed falls back to the server.
    base::Error e = retry(ctx, kBlobAttempts, [&](const base::Context& c) { return p_.f.getBlob(c, want, bytes); });
    if (e.failed()) {
      if (ctx.Done()) return ctx.Err();
      return base::Prefix(sf.file->Path, e);
    }
    int64_t n = downloaded_.fetch_add(blob.Size) + blob.Size;
    report(ProgressPhase::kDownload, n, downloadTotal_, sf.file->Path);
  }
  if (base::Error e = sf.partFile.WriteAt(asBytes(bytes), sf.offsets[j.index])) return diskErr("writing a staging file", e);
  if (base::Error e = sf.markDone(j.index, buf)) return diskErr("writing a staging file", e);
  return {};
}

}  // namespace

std::function<int64_t(const std::string&)> freeSpaceForTesting;

base::Error checkSpace(const planRecord& p) {
  std::unordered_set<std::string> seen;
  int64_t need = 0;
  for (const manifest::File& f : p.files) {
    std::string h = f.SHA256.Hex();
    if (!seen.insert(h).second) continue;
    if (ready(p.stagingFile(h, ".ready"), f.Size) || ready(p.stagingFile(h, ".part"), f.Size)) continue;
    need += f.Size;
  }
  if (base::Error e = fsutil::MkdirAll(p.stagingDir())) return diskErr("creating the staging folder", e);
  int64_t free = freeSpaceForTesting ? freeSpaceForTesting(p.stagingDir()) : fsutil::FreeSpace(p.stagingDir());
  if (free != -1 && free < need + kSpaceMargin)
    return base::Detail(ErrNoSpace, fmt::format("need {:.1f} GB free on the game disk, have {:.1f} GB",
                                                double(need + kSpaceMargin) / 1e9, double(free) / 1e9));
  return {};
}

base::Error stage(const planRecord& p, const base::Context& ctx, const ProgressFunc& progress) {
  stager s(p, progress);
  return s.run(ctx);
}

}  // namespace updates::client
