// HashReader: the one-pass hash of a stream, with its content-defined chunks for a large one.
#include <fmt/format.h>

#include <condition_variable>
#include <cstring>
#include <deque>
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

// What the three threads of a chunked hash share, under one lock:
//   reader task:  fills a free block with the stream's next bytes, cuts chunks where they
//                 lie in it and queues each as a piece of that block in `pieces`;
//   caller:       takes each piece in order, passes it on to `side`, hashes the chunk;
//   side hasher:  adds each piece, in the same order, to the whole-stream hash.
// Chunks are hashed in the block they were read into: only the unfinished end of a block
// (the start of a chunk whose cut needs bytes beyond it, less than Max) is copied to the
// start of the next block. A block goes back to `free` when the reader has left it and
// both hashes are done with every piece of it, so the reader runs up to two blocks ahead
// of the hashing. The whole-stream hash lags behind the chunk hashes by at most the blocks
// in flight, so neither hashing thread waits for the other on every chunk (which costs
// dearly on a busy machine, where a woken thread may wait a time slice for a processor).
struct Pipe {
  static constexpr size_t kBlocks = 3;

  struct Piece {
    size_t block;
    size_t offset;
    size_t len;
  };

  std::mutex mu;
  std::condition_variable cv;
  std::deque<Piece> pieces;
  std::deque<Piece> side;
  std::vector<size_t> free;
  int users[kBlocks] = {};  // the reader (while it fills or cuts the block) and each hash still to read a piece
  bool closed = false;      // the reader task sends nothing more
  bool stop = false;        // the caller wants nothing more
  bool side_busy = false;   // the side hasher is hashing a piece it took off `side`
  base::Error failure;      // why the reader task ended early

  void Close(base::Error err) {
    {
      std::lock_guard lock(mu);
      closed = true;
      failure = std::move(err);
    }
    cv.notify_all();
  }

  // One user is done with block b. Call with mu held.
  void Release(size_t b) {
    if (--users[b] == 0) free.push_back(b);
  }
};

// The blocks of one chunked hash: kBlocks of 2 * Max bytes, so that a block always has room
// for Max bytes after the unfinished chunk carried into it.
struct Blocks {
  size_t size = 0;
  uint8_t* at[Pipe::kBlocks] = {};
};

// The reader task: reads the stream block by block and queues its chunks.
void ReadPieces(Reader& r, const Params& params, int64_t size, const Blocks& blocks, Pipe& pipe) {
  const size_t max = static_cast<size_t>(params.Max);
  // Waits for a free block and holds it for the reader; false when the caller stopped.
  auto take = [&](size_t& b) {
    std::unique_lock lock(pipe.mu);
    pipe.cv.wait(lock, [&] { return pipe.stop || !pipe.free.empty(); });
    if (pipe.stop) return false;
    b = pipe.free.back();
    pipe.free.pop_back();
    pipe.users[b] = 1;
    return true;
  };
  size_t cur;
  if (!take(cur)) return pipe.Close({});
  size_t start = 0, end = 0;  // the bytes of cur not yet queued
  bool eof = false;
  int64_t total = 0;
  for (;;) {
    while (end < blocks.size && !eof) {
      base::Result<size_t> n = internal::ReadSome(r, {blocks.at[cur] + end, blocks.size - end});
      if (!n) return pipe.Close(n.error());
      if (*n == 0) {
        eof = true;
      } else {
        end += *n;
      }
    }
    // A cut short of the bytes at hand is where the whole stream cuts too, since the rule
    // looks at the bytes in order and never beyond Max; one that takes all of fewer than
    // Max bytes may move once more arrive, unless the stream has ended.
    while (start < end) {
      const size_t avail = end - start;
      // Valid parameters never cut 0 bytes; the floor keeps a bad Max from spinning forever.
      const size_t len = std::max<size_t>(params.Cut({blocks.at[cur] + start, avail}), 1);
      if (len == avail && avail < max && !eof) break;
      total += static_cast<int64_t>(len);
      if (total > size) return pipe.Close(ErrFileChanged);
      {
        std::lock_guard lock(pipe.mu);
        if (pipe.stop) break;
        pipe.users[cur] += 2;
        pipe.pieces.push_back({cur, start, len});
      }
      pipe.cv.notify_all();
      start += len;
    }
    if (start == end && eof) break;
    size_t next;
    if (!take(next)) break;
    std::memcpy(blocks.at[next], blocks.at[cur] + start, end - start);
    end -= start;
    start = 0;
    {
      std::lock_guard lock(pipe.mu);
      pipe.Release(cur);
    }
    pipe.cv.notify_all();
    cur = next;
  }
  pipe.Close({});
}

