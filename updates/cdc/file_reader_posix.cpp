#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "updates/cdc/file_reader.h"

namespace updates::cdc {

namespace {

base::Error ErrnoError(std::string_view op, const std::string& path, int code) {
  base::ErrorKind kind = base::ErrorKind::kPathOp;
  if (code == ENOENT || code == ENOTDIR) kind = base::ErrorKind::kNotExist;
  if (code == EACCES || code == EPERM) kind = base::ErrorKind::kPermission;
  std::string text = std::string(op) + " " + path + ": " + std::generic_category().message(code);
  return base::SysError(std::move(text), code, kind);
}

}  // namespace

base::Result<std::unique_ptr<FileReader>> FileReader::Open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrnoError("open", path, errno);
  return std::unique_ptr<FileReader>(new FileReader(path, fd));
}

FileReader::~FileReader() { ::close(static_cast<int>(handle_)); }

base::Result<size_t> FileReader::Read(std::span<uint8_t> buf) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return ErrnoError("read", path_, errno);
  }
}

base::Result<int64_t> FileReader::Size() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return ErrnoError("stat", path_, errno);
  return static_cast<int64_t>(st.st_size);
}

}  // namespace updates::cdc
