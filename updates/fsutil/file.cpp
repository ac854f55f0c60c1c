#include "updates/fsutil/file.h"

#include <utility>

namespace updates::fsutil {

File::File(File&& other) noexcept : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kInvalid)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)Close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

File::~File() { (void)Close(); }

}  // namespace updates::fsutil
