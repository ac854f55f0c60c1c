/*
 * Splits URL text into parts, puts parts back together, resolves references against a base and
 * parses IP addresses. ParseURL cuts the text from the outside in (fragment, scheme, query,
 * authority, path) and keeps the parts escaped as written, so that String can join them again
 * without re-encoding. Resolve parses its reference the same way, then fills the gaps from the
 * base and removes dot segments. Hosts go through ParseIP, which hands over to the IPv4 or IPv6
 * parser. The escaping functions are separate: callers use them on plain text before building a
 * URL.
 */
#include "base/http/url.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace base::http {

const Error ErrBadURL = NewError("invalid URL");

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool IsHex(char c) { return HexValue(c) >= 0; }
bool IsUnreserved(char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

Error Bad(std::string_view text, std::string_view why) {
  return Detail(ErrBadURL, fmt::format("{}: {}", Quote(text), why));
}

// Every "%" must start a two-digit hexadecimal escape.
bool ValidEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // "%4" at the end fails here, since i + 2 equals the size. The test must come first, as it
    // guards the two reads after it.
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
    // Steps over the digits, so "%2541" is the escape "%25" followed by plain "41".
    i += 2;
  }
  return true;
}

// Four dotted decimal parts, each 0..255 without leading zeros, and nothing after them.
bool ParseV4(std::string_view s, uint8_t out[4]) {
  int part = 0;
  size_t i = 0;
  while (part < 4) {
    size_t start = i;
    // At most three digits are taken, so value stays under 1000 and cannot overflow. In "1234" the
    // 4 is left over and fails the test for a dot or for the end. Parts already stored stay in out
    // on failure, so callers must drop it.
    unsigned value = 0;
    while (i < s.size() && IsDigit(s[i]) && i - start < 3) value = value * 10 + (s[i++] - '0');
    size_t len = i - start;
    // No empty parts, no leading zeros (an octal reading would differ), no value over 255.
    if (len == 0 || (len > 1 && s[start] == '0') || value > 255) return false;
    out[part++] = static_cast<uint8_t>(value);
    if (part < 4) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
  }
  return i == s.size();
}

// Hex groups separated by ":", at most one "::" standing for at least one group, and an
// optional dotted IPv4 tail in the last four bytes. No zone here.
bool ParseV6(std::string_view s, uint8_t out[16]) {
  // Groups are written from the front as they come, and the bytes after "::" are moved to the end
  // once the total is known. For "fe80::1", ellipsis is 2 and n ends at 4.
  int ellipsis = -1;  // byte index where "::" stands
  int n = 0;          // bytes written
  size_t i = 0;
  if (s.starts_with("::")) {
    ellipsis = 0;
    i = 2;
    if (i == s.size()) {
      std::fill(out, out + 16, 0);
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
    while (i < s.size() && HexValue(s[i]) >= 0 && i - start < 4) value = value * 16 + HexValue(s[i++]);
    // Refuses an empty group, as in ":::1", and a fifth hex digit, as in "12345".
    if (i == start || (i < s.size() && HexValue(s[i]) >= 0)) return false;
    out[n++] = static_cast<uint8_t>(value >> 8);
    out[n++] = static_cast<uint8_t>(value);
    if (i == s.size()) break;
    // A group may be followed only by a colon, and a single colon may not end the text: "1:"
    // fails, while "1::" goes on to the ellipsis step.
    if (s[i] != ':' || i + 1 == s.size()) return false;
    ++i;
    if (s[i] == ':') {
      if (ellipsis >= 0) return false;
      ellipsis = n;
      ++i;
      if (i == s.size()) break;
    }
  }
  // The loop also stops at 16 bytes, so a ninth group is still unread here and fails.
  if (i != s.size()) return false;
  if (n < 16) {
    if (ellipsis < 0) return false;
    int move = n - ellipsis;
    // Copies from the last byte down because source and target can overlap. With "fe80::1", move
    // is 2: bytes 2 and 3 go to 14 and 15, then bytes 2 to 13 are zeroed.
    for (int k = move - 1; k >= 0; --k) out[16 - move + k] = out[ellipsis + k];
    std::fill(out + ellipsis, out + 16 - move, 0);
  } else if (ellipsis >= 0 && ellipsis != n) {
    return false;  // "::" must stand for at least one group
  }
  return true;
}

// A zone as RFC 6874 writes it after "%25": unreserved characters and %XX escapes.
bool ValidZone(std::string_view z) {
  if (z.empty() || !ValidEscapes(z)) return false;
  // "%" may pass here only because ValidEscapes has already checked each one.
  return std::all_of(z.begin(), z.end(), [](char c) { return IsUnreserved(c) || c == '%'; });
}

// True when the host's last dot-separated label (a final "." aside) is a number: all
// digits, or "0x" and hex digits. Resolvers read such a host as an IPv4 address.
bool EndsInNumber(std::string_view host) {
  // "1.2.3.4." therefore counts as numeric, and ParseURL then refuses it because ParseIP takes no
  // final dot.
  if (host.ends_with('.')) host.remove_suffix(1);
  size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), IsDigit)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::all_of(last.begin() + 2, last.end(), IsHex);
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
  // Each pass shortens in from the front and moves whole segments to out. "/a/b/../c" builds
  // "/a/b", is cut back to "/a" by "/..", and ends as "/a/c".
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      // Leaves the second slash in place, as it starts the next segment.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      if (in == "/..")
        in = "/";
      else
        in.remove_prefix(3);
      // Drops the last segment together with its slash. With nothing left to drop, out stays
      // empty, so "/../x" becomes "/x" and cannot climb above the root.
      size_t cut = out.rfind('/');
      out.resize(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The leading slash belongs to the segment, so the search starts after it. At least one
      // character is consumed, even for "//", which keeps the loop moving.
      size_t start = in[0] == '/' ? 1 : 0;
      size_t end = in.find('/', start);
      if (end == std::string_view::npos) end = in.size();
      out.append(in.substr(0, end));
      in.remove_prefix(end);
    }
  }
  return out;
}

