#include "updates/manifest/text_internal.h"

#include <fmt/format.h>

#include "base/text.h"

namespace updates::manifest::internal {
namespace {

// Decodes the code point at s[i] and the length of its sequence (1 for a bad byte, whose
// value is then U+FFFD).
int32_t RuneAt(std::string_view s, size_t i, size_t* len) {
  if (static_cast<unsigned char>(s[i]) < 0x80) {
    *len = 1;
    return static_cast<unsigned char>(s[i]);
  }
  size_t j = i;
  int32_t c = base::DecodeUtf8(s, j);
  *len = j - i;
  return c;
}

// Start of the last code point of a non-empty s.
size_t LastRuneStart(std::string_view s) {
  size_t i = s.size() - 1;
  for (int k = 0; k < 3 && i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; ++k) --i;
  return i;
}

}  // namespace

bool IsSpaceRune(int32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool StartsWithSpace(std::string_view s) {
  if (s.empty()) return false;
  size_t len;
  return IsSpaceRune(RuneAt(s, 0, &len));
}

bool EndsWithSpace(std::string_view s) {
  if (s.empty()) return false;
  size_t len;
  return IsSpaceRune(RuneAt(s, LastRuneStart(s), &len));
}

std::string_view TrimSpaceRunes(std::string_view s) {
  while (!s.empty()) {
    size_t len;
    if (!IsSpaceRune(RuneAt(s, 0, &len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    size_t start = LastRuneStart(s), len;
    if (!IsSpaceRune(RuneAt(s, start, &len)) || start + len != s.size()) break;
    s.remove_suffix(len);
  }
  return s;
}

std::string QuoteRune(int32_t c) {
  switch (c) {
    case '\a': return "'\\a'";
    case '\b': return "'\\b'";
    case '\f': return "'\\f'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    case '\v': return "'\\v'";
    case '\\': return "'\\\\'";
    case '\'': return "'\\''";
    default: break;
  }
  if (c < 0x20 || c == 0x7F) return fmt::format("'\\x{:02x}'", c);
  if (c >= 0x80 && c < 0xA0) return fmt::format("'\\u{:04x}'", c);
  std::string out = "'";
  base::AppendUtf8(out, c);
  out += '\'';
  return out;
}

namespace {

// Reads one possibly escaped class character at p[i]; false when the class is malformed
// there (end of pattern, or an unescaped "-" or "]").
bool ClassChar(std::string_view p, size_t& i, int32_t* c) {
  if (i >= p.size() || p[i] == '-' || p[i] == ']') return false;
  if (p[i] == '\\') {
    ++i;
    if (i >= p.size()) return false;
  }
  size_t len;
  *c = RuneAt(p, i, &len);
  i += len;
  return i < p.size();  // a class character is never the last byte of a pattern
}

// Parses the class that starts after "[" at p[i]; leaves i after its "]". With r >= 0,
// sets *hit to whether r is in the class. False when the class is malformed.
bool ParseClass(std::string_view p, size_t& i, int32_t r, bool* hit) {
  bool negated = false;
  if (i < p.size() && p[i] == '^') {
    negated = true;
    ++i;
  }
  bool in = false;
  int n = 0;
  for (;;) {
    if (i < p.size() && p[i] == ']' && n > 0) {
      ++i;
      break;
    }
    int32_t lo, hi;
    if (!ClassChar(p, i, &lo)) return false;
    hi = lo;
    if (p[i] == '-') {
      ++i;
      if (!ClassChar(p, i, &hi)) return false;
    }
    if (lo <= r && r <= hi) in = true;
    ++n;
  }
  if (hit) *hit = in != negated;
  return true;
}

// Matches one non-star pattern element at p[pi] against the code point at s[si].
bool MatchOne(std::string_view p, size_t& pi, std::string_view s, size_t& si) {
  if (si >= s.size()) return false;
  size_t slen;
  int32_t r = RuneAt(s, si, &slen);
  switch (p[pi]) {
    case '?':
      ++pi;
      si += slen;
      return true;
    case '[': {
      ++pi;
      bool hit = false;
      if (!ParseClass(p, pi, r, &hit) || !hit) return false;
      si += slen;
      return true;
    }
    case '\\':
      ++pi;
      if (pi >= p.size()) return false;
      [[fallthrough]];
    default:
      if (p[pi] != s[si]) return false;
      ++pi;
      ++si;
      return true;
  }
}

}  // namespace

bool ShellPatternOK(std::string_view p) {
  for (size_t i = 0; i < p.size();) {
    if (p[i] == '\\') {
      if (i + 1 >= p.size()) return false;
      i += 2;
    } else if (p[i] == '[') {
      ++i;
      bool hit;
      if (!ParseClass(p, i, -1, &hit)) return false;
    } else {
      ++i;
    }
  }
  return true;
}

bool ShellMatch(std::string_view p, std::string_view s) { return ShellPatternOK(p) && ShellMatchValid(p, s); }

bool ShellMatchValid(std::string_view p, std::string_view s) {
  if (p.find_first_of("*?[\\") == std::string_view::npos) return p == s;
  // Greedy with one backtrack point: the last star absorbs one more code point whenever
  // what follows it fails. Linear in the pattern times the name.
  size_t pi = 0, si = 0;
  size_t starP = std::string_view::npos, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      starP = pi;
      starS = si;
      continue;
    }
    size_t npi = pi, nsi = si;
    if (pi < p.size() && MatchOne(p, npi, s, nsi)) {
      pi = npi;
      si = nsi;
      continue;
    }
    if (starP == std::string_view::npos) return false;
    size_t len;
    RuneAt(s, starS, &len);
    starS += len;
    si = starS;
    pi = starP;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace updates::manifest::internal
