// HashReader: the one-pass hash of a stream, with its content-defined chunks for a large one.
#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/crypto.h"
#include "base/encoding.h"
#include "updates/cdc/cdc.h"
#include "updates/cdc/internal.h"

namespace updates::cdc {

namespace {

// Buffers for small files, shared by every HashReader call so that a folder of many small
// files does not allocate per file.
constexpr size_t kPoolBufferSize = 4 << 20;
// More idle buffers than this are freed rather than kept (hashing uses a few workers).
constexpr size_t kPoolKeep = 8;

class BufferPool {
 public:
  static BufferPool& Get() {
    static BufferPool pool;
    return pool;
  }

  std::unique_ptr<uint8_t[]> Take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto b = std::move(idle_.back());
        idle_.pop_back();
        return b;
      }
    }
    return internal::NewBuffer(kPoolBufferSize);
  }

  void Give(std::unique_ptr<uint8_t[]> b) {
    std::lock_guard lock(mu_);
    if (idle_.size() < kPoolKeep) idle_.push_back(std::move(b));
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<uint8_t[]>> idle_;
};

// A pool buffer for the length of one call.
class PooledBuffer {
 public:
  PooledBuffer() : buf_(BufferPool::Get().Take()) {}
  ~PooledBuffer() { BufferPool::Get().Give(std::move(buf_)); }
  PooledBuffer(const PooledBuffer&) = delete;
  PooledBuffer& operator=(const PooledBuffer&) = delete;
  uint8_t* data() { return buf_.get(); }

 private:
  std::unique_ptr<uint8_t[]> buf_;
};

std::string Hex(const base::Sha256Digest& d) { return base::HexEncode(d); }

// A stream of at most Max bytes: one buffer, one hash, no chunks. One byte more than
// expected is asked for, so that a file that grew is noticed.
base::Result<Result> HashWhole(Reader& r, size_t size) {
  const size_t want = size + 1;
  std::unique_ptr<uint8_t[]> fresh;
  std::optional<PooledBuffer> pooled;
  uint8_t* buf;
  if (want > kPoolBufferSize) {
    fresh = internal::NewBuffer(want);
    buf = fresh.get();
  } else {
    buf = pooled.emplace().data();
  }
  size_t got = 0;
  while (got < want) {
    size_t n = BASE_TRY(internal::ReadSome(r, {buf + got, want - got}));
    if (n == 0) break;
    got += n;
  }
  if (got != size) return ErrFileChanged;
  return Result{static_cast<int64_t>(size), Hex(base::Sha256({buf, got})), {}};
}

// A chunked hash runs on three threads that share a ring of kBlocks small blocks:
//   reader task:  fills the next block with the stream's next bytes and finds the ends of
//                 the chunks that lie in it (a chunk may span several blocks);
//   caller:       adds each block, in order, to the hash of the chunk it is in, and finishes
//                 a chunk's hash at each of its ends;
//   side hasher:  adds each block, in the same order, to the whole-stream hash.
// Block n sits in slot n % kBlocks; the reader fills a slot again only when both hashes are
// done with what it held, so it runs up to kBlocks - 1 blocks ahead of the slower hash.
// No byte is copied after its read. The blocks are small, so a block is still in the
// processors' caches when the cut and the two hashes read it, and the ring costs few pages
// to fault in; there are enough of them to keep the reads ahead when the disk is slow.
// Each thread sleeps on a condition of its own, woken only by the progress it waits for.
struct Ring {
  static constexpr size_t kBlocks = 8;
  static constexpr size_t kBlockBytes = 256 << 10;

  struct Slot {
    size_t len = 0;            // bytes in the block
    std::vector<size_t> ends;  // offsets just past each chunk that ends in the block
  };

  std::mutex mu;
  std::condition_variable readerCv, chunkCv, sideCv;
  uint64_t filled = 0;       // blocks the reader has handed on
  uint64_t chunkDone = 0;    // blocks the chunk hashes are done with
  uint64_t sideDone = 0;     // blocks the whole-stream hash is done with
  bool readerWaits = false;  // the reader found the ring full and waits for half of it
  bool closed = false;       // the reader task hands on nothing more
  bool stop = false;         // the caller wants nothing more
  bool sideFinished = false; // the side hasher has added every block and touches the hash no more
  base::Error failure;       // why the reader task ended early
  std::unique_ptr<uint8_t[]> data = internal::NewBuffer(kBlocks * kBlockBytes);
  Slot slots[kBlocks];

  uint8_t* block(uint64_t n) { return data.get() + (n % kBlocks) * kBlockBytes; }
  Slot& slot(uint64_t n) { return slots[n % kBlocks]; }

  // Under mu: whether the reader may fill block n, the ring not being full.
  bool roomFor(uint64_t n) const { return n < std::min(chunkDone, sideDone) + kBlocks; }
  // Under mu, once a hash is done with a block: true when the reader waits and half of the
  // ring is free again. A reader that is far ahead is woken once per half ring, not once
  // per block: on a busy machine each wake-up can take a processor from one of the hashes.
  bool wakeReader() {
    if (!readerWaits || !roomFor(filled + kBlocks / 2 - 1)) return false;
    readerWaits = false;
    return true;
  }

  void Close(base::Error err) {
    {
      std::lock_guard lock(mu);
      closed = true;
      failure = std::move(err);
    }
    chunkCv.notify_one();
    sideCv.notify_one();
  }
};

