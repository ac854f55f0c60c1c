// Letter-case folding of file names through the generated table of the Basic Multilingual
// Plane (scripts/gen_casefold.py).
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"

namespace base {
namespace {

#include "base/casefold_table.inc"

}  // namespace

int32_t FoldCaseRune(int32_t c) {
  if (c < 0 || c > 0xFFFF) return c;
  constexpr uint32_t kInBlock = (1u << kFoldBlockBits) - 1;
  const uint32_t u = static_cast<uint32_t>(c);
  const uint32_t block = kFoldBlockIndex[u >> kFoldBlockBits];
  const uint32_t delta = kFoldDeltas[(block << kFoldBlockBits) | (u & kInBlock)];
  return static_cast<int32_t>((u + delta) & 0xFFFF);
}

std::string FoldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      ++i;
      continue;
    }
    const size_t start = i;
    const int32_t c = DecodeUtf8(s, i);
    const int32_t f = FoldCaseRune(c);
    if (f == c) {
      out.append(s.substr(start, i - start));  // unchanged, or not UTF-8: kept as it is
    } else {
      AppendUtf8(out, f);
    }
  }
  return out;
}

}  // namespace base
