#include "base/http/url.h"

#include <fmt/format.h>

#include <vector>

#include "base/text.h"

namespace base::http {

const Error ErrBadURL = NewError("invalid URL");

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsUnreserved(char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

Error Bad(std::string_view text, std::string_view why) {
  return Detail(ErrBadURL, fmt::format("{}: {}", Quote(text), why));
}

// Every "%" must start a two-digit hexadecimal escape.
bool ValidEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

bool ValidIPv6(std::string_view s) {
  // Hex groups separated by ":", at most one "::", an optional trailing dotted IPv4 part
  // and an optional zone ("%25eth0" in URLs).
  if (size_t zone = s.find('%'); zone != std::string_view::npos) s = s.substr(0, zone);
  if (s.empty()) return false;
  int groups = 0;
  bool compressed = false;
  size_t i = 0;
  if (s.starts_with("::")) {
    compressed = true;
    i = 2;
  } else if (s[0] == ':') {
    return false;
  }
  while (i < s.size()) {
    size_t j = i;
    while (j < s.size() && s[j] != ':') ++j;
    std::string_view g = s.substr(i, j - i);
    if (g.find('.') != std::string_view::npos) {
      if (j != s.size()) return false;  // the IPv4 part comes last
      int parts = 0;
      for (std::string_view p : Split(g, ".")) {
        if (p.empty() || p.size() > 3) return false;
        for (char c : p)
          if (!IsDigit(c)) return false;
        if (std::stoi(std::string(p)) > 255) return false;
        ++parts;
      }
      if (parts != 4) return false;
      groups += 2;
      i = j;
      break;
    }
    if (g.empty() || g.size() > 4) return false;
    for (char c : g)
      if (!IsHex(c)) return false;
    ++groups;
    if (j == s.size()) {
      i = j;
      break;
    }
    if (j + 1 < s.size() && s[j + 1] == ':') {
      if (compressed) return false;
      compressed = true;
      i = j + 2;
    } else {
      if (j + 1 == s.size()) return false;  // trailing single ":"
      i = j + 1;
    }
  }
  return compressed ? groups < 8 : groups == 8;
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      if (in == "/..")
        in = "/";
      else
        in.remove_prefix(3);
      size_t cut = out.rfind('/');
      out.resize(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t start = in[0] == '/' ? 1 : 0;
      size_t end = in.find('/', start);
      if (end == std::string_view::npos) end = in.size();
      out.append(in.substr(0, end));
      in.remove_prefix(end);
    }
  }
  return out;
}

std::string Escape(std::string_view text, bool query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = IsUnreserved(ch) || (!query && std::string_view("$&+,:;=@").find(ch) != std::string_view::npos);
    if (keep) {
      out += ch;
    } else if (query && ch == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string URL::HostPort() const {
  std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!port.empty()) out += ":" + port;
  return out;
}

int URL::EffectivePort() const {
  if (!port.empty()) return std::stoi(port);
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

std::string URL::RequestTarget() const {
  std::string out = path.empty() ? "/" : path;
  if (has_query) out += "?" + query;
  return out;
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (has_authority) {
      out += "//";
      if (has_userinfo) out += userinfo + "@";
      out += HostPort();
    }
    out += path;
  }
  if (has_query) out += "?" + query;
  if (has_fragment) out += "#" + fragment;
  return out;
}

Result<URL> ParseURL(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return Bad(text, "control character or blank");
  }
  URL u;
  std::string_view rest = text;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.has_fragment = true;
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  // A scheme is letters first, then letters, digits, "+", "-", "." up to ":".
  if (!rest.empty() && IsAlpha(rest[0])) {
    size_t i = 1;
    while (i < rest.size() && (IsAlpha(rest[i]) || IsDigit(rest[i]) || rest[i] == '+' || rest[i] == '-' || rest[i] == '.')) ++i;
    if (i < rest.size() && rest[i] == ':') {
      u.scheme = AsciiLower(rest.substr(0, i));
      rest.remove_prefix(i + 1);
    }
  } else if (!rest.empty() && rest[0] == ':') {
    return Bad(text, "missing scheme");
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.has_query = true;
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
    if (!ValidEscapes(u.query)) return Bad(text, "bad escape in query");
  }
  if (!u.scheme.empty() && !rest.starts_with("/")) {
    u.opaque = std::string(rest);
    return u;
  }
  if (rest.starts_with("//")) {
    u.has_authority = true;
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    std::string_view auth = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (size_t at = auth.rfind('@'); at != std::string_view::npos) {
      u.has_userinfo = true;
      u.userinfo = std::string(auth.substr(0, at));
      auth.remove_prefix(at + 1);
    }
    std::string_view port;
    if (auth.starts_with("[")) {
      size_t close = auth.find(']');
      if (close == std::string_view::npos) return Bad(text, "missing \"]\" in host");
      std::string_view v6 = auth.substr(1, close - 1);
      if (!ValidIPv6(v6)) return Bad(text, "bad IPv6 address");
      u.host = std::string(v6);
      std::string_view after = auth.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return Bad(text, "junk after the IPv6 address");
        port = after.substr(1);
      }
    } else {
      size_t colon = auth.rfind(':');
      if (colon != std::string_view::npos) {
        port = auth.substr(colon + 1);
        auth = auth.substr(0, colon);
      }
      for (char c : auth)
        if (c == '[' || c == ']' || c == '<' || c == '>' || c == '"' || c == '\\' || c == '^' || c == '`' || c == '{' ||
            c == '|' || c == '}')
          return Bad(text, "bad character in host");
      if (!ValidEscapes(auth)) return Bad(text, "bad escape in host");
      u.host = std::string(auth);
    }
    if (port.size() > 5) return Bad(text, "bad port");
    for (char c : port)
      if (!IsDigit(c)) return Bad(text, "bad port");
    if (!port.empty() && std::stoi(std::string(port)) > 65535) return Bad(text, "bad port");
    u.port = std::string(port);
  }
  if (!ValidEscapes(rest)) return Bad(text, "bad escape in path");
  u.path = std::string(rest);
  return u;
}

