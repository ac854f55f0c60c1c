/*
 * Backs FileReader with a POSIX descriptor: Open stores it in handle_, Read and Size use it, and
 * the destructor closes it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "updates/cdc/file_reader.h"
#include "updates/fsutil/fsutil.h"

namespace updates::cdc {

base::Result<std::unique_ptr<FileReader>> FileReader::Open(const std::string& path) {
  int fd;
  // A signal can interrupt open before it yields a descriptor, so EINTR means another try.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fsutil::LastError("open", path);
  return std::unique_ptr<FileReader>(new FileReader(path, fd));
}

FileReader::~FileReader() { ::close(static_cast<int>(handle_)); }

base::Result<size_t> FileReader::Read(std::span<uint8_t> buf) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buf.data(), buf.size());
    // Zero, the end of the file, is a success too, and a short count goes back as it is.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fsutil::LastError("read", path_);
  }
}

base::Result<int64_t> FileReader::Size() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return fsutil::LastError("stat", path_);
  return static_cast<int64_t>(st.st_size);
}

}  // namespace updates::cdc