// The reader task: reads the stream block by block and marks where its chunks end.
void ReadBlocks(Reader& r, const Params& params, int64_t size, Ring& ring) {
  internal::Cutter cutter(params);
  int64_t total = 0;
  for (uint64_t n = 0;; ++n) {
    {
      std::unique_lock lock(ring.mu);
      if (!ring.stop && !ring.roomFor(n)) {
        ring.readerWaits = true;
        ring.readerCv.wait(lock, [&] { return ring.stop || !ring.readerWaits; });
      }
      if (ring.stop) return;
    }
    uint8_t* const b = ring.block(n);
    Ring::Slot& slot = ring.slot(n);
    size_t len = 0;
    bool eof = false;
    while (len < Ring::kBlockBytes) {
      base::Result<size_t> got = internal::ReadSome(r, {b + len, Ring::kBlockBytes - len});
      if (!got) return ring.Close(got.error());
      if (*got == 0) {
        eof = true;
        break;
      }
      len += *got;
      total += static_cast<int64_t>(*got);
      if (total > size) return ring.Close(ErrFileChanged);
    }
    slot.len = len;
    slot.ends.clear();
    for (size_t at = 0, cut; at < len && (cut = cutter.Feed({b + at, len - at})) != 0;) {
      at += cut;
      slot.ends.push_back(at);
    }
    if (eof && cutter.pending() > 0) slot.ends.push_back(len);  // the last chunk
    {
      std::lock_guard lock(ring.mu);
      ring.filled = n + 1;
    }
    ring.chunkCv.notify_one();
    ring.sideCv.notify_one();
    if (eof) return ring.Close({});
  }
}

// The side hasher: adds every block, in order, to the whole-stream hash.
void HashSide(base::Sha256Hasher& whole, Ring& ring) {
  for (uint64_t n = 0;; ++n) {
    {
      std::unique_lock lock(ring.mu);
      ring.sideCv.wait(lock, [&] { return ring.stop || ring.closed || n < ring.filled; });
      if (ring.stop) return;
      if (n == ring.filled || ring.failure.failed()) {
        ring.sideFinished = true;
        break;
      }
    }
    whole.Update({ring.block(n), ring.slot(n).len});
    bool wake;
    {
      std::lock_guard lock(ring.mu);
      ring.sideDone = n + 1;
      wake = ring.wakeReader();
    }
    if (wake) ring.readerCv.notify_one();
  }
  ring.chunkCv.notify_one();
}

// Runs the reader task and the side hasher. The destructor raises the stop signal and joins
// both, so neither touches the reader, the ring or the hash after this object is gone,
// however the call ends.
class Tasks {
 public:
  Tasks(Reader& r, const Params& params, int64_t size, base::Sha256Hasher& whole, Ring& ring) : ring_(ring) {
    side_ = std::thread([&whole, &ring] { HashSide(whole, ring); });
    try {
      reader_ = std::thread([&r, &params, size, &ring] { ReadBlocks(r, params, size, ring); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~Tasks() { Stop(); }
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

 private:
  void Stop() {
    {
      std::lock_guard lock(ring_.mu);
      ring_.stop = true;
    }
    ring_.readerCv.notify_one();
    ring_.sideCv.notify_one();
    if (reader_.joinable()) reader_.join();
    if (side_.joinable()) side_.join();
  }

  Ring& ring_;
  std::thread side_;
  std::thread reader_;
};

base::Result<Result> HashChunked(Reader& r, int64_t size, const Params& params) {
  // Everything the tasks touch is made here, before they start, and declared before them,
  // so it outlives them.
  Ring ring;
  base::Sha256Hasher whole;
  Result out;
  out.Chunks.reserve(static_cast<size_t>(size / params.Avg) + 1);
  Tasks tasks(r, params, size, whole, ring);

  base::Sha256Hasher chunk;
  int64_t chunkLen = 0;  // bytes of the current chunk added so far
  for (uint64_t n = 0;; ++n) {
    {
      std::unique_lock lock(ring.mu);
      ring.chunkCv.wait(lock, [&] { return ring.closed || n < ring.filled; });
      if (n == ring.filled || ring.failure.failed()) break;
    }
    // The reader leaves the block and its slot alone until this hash is done with them.
    const uint8_t* const b = ring.block(n);
    const Ring::Slot& slot = ring.slot(n);
    size_t from = 0;
    for (size_t end : slot.ends) {
      chunk.Update({b + from, end - from});
      chunkLen += static_cast<int64_t>(end - from);
      out.Chunks.push_back({chunkLen, Hex(chunk.Finish())});
      out.Size += chunkLen;
      chunkLen = 0;
      from = end;
    }
    chunk.Update({b + from, slot.len - from});
    chunkLen += static_cast<int64_t>(slot.len - from);
    bool wake;
    {
      std::lock_guard lock(ring.mu);
      ring.chunkDone = n + 1;
      wake = ring.wakeReader();
    }
    if (wake) ring.readerCv.notify_one();
  }

  base::Error failure;
  {
    std::unique_lock lock(ring.mu);
    failure = ring.failure;
    if (failure.ok()) ring.chunkCv.wait(lock, [&] { return ring.sideFinished; });
  }
  if (failure.failed()) return failure;
  if (out.Size != size) return ErrFileChanged;
  // The side hasher has finished and touches the hash no more.
  out.SHA256 = Hex(whole.Finish());
  return out;
}

}  // namespace

base::Result<Result> HashReader(Reader& r, int64_t size, const Params& params) {
  BASE_TRY(params.check());
  if (size < 0) return base::NewError(fmt::format("cannot hash a stream of {} bytes", size));
  if (size <= params.Max) return HashWhole(r, static_cast<size_t>(size));
  return HashChunked(r, size, params);
}

}  // namespace updates::cdc
