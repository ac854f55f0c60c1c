// Helpers shared by the chunker and the hashing code; not part of the package's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/error.h"
#include "updates/cdc/cdc.h"

namespace updates::cdc::internal {

// r.Read(buf), with the reader's promise checked: a count beyond buf would make every
// caller step outside its buffer, so it becomes a failure instead.
[[nodiscard]] base::Result<size_t> ReadSome(Reader& r, std::span<uint8_t> buf);

// The cut points of a stream whose bytes come in pieces of any size: the chunks are those
// that Params::Cut gives when it is applied at each chunk's start to the rest of the stream
// (as Chunker cuts), without holding a chunk's bytes together. The position in the current
// chunk and its fingerprint carry over from one piece to the next, so each byte is looked
// at once. params need Min <= Avg <= Max and Avg >= 8 (check() ensures both).
//
//   Cutter cut(params);
//   for (piece : stream) for (size_t at = 0, n; (n = cut.Feed(piece.subspan(at))) != 0; at += n)
//     ... a chunk ends n bytes after `at` ...
//   if (cut.pending() > 0) ... the stream's last chunk ends at its end ...
class Cutter {
 public:
  explicit Cutter(const Params& params);

  // Feeds data on from where the last call stopped. The number of bytes of data up to and
  // including the last byte of the current chunk, which then ends (the next byte starts a
  // new one); 0 when every byte of data belongs to the current chunk.
  size_t Feed(std::span<const uint8_t> data);
  // Bytes of the current chunk fed so far. At the end of the stream they, when there are
  // any, are its last chunk.
  size_t pending() const { return pos_; }

 private:
  size_t min_, avg_, max_;
  uint64_t mask_s_, mask_l_;
  const uint64_t* gear_;
  size_t pos_ = 0;   // of the next byte in its chunk
  uint64_t fp_ = 0;  // the fingerprint of the current chunk so far
};

// A buffer of n bytes whose contents start undefined (no zero fill of megabytes that are
// overwritten at once).
inline std::unique_ptr<uint8_t[]> NewBuffer(size_t n) { return std::make_unique_for_overwrite<uint8_t[]>(n); }

}  // namespace updates::cdc::internal
