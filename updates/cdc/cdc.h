// Content-defined chunking (FastCDC with normalised chunking, level 2, over a 64-bit gear
// hash) and the one-pass hash of a local file.
//
// The release tool cuts every large file of a release into chunks with exactly this
// algorithm and publishes their sizes and hashes. A chunker that cuts anywhere else raises
// no error: it only stops every chunk of the local copy from matching, so players download
// whole files again. The gear table, the masks and the loop bounds below are therefore part
// of the release format and must not change.
//
//   updates::cdc::Params p = BASE_TRY(updates::cdc::FromManifest("fastcdc-v1", 262144, 1048576, 4194304));
//   auto file = BASE_TRY(updates::cdc::FileReader::Open(path));
//   int64_t size = BASE_TRY(file->Size());
//   updates::cdc::Result r = BASE_TRY(updates::cdc::HashReader(*file, size, p));
//   // r.SHA256: hash of the whole file; r.Chunks: its chunks when size > p.Max
//
// Params, Gear and Cut are pure and safe from any thread. A Chunker belongs to one thread.
// HashReader may run on several threads at once (each with its own reader).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace updates::cdc {

// "file changed while it was read": the stream held more or fewer bytes than the size the
// caller expected (the file's size from its status). The caller treats the file as not
// matching and installs it again; nothing is wrong with the disk.
extern const base::Error ErrFileChanged;

// The 256 gear values: entry i is the big-endian first 8 bytes of the SHA-256 of the
// 18 ASCII bytes "velmora-fastcdc-v1" followed by the byte i. Computed once, on first use.
const std::array<uint64_t, 256>& Gear();

// Chunk size limits in bytes.
struct Params {
  int64_t Min = 0;  // smallest chunk (the last chunk of a stream may be shorter)
  int64_t Avg = 0;  // target average; a power of two
  int64_t Max = 0;  // largest chunk

  // Null when Min >= 65536, Avg >= Min, Max >= Avg, Max <= 8 MiB and Avg is a power of two;
  // else the plain failure "bad chunking parameters <min>/<avg>/<max>".
  [[nodiscard]] base::Error check() const;

  // The length of the first chunk of data: from 1 to data.size(), 0 only for empty data.
  // Only parameters that pass check() give the release tool's cut points. Cut applies the
  // same rule to any others with Avg >= 8 and never reaches beyond data; tests use tiny
  // parameters to make cuts dense.
  size_t Cut(std::span<const uint8_t> data) const;

  friend bool operator==(const Params&, const Params&) = default;
};

// Params from the manifest's chunking record. A plain failure: "unsupported chunking
// \"<alg>\"" for any algorithm but "fastcdc-v1", or check()'s failure.
base::Result<Params> FromManifest(std::string_view alg, int64_t min, int64_t avg, int64_t max);

// A byte stream. Read fills a prefix of buf (buf is never empty) and returns how many
// bytes it wrote; 0 means the stream has ended. A failure is returned as is by the
// functions below, so a reader that gives up on cancellation returns the context's error.
class Reader {
 public:
  virtual ~Reader() = default;
  [[nodiscard]] virtual base::Result<size_t> Read(std::span<uint8_t> buf) = 0;
};

// Cuts a stream into chunks. Holds a buffer of 2 * Max bytes; the reader must outlive it.
class Chunker {
 public:
  // params must pass check().
  Chunker(Reader& r, const Params& params);
  Chunker(const Chunker&) = delete;
  Chunker& operator=(const Chunker&) = delete;

  // The next chunk: a view into the chunker's buffer, valid until the next call. An empty
  // view means the stream has ended (chunks are never empty). A read failure is returned
  // as the reader gave it; the bytes read before it stay buffered.
  [[nodiscard]] base::Result<std::span<const uint8_t>> Next();

 private:
  base::Error Fill();

  Reader& r_;
  Params params_;
  size_t max_;
  size_t cap_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t start_ = 0;  // first unread byte
  size_t end_ = 0;    // one past the last unread byte
  bool eof_ = false;
};

// One content-defined chunk, as the manifest lists it.
struct Chunk {
  int64_t Size = 0;
  std::string SHA256;  // 64 lower-case hex digits

  friend bool operator==(const Chunk&, const Chunk&) = default;
};

// What a stream holds.
struct Result {
  int64_t Size = 0;           // bytes hashed
  std::string SHA256;         // hash of all of them, 64 lower-case hex digits
  std::vector<Chunk> Chunks;  // in stream order; empty when Size <= Max
};

// Hashes a stream of `size` bytes in one pass: the SHA-256 of the whole content and, when
// size > params.Max, its chunks with their hashes. size is what the caller expects (the
// file's size from its status); a stream that turns out longer or shorter gives
// ErrFileChanged. Read failures are returned unchanged; bad params give check()'s
// failure, a negative size a plain failure.
//
// A large stream is read on a task of its own while this thread hashes the chunks (and a
// helper adds the same bytes to the whole-stream hash). That task has ended, and no longer
// touches r or any buffer, when HashReader returns, on every path. A large stream's hash
// holds 2 MiB of buffers whatever its chunk sizes (it never holds a chunk whole); small
// ones use a pool of 4 MiB buffers that they reuse.
[[nodiscard]] base::Result<Result> HashReader(Reader& r, int64_t size, const Params& params);

}  // namespace updates::cdc
