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

bool ParseV4(std::string_view s, unsigned char out[4]) {
  int part = 0;
  size_t i = 0;
  while (part < 4) {
    size_t start = i;
    unsigned value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) value = value * 10 + (s[i++] - '0');
    size_t len = i - start;
    // No empty parts, no leading zeros (an octal reading would differ), no value over 255.
    if (len == 0 || (len > 1 && s[start] == '0') || value > 255) return false;
    out[part++] = static_cast<unsigned char>(value);
    if (part < 4) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
  }
  return i == s.size();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseV6(std::string_view s, unsigned char out[16]) {
  int ellipsis = -1;  // byte index where "::" stands
  int n = 0;          // bytes written
  size_t i = 0;
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    i = 2;
    if (i == s.size()) {
      for (int k = 0; k < 16; ++k) out[k] = 0;
      return true;
    }
  }
  while (n < 16) {
    // An embedded IPv4 tail: only where four bytes remain.
    size_t dot = s.find('.', i);
    size_t colon = s.find(':', i);
    if (dot != std::string_view::npos && (colon == std::string_view::npos || dot < colon)) {
      if (n > 12) return false;
      if (!ParseV4(s.substr(i), out + n)) return false;
      n += 4;
      i = s.size();
      break;
    }
    size_t start = i;
    unsigned value = 0;
    while (i < s.size() && HexDigit(s[i]) >= 0 && i - start < 4) value = value * 16 + HexDigit(s[i++]);
    if (i == start || (i < s.size() && HexDigit(s[i]) >= 0)) return false;
    out[n++] = static_cast<unsigned char>(value >> 8);
    out[n++] = static_cast<unsigned char>(value);
    if (i == s.size()) break;
    if (s[i] != ':' || i + 1 == s.size()) return false;
    ++i;
    if (s[i] == ':') {
      if (ellipsis >= 0) return false;
      ellipsis = n;
      ++i;
      if (i == s.size()) break;
    }
  }
  if (i != s.size()) return false;
  if (n < 16) {
    if (ellipsis < 0) return false;
    int move = n - ellipsis;
    for (int k = move - 1; k >= 0; --k) out[16 - move + k] = out[ellipsis + k];
    for (int k = ellipsis; k < 16 - move; ++k) out[k] = 0;
  } else if (ellipsis >= 0 && ellipsis != n) {
    return false;  // "::" must stand for at least one group
  }
  return true;
}

}  // namespace

bool IPAddr::IsV4() const {
  for (int i = 0; i < 10; ++i)
    if (bytes[i] != 0) return false;
  return bytes[10] == 0xff && bytes[11] == 0xff;
}

std::optional<IPAddr> ParseIP(std::string_view text) {
  IPAddr ip;
  if (text.find(':') == std::string_view::npos) {
    if (!ParseV4(text, ip.bytes + 12)) return std::nullopt;
    ip.bytes[10] = ip.bytes[11] = 0xff;
    return ip;
  }
  if (!ParseV6(text, ip.bytes)) return std::nullopt;
  return ip;
}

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
  std::optional<IPAddr> ip = ParseIP(h);
  if (!ip) return false;
  const unsigned char* a = ip->bytes;
  if (ip->IsV4()) {
    const unsigned char* v4 = a + 12;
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
