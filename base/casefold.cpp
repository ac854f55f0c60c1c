// Letter-case folding of file names, and upper-casing of shown texts, through the generated
// tables of the Basic Multilingual Plane (scripts/gen_casefold.py).
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "base/text.h"

namespace base {
namespace {

#include "base/casefold_table.inc"
#include "base/upper_table.inc"

// The code point c moved by the two-level delta table of the plane.
template <size_t N, size_t M>
int32_t lookup(int32_t c, int bits, const uint8_t (&index)[N], const uint16_t (&deltas)[M]) {
  if (c < 0 || c > 0xFFFF) return c;
  const uint32_t inBlock = (1u << bits) - 1;
  const uint32_t u = static_cast<uint32_t>(c);
  const uint32_t block = index[u >> bits];
  return static_cast<int32_t>((u + deltas[(block << bits) | (u & inBlock)]) & 0xFFFF);
}

// s with every code point mapped: to the text whole gives for it, else by rune; ASCII by
// ascii; what is not UTF-8, or maps to itself, is kept byte for byte.
template <class Whole, class Rune, class Ascii>
std::string mapRunes(std::string_view s, Whole whole, Rune rune, Ascii ascii) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(ascii(b));
      ++i;
      continue;
    }
    const size_t start = i;
    const int32_t c = DecodeUtf8(s, i);
    if (const char* text = whole(c)) {
      out += text;
      continue;
    }
    const int32_t m = rune(c);
    if (m == c) {
      out.append(s.substr(start, i - start));
    } else {
      AppendUtf8(out, m);
    }
  }
  return out;
}

// No code point maps to more than one.
const char* noWhole(int32_t) { return nullptr; }

// The capitals of a letter whose capital is more than one code point; null for the others.
const char* specialUpper(int32_t c) {
  const auto* e = std::lower_bound(std::begin(kUpperSpecials), std::end(kUpperSpecials), c,
                                   [](const upperSpecial& s, int32_t v) { return s.c < v; });
  return e != std::end(kUpperSpecials) && e->c == c ? e->utf8 : nullptr;
}

}  // namespace

int32_t FoldCaseRune(int32_t c) { return lookup(c, kFoldBlockBits, kFoldBlockIndex, kFoldDeltas); }

std::string FoldCase(std::string_view s) {
  return mapRunes(s, noWhole, FoldCaseRune, [](unsigned char b) { return b >= 'A' && b <= 'Z' ? b + 32 : b; });
}

int32_t UpperRune(int32_t c) { return lookup(c, kUpperBlockBits, kUpperBlockIndex, kUpperDeltas); }

std::string UpperCase(std::string_view s) {
  return mapRunes(s, specialUpper, UpperRune, [](unsigned char b) { return b >= 'a' && b <= 'z' ? b - 32 : b; });
}

}  // namespace base
