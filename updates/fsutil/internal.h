// What each platform half of fsutil provides to the shared logic of fsutil.cpp. Not for use
// outside this folder.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "updates/fsutil/fsutil.h"

namespace updates::fsutil {

struct Lock::State {
  virtual ~State() = default;
  // Closes the lock file's handle. Called at most once.
  virtual void Release() = 0;
};

namespace internal {

// Creates path exclusively (failing when it exists), writes data, flushes and closes it.
// created tells whether the file came to exist, so the caller knows to remove it.
struct NewFileResult {
  bool created = false;
  base::Error err;
};
NewFileResult WriteNewFile(const std::string& path, std::string_view data);

// One rename of src over dst, replacing dst; no retry.
base::Error Rename(const std::string& src, const std::string& dst);
// One removal of a file; a missing file is a failure here (kind kNotExist).
base::Error Remove(const std::string& path);
// One folder creation (perm on POSIX); an existing entry is a failure.
base::Error Mkdir(const std::string& path, uint32_t perm);
// Whether path is a folder, following links (a junction or link to a folder is one).
base::Result<bool> IsDir(const std::string& path);
// Makes an existing read-only file writable, keeping its other bits or attributes.
base::Error MakeWritable(const std::string& path, const FileInfo& info);
// For ReadAll: ErrTooLarge (wrapped with path and limit) when size bytes are more than limit
// or than a std::string can hold; no error otherwise.
base::Error CheckReadSize(const std::string& path, uint64_t size, int64_t limit);

}  // namespace internal
}  // namespace updates::fsutil
