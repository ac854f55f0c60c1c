// A Reader over a file on the disk, read from its start to its end, and the SHA-256 of a
// whole file.
//
//   auto file = BASE_TRY(updates::cdc::FileReader::Open(path));
//   int64_t size = BASE_TRY(file->Size());
//   updates::cdc::Result r = BASE_TRY(updates::cdc::HashReader(*file, size, params));
//
// The file is an fsutil::File opened for reading only, so it shares reading, writing and
// deletion with other processes (on Windows too) and its failures read and are marked like
// the rest of fsutil; it is opened as read from start to end, so the system reads ahead; hashing never stands in the way of the game or of another writer, and
// HashReader notices a file that changes size meanwhile. Sizes and positions are 64-bit on
// every build, the 32-bit one included. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "updates/cdc/cdc.h"
#include "updates/fsutil/file.h"

namespace updates::cdc {

class FileReader final : public Reader {
 public:
  // Opens path (UTF-8); fsutil::File::Open's failure ("open <path>: <reason>", of kind
  // kNotExist when the file or a folder above it is missing).
  [[nodiscard]] static base::Result<std::unique_ptr<FileReader>> Open(const std::string& path);
  explicit FileReader(fsutil::File file) : file_(std::move(file)) {}

  // Reads the next bytes; 0 at the end of the file. Failures read "read <path>: <reason>".
  base::Result<size_t> Read(std::span<uint8_t> buf) override;

  // The file's current size in bytes, from its status.
  [[nodiscard]] base::Result<int64_t> Size() const { return file_.Size(); }

 private:
  fsutil::File file_;
  int64_t offset_ = 0;  // of the next read
};

// The SHA-256 of the whole file at path as it reads now, 64 lower-case hex digits; an open
// or read failure as FileReader gives it.
[[nodiscard]] base::Result<std::string> HashFile(const std::string& path);

}  // namespace updates::cdc