Result<URL> Resolve(const URL& base, std::string_view ref_text) {
  if (!base.IsAbsolute()) return Bad(base.String(), "base URL is not absolute");
  URL ref = BASE_TRY(ParseURL(ref_text));
  URL t;
  if (ref.IsAbsolute()) {
    t = ref;
    t.path = RemoveDotSegments(ref.path);
  } else {
    t.scheme = base.scheme;
    if (ref.has_authority) {
      t.has_authority = true;
      t.has_userinfo = ref.has_userinfo;
      t.userinfo = ref.userinfo;
      t.host = ref.host;
      t.port = ref.port;
      t.path = RemoveDotSegments(ref.path);
      t.has_query = ref.has_query;
      t.query = ref.query;
    } else {
      t.has_authority = base.has_authority;
      t.has_userinfo = base.has_userinfo;
      t.userinfo = base.userinfo;
      t.host = base.host;
      t.port = base.port;
      t.opaque = base.opaque;
      if (ref.path.empty()) {
        t.path = base.path;
        t.has_query = ref.has_query || base.has_query;
        t.query = ref.has_query ? ref.query : base.query;
      } else {
        if (ref.path.starts_with("/")) {
          t.path = RemoveDotSegments(ref.path);
        } else {
          std::string merged;
          if (base.has_authority && base.path.empty()) {
            merged = "/" + ref.path;
          } else {
            size_t slash = base.path.rfind('/');
            merged = (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + ref.path;
          }
          t.path = RemoveDotSegments(merged);
        }
        t.opaque.clear();
        t.has_query = ref.has_query;
        t.query = ref.query;
      }
    }
  }
  t.has_fragment = ref.has_fragment;
  t.fragment = ref.fragment;
  return t;
}

std::string EscapePathSegment(std::string_view text) { return Escape(text, false); }
std::string EscapeQueryValue(std::string_view text) { return Escape(text, true); }

}  // namespace base::http
