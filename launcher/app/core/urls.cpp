#include "launcher/app/core/urls.h"

#include <cstdint>

#include "base/http/url.h"
#include "base/text.h"

namespace app {
namespace {

bool HttpScheme(const base::http::URL& u) { return u.scheme == "http" || u.scheme == "https"; }

std::optional<base::http::URL> Parse(std::string_view text) {
  base::Result<base::http::URL> u = base::http::ParseURL(text);
  if (!u) return std::nullopt;
  return std::move(*u);
}

}  // namespace

bool SafeURL(std::string_view text) {
  if (text.empty() || text.size() > kMaxURLBytes) return false;
  std::optional<base::http::URL> u = Parse(text);
  return u && HttpScheme(*u) && !u->host.empty() && !u->has_userinfo;
}

bool LocalHost(std::string_view host) {
  std::string h = base::AsciiLower(host);
  size_t b = h.find_first_not_of("[]");
  if (b == std::string::npos) return false;
  h = h.substr(b, h.find_last_not_of("[]") - b + 1);
  if (h == "localhost" || h.ends_with(".localhost") || h.ends_with(".test")) return true;
  std::optional<base::http::IPAddr> ip = base::http::ParseIP(h);
  if (!ip) return false;
  const uint8_t* a = ip->bytes.data();
  if (ip->IsV4()) {
    const uint8_t* v4 = ip->V4();
    return v4[0] == 127 || v4[0] == 10 || (v4[0] == 172 && (v4[1] & 0xf0) == 16) ||
           (v4[0] == 192 && v4[1] == 168) || (v4[0] == 169 && v4[1] == 254);
  }
  bool loopback = a[15] == 1;
  for (int i = 0; i < 15 && loopback; ++i) loopback = a[i] == 0;
  return loopback || (a[0] & 0xfe) == 0xfc || (a[0] == 0xfe && (a[1] & 0xc0) == 0x80);
}

bool SecureEnough(std::string_view url) {
  std::optional<base::http::URL> u = Parse(url);
  if (!u) return false;
  if (u->scheme == "https") return true;
  return LocalHost(u->host);
}

std::optional<std::string> NormalizeUpdateURL(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  if (t.empty()) return std::string();
  std::optional<base::http::URL> u = Parse(t);
  if (!u || !HttpScheme(*u) || u->host.empty() || u->has_userinfo || u->has_query || u->has_fragment)
    return std::nullopt;
  std::string out(t);
  if (!out.ends_with('/')) out += '/';
  return out;
}

}  // namespace app
