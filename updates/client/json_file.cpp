/*
 * Moves whole files as text for the JSON templates; only a not-exist failure becomes an empty
 * optional, so callers can tell a missing file from an unreadable one.
 */
#include "updates/client/json_file.h"

#include "updates/fsutil/fsutil.h"

namespace updates::client {

base::Result<std::optional<std::string>> readJSONText(const std::string& path) {
  base::Result<std::string> data = fsutil::ReadAll(path);
  if (!data) {
    if (fsutil::IsNotExist(data.error())) return std::optional<std::string>();
    return data.error();
  }
  return std::optional<std::string>(std::move(*data));
}

base::Error writeJSONText(const std::string& path, const std::string& text) {
  return fsutil::WriteAtomic(path, text, fsutil::kFilePerm);
}

}  // namespace updates::client
