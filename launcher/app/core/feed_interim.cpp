// Interim; see feed_interim.h.
#include "launcher/app/core/feed_interim.h"

#include <cstdlib>
#include <vector>

#include "base/http/url.h"
#include "base/text.h"
#include "launcher/app/core/urls.h"

namespace app {
namespace {

std::vector<long long> versionNumbers(std::string_view v) {
  v = base::TrimSpace(v);
  if (v.starts_with('v')) v.remove_prefix(1);
  v = v.substr(0, v.find_first_of("-+ \t"));
  std::vector<long long> parts;
  while (true) {
    size_t dot = v.find('.');
    // Copied because strtoll needs a terminated string. When no dot is left, substr with npos
    // takes the rest, so the last part is stored before the loop ends, and empty text gives a
    // single 0.
    std::string part(v.substr(0, dot));
    char* end = nullptr;
    long long n = std::strtoll(part.c_str(), &end, 10);
    // The whole part must be used up, so "3x" counts as 0 and not 3. A part too large for long
    // long is held at its maximum by strtoll.
    parts.push_back(!part.empty() && end && *end == '\0' ? n : 0);
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return parts;
}

std::string hostOf(std::string_view url) {
  base::Result<base::http::URL> u = base::http::ParseURL(url);
  return u ? base::AsciiLower(u->host) : std::string();
}

}  // namespace

bool NewerVersion(std::string_view candidate, std::string_view current) {
  if (base::TrimSpace(candidate).empty()) return false;
  std::vector<long long> a = versionNumbers(candidate), b = versionNumbers(current);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    long long x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

bool trustedDownload(const Config& cfg, std::string_view url) {
  if (!SafeURL(url)) return false;
  if (!cfg.AllowInsecure && !SecureEnough(url)) return false;
  const std::string host = hostOf(url);
  // An unparsable configured address also gives an empty host; without this check it would equal
  // an empty host here and let the link through.
  if (host.empty()) return false;
  return host == hostOf(cfg.SiteURL) || host == hostOf(cfg.UpdateURL);
}

std::string FilesURL(const Config& cfg, const LauncherInfo* info) {
  if (info) {
    auto it = info->Links.find("files");
    if (it != info->Links.end() && SafeURL(it->second)) return it->second;
  }
  return cfg.SiteURL + "files";
}

}  // namespace app
