#include "testing/controller/test_config.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "testing/http/test_server.h"
#include "testing/temp_dir.h"

namespace testing_support {

app::Config TestConfig() {
  app::Config c = app::BuiltinConfig();
  const int port = RefusingPort();
  c.SiteURL = fmt::format("http://127.0.0.1:{}/", port);
  c.UpdateURL = c.SiteURL;
  c.LoginHost = "127.0.0.1";
  c.LoginPort = port;
  return c;
}

base::Error CopyLauncherWithAddresses(const std::string& src, const std::string& dest, const app::Config& cfg) {
  const std::string_view builtin = app::BuiltinConfigText();
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(builtin);
  json["siteURL"] = cfg.SiteURL;
  json["updateURL"] = cfg.UpdateURL;
  json["loginHost"] = cfg.LoginHost;
  json["loginPort"] = cfg.LoginPort;
  std::string text = json.dump();
  if (text.size() > builtin.size())
    return base::NewError("the built-in configuration leaves no room for the test's addresses");
  text.resize(builtin.size(), ' ');
  std::string exe = ReadFileOrDie(src);
  // Every copy: the one the program reads, and the one its debug information may hold.
  size_t copies = 0;
  for (size_t at = exe.find(builtin); at != std::string::npos; at = exe.find(builtin, at + text.size()), ++copies)
    exe.replace(at, text.size(), text);
  if (copies == 0) return base::NewError(fmt::format("the built-in configuration is not in {}", src));
  WriteFileOrDie(dest, exe);
  return {};
}

}  // namespace testing_support
