/*
 * Converts, repairs, quotes and splits text, keeping no state between calls. The UTF-8 functions
 * share two scanners: SeqLen accepts a well-formed sequence and gives its code point, and where it
 * returns 0, BadLen tells how many bytes form one error. Callers differ in what they do there:
 * RepairUtf8 and Utf8ToUtf16 put U+FFFD for each error, ToValidUtf8 writes its replacement once
 * per run, and DecodeUtf8 and Quote advance a single byte. The other functions render durations,
 * handle ASCII case and build Windows command lines.
 */
#include "base/text.h"

#include <fmt/format.h>

namespace base {
namespace {

constexpr int32_t kReplacement = 0xFFFD;

// Length of the well-formed sequence at s[i], or 0 when it is ill-formed. Follows the
// table of well-formed byte sequences of the Unicode standard.
size_t SeqLen(std::string_view s, size_t i, int32_t* cp) {
  // Read as unsigned char, since a plain char may be negative and would fail the range checks
  // below.
  auto b = [&](size_t k) -> unsigned { return static_cast<unsigned char>(s[i + k]); };
  size_t n = s.size() - i;
  unsigned c0 = b(0);
  if (c0 < 0x80) {
    *cp = static_cast<int32_t>(c0);
    return 1;
  }
  // Tests k against n first, so a sequence cut off by the end of s counts as ill-formed and is not
  // read past.
  auto cont = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) { return k < n && b(k) >= lo && b(k) <= hi; };
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (!cont(1)) return 0;
    *cp = static_cast<int32_t>(((c0 & 0x1F) << 6) | (b(1) & 0x3F));
    return 2;
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    // The second byte's range carries the remaining rules: at least 0xA0 after 0xE0 shuts out
    // overlong forms below U+0800, at most 0x9F after 0xED shuts out the surrogates.
    unsigned lo = c0 == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = c0 == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2)) return 0;
    *cp = static_cast<int32_t>(((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
    return 3;
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    // After 0xF0 this shuts out values below U+10000, after 0xF4 those above U+10FFFF.
    unsigned lo = c0 == 0xF0 ? 0x90 : 0x80;
    unsigned hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2) || !cont(3)) return 0;
    *cp = static_cast<int32_t>(((c0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F));
    return 4;
  }
  return 0;
}

// Length of the maximal subpart of an ill-formed sequence at s[i] (at least 1).
size_t BadLen(std::string_view s, size_t i) {
  auto b = [&](size_t k) -> unsigned { return static_cast<unsigned char>(s[i + k]); };
  size_t n = s.size() - i;
  const std::optional<Utf8Lead> lead = Utf8LeadOf(b(0));
  if (!lead) return 1;
  const size_t want = size_t(lead->More) + 1;
  // For the bytes E2 82 41 the second fits and the third does not, so the result is 2 and the 'A'
  // is then decoded on its own.
  size_t k = 1;
  if (k < n && b(k) >= lead->Lo && b(k) <= lead->Hi) {
    ++k;
    while (k < want && k < n && b(k) >= 0x80 && b(k) <= 0xBF) ++k;
  }
  return k;
}

// Decides what Quote writes unchanged. It lists the exceptions, so a code point outside these
// ranges counts as printable even when it is unassigned.
bool IsPrintable(int32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp < 0xA0) return false;
  if (cp == 0xAD) return false;  // soft hyphen
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  // The mask ignores the plane and the lowest bit, so one test covers the last two code points of
  // every plane.
  if ((cp & 0xFFFE) == 0xFFFE) return false;  // noncharacters U+xxFFFE/U+xxFFFF
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
  if (cp >= 0x2028 && cp <= 0x202E) return false;  // separators and bidi controls
  if (cp >= 0x2060 && cp <= 0x206F) return false;
  if (cp == 0x200B || cp == 0x200E || cp == 0x200F || cp == 0xFEFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
  if (cp >= 0xF0000) return false;
  // Unicode spaces other than U+0020 are not graphic.
  if (cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000)
    return false;
  return true;
}

// Go's fmtFrac/fmtInt for durations: writes v/10^prec with trailing zeros removed.
void AppendFrac(std::string& buf, uint64_t& v, int prec) {
  std::string digits;
  bool print = false;
  // Digits come off from the lowest, and print stays false until the first non-zero one: v = 1500
  // with prec 3 puts ".5" in front of buf and leaves v = 1. The division also runs for dropped
  // zeros, because the caller goes on with the integer part in v.
  for (int i = 0; i < prec; i++) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) {
    buf.insert(0, digits);
    buf.insert(0, ".");
  }
}

// The code point at s[i], advancing i; an ill-formed sequence gives U+FFFD and is skipped
// by its maximal subpart, as repair does.
int32_t DecodeRepaired(std::string_view s, size_t& i) {
  // SeqLen sets this only when it returns a non-zero length.
  int32_t cp;
  size_t n = SeqLen(s, i, &cp);
  if (n == 0) {
    i += BadLen(s, i);
    return kReplacement;
  }
  i += n;
  return cp;
}

}  // namespace

int32_t DecodeUtf8(std::string_view s, size_t& i) {
  if (i >= s.size()) return -1;
  int32_t cp;
  size_t n = SeqLen(s, i, &cp);
  if (n == 0) {
    // One byte, not BadLen's count, so a character cut after two of its three bytes gives two
    // U+FFFD here and one in RepairUtf8.
    i += 1;
    return kReplacement;
  }
  i += n;
  return cp;
}

