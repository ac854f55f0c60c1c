#include "updates/fsutil/file.h"

#include <utility>

namespace updates::fsutil {

File::File(File&& other) noexcept : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kInvalid)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    base::IgnoreError(Close());  // nobody to tell; a caller who cares calls Close() first
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

// A destructor has nobody to tell; a caller who needs the close's outcome calls Close().
File::~File() { base::IgnoreError(Close()); }

}  // namespace updates::fsutil