// Works byte by byte, so a UTF-8 character becomes several escapes. "/" is escaped in both modes,
// and query mode also escapes "&", "=" and "+", which would otherwise split or change a form
// value.
std::string Escape(std::string_view text, bool query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, so that bytes from 0x80 up give table indexes 0 to 15: 0xE9 yields "%E9". A signed
    // char could give a negative index.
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

// ParseURL stores an IPv6 host without its brackets; they are put back here, or the port could not
// be told from the address.
std::string URL::HostPort() const {
  std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!port.empty()) out += ":" + port;
  return out;
}

// Relies on the form ParseURL leaves: at most five digits, up to 65535. std::stoi throws on a port
// set by hand that does not start with a number. 0 means that the scheme has no default known
// here.
int URL::EffectivePort() const {
  if (!port.empty()) return std::stoi(port);
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

// The fragment is left out, as it is not part of an HTTP request, and an empty path becomes "/",
// which the request line needs.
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

// The order of the cuts matters: a fragment may contain "?", "/" and ":", and a query may contain
// "/" and "@", so each is removed before those characters are searched for.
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
    // If the run stops at anything but ":", there is no scheme and rest is untouched: "a/b:c"
    // stays a relative path. "localhost:8080/x" does get the scheme "localhost", with "8080/x" as
    // its opaque part.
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
  // Text such as "mailto:a@b" has no authority or path to split. Its query and fragment have
  // already been taken off.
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
    // The last "@" separates, so an earlier one stays in the userinfo.
    if (size_t at = auth.rfind('@'); at != std::string_view::npos) {
      u.has_userinfo = true;
      u.userinfo = std::string(auth.substr(0, at));
      auth.remove_prefix(at + 1);
    }
    std::string_view port;
    // Brackets are handled first, because the colons inside them would be taken for the port
    // separator below.
    if (auth.starts_with("[")) {
      size_t close = auth.find(']');
      if (close == std::string_view::npos) return Bad(text, "missing \"]\" in host");
      std::string_view v6 = auth.substr(1, close - 1);
      if (v6.find(':') == std::string_view::npos || !ParseIP(v6)) return Bad(text, "bad IPv6 address");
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
      // A host such as "1.2.3" or "0x7f.1" is refused, as a resolver might read it as some other
      // IPv4 address; only the plain four-part form passes.
      if (EndsInNumber(auth) && !ParseIP(auth)) return Bad(text, "bad IPv4 address");
      u.host = std::string(auth);
    }
    // Checked before std::stoi, which throws on overflow; five digits give at most 99999. An empty
    // port, as in "h:", is accepted and counts as none.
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

// The reference supplies the parts it has, and the base fills in those before them. The fragment
// comes from the reference alone, even when it has none.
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
      // Kept for a reference that is empty or only a query or fragment. It is cleared below once
      // the reference brings a path, because String writes opaque in place of authority and path.
      t.opaque = base.opaque;
      if (ref.path.empty()) {
        t.path = base.path;
        // "?x" replaces the query but keeps the path; "#f" keeps both.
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
            // The reference replaces what follows the last slash: "c" against "/a/b" gives "/a/c".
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

// Splits at "/" so that the separators survive: "a b/c" becomes "a%20b/c". The input must be plain
// text, since an existing "%" turns into "%25".
std::string EscapePath(std::string_view plain) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t slash = plain.find('/', start);
    out += EscapePathSegment(plain.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::string UnescapePath(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    // An incomplete or invalid escape is copied as it stands, so "100%" is unchanged and the
    // function cannot fail. "%2F" becomes a slash, so split a path into segments before unescaping
    // it.
    if (escaped[i] == '%' && i + 2 < escaped.size()) {
      int hi = HexValue(escaped[i + 1]), lo = HexValue(escaped[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(escaped[i]);
  }
  return out;
}

// Tests for the IPv4-mapped form ::ffff:a.b.c.d, so an address written that way in IPv6 text
// counts as IPv4 too.
bool IPAddr::IsV4() const {
  for (int i = 0; i < 10; ++i)
    if (bytes[i] != 0) return false;
  return bytes[10] == 0xff && bytes[11] == 0xff;
}

std::optional<IPAddr> ParseIP(std::string_view text) {
  IPAddr ip;
  if (text.find(':') == std::string_view::npos) {
    if (!ParseV4(text, ip.bytes.data() + 12)) return std::nullopt;
    // With the two marker bytes before the four address bytes, IPv4 and IPv6 share one 16-byte
    // form. IsV4 also needs the first ten bytes to be zero, and they are not set here.
    ip.bytes[10] = ip.bytes[11] = 0xff;
    return ip;
  }
  // The zone is cut off before ParseV6, which would take a dot in it for an IPv4 tail.
  // "fe80::1%25eth0" gives the zone "eth0", while "fe80::1%eth0" is refused. Escapes inside the
  // zone are left undecoded.
  if (size_t pct = text.find('%'); pct != std::string_view::npos) {
    std::string_view zone = text.substr(pct);
    if (!zone.starts_with("%25") || !ValidZone(zone.substr(3))) return std::nullopt;
    ip.zone = std::string(zone.substr(3));
    text = text.substr(0, pct);
  }
  if (!ParseV6(text, ip.bytes.data())) return std::nullopt;
  return ip;
}

}  // namespace base::http
