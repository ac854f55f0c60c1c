// A Reader over a file on the disk, read from its start to its end.
//
//   auto file = BASE_TRY(updates::cdc::FileReader::Open(path));
//   int64_t size = BASE_TRY(file->Size());
//   updates::cdc::Result r = BASE_TRY(updates::cdc::HashReader(*file, size, params));
//
// The file is opened for reading only and shares reading, writing and deletion with other
// processes (on Windows too), so hashing never stands in the way of the game or of another
// writer; HashReader notices a file that changes size meanwhile. Sizes and positions are
// 64-bit on every build, the 32-bit one included. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "updates/cdc/cdc.h"

namespace updates::cdc {

class FileReader final : public Reader {
 public:
  // Opens path (UTF-8). A failure is a system error carrying the platform's code, of kind
  // kNotExist when the file or a folder above it is missing, kPermission when access is
  // refused, else kPathOp; its text reads "open <path>: <reason>".
  static base::Result<std::unique_ptr<FileReader>> Open(const std::string& path);
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Reads the next bytes; 0 at the end of the file. Failures read "read <path>: <reason>".
  base::Result<size_t> Read(std::span<uint8_t> buf) override;

  // The file's current size in bytes, from its status.
  base::Result<int64_t> Size() const;

 private:
  FileReader(std::string path, intptr_t handle) : path_(std::move(path)), handle_(handle) {}

  std::string path_;
  intptr_t handle_;  // a HANDLE on Windows, a descriptor elsewhere
};

}  // namespace updates::cdc
