#include "updates/client/json_file.h"

#include "updates/fsutil/fsutil.h"

namespace updates::client {

base::Result<std::optional<nlohmann::json>> readJSONValue(const std::string& path) {
  base::Result<std::string> data = fsutil::ReadAll(path);
  if (!data) {
    if (fsutil::IsNotExist(data.error())) return std::optional<nlohmann::json>();
    return std::unexpected(data.error());
  }
  nlohmann::json j = nlohmann::json::parse(*data, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::optional<nlohmann::json>();
  return std::optional<nlohmann::json>(std::move(j));
}

base::Error writeJSONValue(const std::string& path, const nlohmann::json& value) {
  std::string text;
  try {
    // nlohmann::json keeps object keys in a std::map: ascending byte order.
    text = value.dump();
  } catch (const nlohmann::json::exception& e) {
    return base::NewError(std::string("json: ") + e.what());
  }
  return fsutil::WriteAtomic(path, text, fsutil::kFilePerm);
}

}  // namespace updates::client
