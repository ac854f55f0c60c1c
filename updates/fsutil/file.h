// An open file with positional reads and writes, for the staging files of the engine:
// a part file filled blob by blob at the blobs' offsets by several workers at once, and its
// progress list appended line by line.
//
//   auto f = BASE_TRY(fsutil::File::Open(path, fsutil::File::kReadWrite | fsutil::File::kCreate));
//   if (base::Error e = f.Truncate(size)) ...        // unwritten ranges read as zeros
//   if (base::Error e = f.WriteAt(bytes, offset)) ...
//   if (base::Error e = f.Sync()) ...
//   if (base::Error e = f.Close()) ...              // the destructor closes too, silently
//
// ReadAt and WriteAt may be called from several threads at once on one File (each call is
// one positional system call; calls on disjoint ranges never disturb each other). Open,
// Close and move are not concurrent with anything. Failures are the platform's, worded and
// marked like the rest of fsutil ("write <path>: <message>", the system code, a kind).
// Files are opened sharing reading, writing and deletion on Windows, like the POSIX default.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"

namespace updates::fsutil {

class File {
 public:
  enum Mode : unsigned {
    kRead = 1,
    kReadWrite = 2,
    kCreate = 4,  // create when missing (kFilePerm)
    kAppend = 8,  // every Append writes at the end
    kTruncate = 16,
    // to be read from its start to its end: the system reads well ahead of the reads
    kSequential = 32,
  };

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  [[nodiscard]] static base::Result<File> Open(const std::string& path, unsigned mode);

  bool open() const { return handle_ != kInvalid; }
  const std::string& path() const { return path_; }

  // Reads exactly buf.size() bytes at offset; a file that ends before is a failure.
  [[nodiscard]] base::Error ReadAt(std::span<uint8_t> buf, int64_t offset) const;
  // Reads what one system call gives at offset, at most buf.size() bytes: 0 at or beyond
  // the end of the file. For a stream over the file (see updates/cdc FileReader).
  [[nodiscard]] base::Result<size_t> ReadSomeAt(std::span<uint8_t> buf, int64_t offset) const;
  // Writes all of data at offset.
  [[nodiscard]] base::Error WriteAt(std::span<const uint8_t> data, int64_t offset) const;
  // Writes all of data at the current end (a file opened with kAppend), else at the
  // current position (the start of a file just opened).
  [[nodiscard]] base::Error Append(std::string_view data) const;
  [[nodiscard]] base::Result<int64_t> Size() const;
  // Sets the file's size; growing it adds zeros.
  [[nodiscard]] base::Error Truncate(int64_t size) const;
  // Flushes the file's data to the disk.
  [[nodiscard]] base::Error Sync() const;
  // Closes the file (also done by the destructor); a failure of the close is returned.
  base::Error Close();

 private:
  static constexpr intptr_t kInvalid = -1;
  File(std::string path, intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  std::string path_;
  intptr_t handle_ = kInvalid;  // a HANDLE on Windows, a descriptor elsewhere
};

}  // namespace updates::fsutil
