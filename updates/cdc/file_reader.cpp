/*
 * Serves a file as a sequential stream by tracking its own read offset, and hashes a whole file by
 * looping over that stream.
 */
#include "updates/cdc/file_reader.h"

#include "base/crypto.h"
#include "base/encoding.h"
#include "updates/cdc/internal.h"

namespace updates::cdc {

namespace {

// The buffer of a whole-file hash: large enough that the system calls cost nothing beside
// the hashing.
constexpr size_t kHashFileBuffer = size_t(1) << 20;

}  // namespace

base::Result<std::unique_ptr<FileReader>> FileReader::Open(const std::string& path) {
  fsutil::File file = BASE_TRY(fsutil::File::Open(path, fsutil::File::kRead | fsutil::File::kSequential));
  return std::make_unique<FileReader>(std::move(file));
}

base::Result<size_t> FileReader::Read(std::span<uint8_t> buf) {
  size_t n = BASE_TRY(file_.ReadSomeAt(buf, offset_));
  // Reached only after a successful read, so a failure leaves the offset unchanged.
  offset_ += static_cast<int64_t>(n);
  return n;
}

base::Result<std::string> HashFile(const std::string& path) {
  std::unique_ptr<FileReader> file = BASE_TRY(FileReader::Open(path));
  std::unique_ptr<uint8_t[]> buf = internal::NewBuffer(kHashFileBuffer);
  base::Sha256Hasher h;
  for (;;) {
    size_t n = BASE_TRY(internal::ReadSome(*file, {buf.get(), kHashFileBuffer}));
    // An empty file stops here at once, giving the SHA-256 of no bytes.
    if (n == 0) break;
    // A read may be short; bytes past n are not part of it.
    h.Update(std::span<const uint8_t>(buf.get(), n));
  }
  return base::HexEncode(h.Finish());
}

}  // namespace updates::cdc