// The side hasher: feeds the pieces it is given, in order, into the whole-stream hash.
void HashSide(base::Sha256Hasher& whole, const Blocks& blocks, Pipe& pipe) {
  std::unique_lock lock(pipe.mu);
  for (;;) {
    pipe.cv.wait(lock, [&] { return pipe.stop || !pipe.side.empty(); });
    if (pipe.stop) return;
    Pipe::Piece piece = pipe.side.front();
    pipe.side.pop_front();
    pipe.side_busy = true;
    lock.unlock();
    whole.Update({blocks.at[piece.block] + piece.offset, piece.len});
    lock.lock();
    pipe.side_busy = false;
    pipe.Release(piece.block);
    pipe.cv.notify_all();
  }
}

// Runs the reader task and the side hasher. The destructor raises the stop signal, drops
// what is queued and joins both, so neither touches the reader, the blocks or the hash
// after this object is gone, however the call ends.
class Tasks {
 public:
  Tasks(Reader& r, const Params& params, int64_t size, const Blocks& blocks, base::Sha256Hasher& whole, Pipe& pipe)
      : pipe_(pipe) {
    side_ = std::thread([&whole, &blocks, &pipe] { HashSide(whole, blocks, pipe); });
    try {
      reader_ = std::thread([&r, &params, size, &blocks, &pipe] { ReadPieces(r, params, size, blocks, pipe); });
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
      std::lock_guard lock(pipe_.mu);
      pipe_.stop = true;
      pipe_.pieces.clear();
      pipe_.side.clear();
    }
    pipe_.cv.notify_all();
    if (reader_.joinable()) reader_.join();
    if (side_.joinable()) side_.join();
  }

  Pipe& pipe_;
  std::thread side_;
  std::thread reader_;
};

base::Result<Result> HashChunked(Reader& r, int64_t size, const Params& params) {
  // Everything the tasks touch is made here, before they start, and declared before them,
  // so it outlives them.
  Blocks blocks;
  blocks.size = 2 * static_cast<size_t>(params.Max);
  std::unique_ptr<uint8_t[]> owned[Pipe::kBlocks];
  Pipe pipe;
  for (size_t b = 0; b < Pipe::kBlocks; ++b) {
    owned[b] = internal::NewBuffer(blocks.size);
    blocks.at[b] = owned[b].get();
    pipe.free.push_back(b);
  }
  base::Sha256Hasher whole;
  Result out;
  out.Chunks.reserve(static_cast<size_t>(size / params.Avg) + 1);
  Tasks tasks(r, params, size, blocks, whole, pipe);

  for (;;) {
    Pipe::Piece piece;
    {
      std::unique_lock lock(pipe.mu);
      pipe.cv.wait(lock, [&] { return pipe.closed || !pipe.pieces.empty(); });
      if (pipe.pieces.empty()) break;
      piece = pipe.pieces.front();
      pipe.pieces.pop_front();
      pipe.side.push_back(piece);
    }
    pipe.cv.notify_all();

    base::Sha256Digest own = base::Sha256({blocks.at[piece.block] + piece.offset, piece.len});
    out.Chunks.push_back({static_cast<int64_t>(piece.len), Hex(own)});
    out.Size += static_cast<int64_t>(piece.len);

    {
      std::lock_guard lock(pipe.mu);
      pipe.Release(piece.block);
    }
    pipe.cv.notify_all();
  }

  base::Error failure;
  {
    std::unique_lock lock(pipe.mu);
    failure = pipe.failure;
    if (failure.ok()) pipe.cv.wait(lock, [&] { return pipe.side.empty() && !pipe.side_busy; });
  }
  if (failure.failed()) return failure;
  if (out.Size != size) return ErrFileChanged;
  // The side hasher is idle and, having taken its last piece under the lock, touches the
  // hash no more.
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