void AppendUtf8(std::string& out, int32_t cp) {
  // Replaced first, so the branches below see only scalar values and what they append is
  // well-formed.
  if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  int32_t cp;
  while (i < s.size()) {
    size_t n = SeqLen(s, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string RepairUtf8(std::string_view s) {
  std::string out;
  // Only a starting size: a lone bad byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) AppendUtf8(out, DecodeRepaired(s, i));
  return out;
}

std::string ToValidUtf8(std::string_view s, std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  bool inBadRun = false;
  int32_t cp;
  for (size_t i = 0; i < s.size();) {
    size_t n = SeqLen(s, i, &cp);
    if (n == 0) {
      // The bytes E2 82 FF fail twice, at E2 and at FF, but give one replacement, as only a
      // well-formed sequence ends the run.
      if (!inBadRun) out += replacement;
      inBadRun = true;
      i += BadLen(s, i);
      continue;
    }
    inBadRun = false;
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int32_t cp = DecodeRepaired(s, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give the pair D83D
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    int32_t c = s[i];
    // The bound is tested before s[i + 1] is read. A high surrogate at the end or without its
    // partner drops to the next branch, and the unit after it is then handled on its own.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    int32_t cp;
    size_t n = SeqLen(s, i, &cp);
    if (n == 0) {
      // Going byte by byte keeps the value of each bad byte visible in the output.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    i += n;
    switch (cp) {
      // Each continue here belongs to the while loop and skips the general handling after the
      // switch.
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (IsPrintable(cp)) {
      AppendUtf8(out, cp);
    } else if (cp < 0x20 || cp == 0x7F) {
      out += fmt::format("\\x{:02x}", cp);
    } else if (cp < 0x10000) {
      out += fmt::format("\\u{:04x}", cp);
    } else {
      out += fmt::format("\\U{:08x}", cp);
    }
  }
  out += '"';
  return out;
}

std::string FormatDuration(Duration d) {
  int64_t ns = d.count();
  bool neg = ns < 0;
  // Negated in unsigned arithmetic, because the smallest int64_t has no positive counterpart and
  // negating it would overflow.
  uint64_t u = neg ? uint64_t(0) - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  std::string buf;
  if (u < 1000000000ULL) {
    // Under a second: the largest unit that keeps the integer part non-zero.
    if (u == 0) return "0s";
    int prec;
    std::string unit;
    if (u < 1000ULL) {
      prec = 0;
      unit = "ns";
    } else if (u < 1000000ULL) {
      prec = 3;
      unit = "\xC2\xB5s";  // µs
    } else {
      prec = 6;
      unit = "ms";
    }
    // Has to run before u is printed, since it reduces u to the integer part: 1500 ns gives ".5"
    // and u = 1, then "1.5" and the unit.
    AppendFrac(buf, u, prec);
    buf.insert(0, std::to_string(u));
    buf += unit;
  } else {
    // Built from right to left: 3723.5 s gives ".5", then "3.5s", "2m3.5s" and "1h2m3.5s". Zero
    // units below a larger one are written, so an hour is "1h0m0s".
    AppendFrac(buf, u, 9);
    buf.insert(0, std::to_string(u % 60));
    buf += "s";
    u /= 60;
    if (u > 0) {
      buf.insert(0, std::to_string(u % 60) + "m");
      u /= 60;
      if (u > 0) buf.insert(0, std::to_string(u) + "h");
    }
  }
  if (neg) buf.insert(0, "-");
  return buf;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  // Bytes outside 'A' to 'Z' stay as they are, so multi-byte UTF-8 characters pass through intact.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap around for a suffix longer than
  // s.
  return s.size() >= suffix.size() && EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator would be found at start each time without moving it, and the loop below
  // would never end.
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    // Empty pieces are kept: "a,,b," cut at "," gives "a", "", "b" and "", and an empty s gives
    // one empty piece.
    out.emplace_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
}

#ifdef _WIN32
std::wstring Utf8ToWide(std::string_view s) {
  std::u16string u = Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

std::string WideToUtf8(std::wstring_view w) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}
#endif

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  // A view into the caller's text, valid only as long as that text is.
  return s;
}

std::string QuoteCommandLine(const std::string& program, const std::vector<std::string>& args) {
  // The program name ends at the next quote for the C runtime, so it is only enclosed.
  std::string out(1, '"');
  out += program;
  out.push_back('"');
  if (!args.empty()) {
    out.push_back(' ');
    out += QuoteArguments(args);
  }
  return out;
}

std::string QuoteArguments(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    // Compares addresses, not text, so a later argument equal to the first still gets its blank.
    if (&a != &args.front()) out.push_back(' ');
    // An empty argument has to be quoted or it would vanish from the line. Backslashes alone need
    // no quotes, as they are special only before a double quote.
    if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) {
      out += a;
      continue;
    }
    out.push_back('"');
    // Backslashes are held back until the next character shows whether they precede a quote. One
    // backslash and a quote become three backslashes and the quote; one before a letter is written
    // once.
    size_t backslashes = 0;
    for (char c : a) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        // Backslashes before a quote are doubled, and the quote is escaped.
        out.append(backslashes * 2 + 1, '\\');
      } else {
        out.append(backslashes, '\\');
      }
      backslashes = 0;
      out.push_back(c);
    }
    // Backslashes before the closing quote are doubled.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
  }
  return out;
}

}  // namespace base
