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

namespace {

template <class Json>
base::Error writeValue(const std::string& path, const Json& value) {
  std::string text;
  try {
    text = value.dump();
  } catch (const nlohmann::json::exception& e) {
    return base::NewError(std::string("json: ") + e.what());
  }
  return fsutil::WriteAtomic(path, text, fsutil::kFilePerm);
}

}  // namespace

// nlohmann::json keeps object keys in a std::map: ascending byte order.
base::Error writeJSONValue(const std::string& path, const nlohmann::json& value) { return writeValue(path, value); }

base::Error writeJSONValue(const std::string& path, const nlohmann::ordered_json& value) {
  return writeValue(path, value);
}

}  // namespace updates::client
