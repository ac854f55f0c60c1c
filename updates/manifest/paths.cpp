// Client paths, ignore patterns and version texts.
#include <fmt/format.h>

#include <array>
#include <span>
#include <utility>

#include "base/text.h"
#include "updates/manifest/manifest.h"
#include "updates/manifest/text_internal.h"

namespace updates::manifest {
namespace {

using internal::QuoteRune;

// Names Windows keeps for devices, in any folder and with any extension.
constexpr std::array<std::string_view, 32> kReservedNames = {
    "con",  "prn",  "aux",  "nul",  "conin$", "conout$", "com0", "com1", "com2", "com3", "com4",
    "com5", "com6", "com7", "com8", "com9",   "lpt0",    "lpt1", "lpt2", "lpt3", "lpt4", "lpt5",
    "lpt6", "lpt7", "lpt8", "lpt9", "com\u00b9", "com\u00b2", "com\u00b3", "lpt\u00b9", "lpt\u00b2", "lpt\u00b3",
};

// Side files a commit writes beside a target ("x.vexsync-new") and sets old files aside as
// ("x.vexsync-old"); it overwrites and removes them freely, so no release may own one.
constexpr std::array<std::string_view, 2> kWorkSuffixes = {".vexsync-new", ".vexsync-old"};

// Takes a decoded code point, not a byte, so U+FFFD can be refused along with the ASCII
// punctuation. '/' is not listed because ValidatePath treats it as the separator.
bool ForbiddenChar(int32_t c) {
  if (c < 0x20) return true;
  switch (c) {
    case '"': case '*': case ':': case '<': case '>': case '?': case '\\': case '|': case 0x7F: case 0xFFFD:
      return true;
    default:
      return false;
  }
}

// Looks only at the part before the first dot, without its trailing spaces: "NUL .tar.gz" shrinks
// to "NUL", folds to "nul" and is refused, while "null.txt" passes.
bool ReservedName(std::string_view seg) {
  std::string_view stem = seg.substr(0, seg.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  // Every reserved name is 3 to 7 bytes long ("com¹" is five); most segments are not.
  if (stem.size() < 3 || stem.size() > 7) return false;
  std::string s = base::FoldCase(stem);
  for (std::string_view r : kReservedNames)
    if (s == r) return true;
  return false;
}

// Hands f the pieces between slashes, as views into p, until f returns false. f runs at least
// once: an empty p gives one empty piece, and "a//b" gives "a", "" and "b", which is how the
// validators notice doubled slashes.
template <class F>
void ForEachSegment(std::string_view p, F&& f) {
  size_t start = 0;
  for (;;) {
    size_t slash = p.find('/', start);
    std::string_view seg = p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!f(seg)) return;
    if (slash == std::string_view::npos) return;
    start = slash + 1;
  }
}

std::vector<std::string_view> SplitSlash(std::string_view p) {
  std::vector<std::string_view> out;
  ForEachSegment(p, [&](std::string_view seg) {
    out.push_back(seg);
    return true;
  });
  return out;
}

}  // namespace

// Reports the first broken rule. The UTF-8 check must precede the character loop, which decodes
// without looking for failure.
base::Error ValidatePath(std::string_view p) {
  if (p.empty()) return base::NewError("empty path");
  if (p.size() > kMaxPathBytes) return base::NewError(fmt::format("path longer than {} bytes", kMaxPathBytes));
  if (!base::IsValidUtf8(p)) return base::NewError("path is not UTF-8");
  for (size_t i = 0; i < p.size();) {
    unsigned char b = static_cast<unsigned char>(p[i]);
    int32_t c = b;
    if (b < 0x80) {
      ++i;
    } else {
      // DecodeUtf8 moves i past the sequence, so this branch needs no increment of its own.
      c = base::DecodeUtf8(p, i);
    }
    if (ForbiddenChar(c)) return base::NewError("forbidden character " + QuoteRune(c));
  }
  // Tested ahead of the segments, or "/a" would be reported as an empty bad segment.
  if (p[0] == '/') return base::NewError("absolute path");
  base::Error err;
  ForEachSegment(p, [&](std::string_view seg) {
    // The empty case must stay first, since later branches call back() and front().
    if (seg.empty() || seg == "." || seg == "..") {
      err = base::NewError("bad segment " + base::Quote(seg));
    } else if (seg.size() > 255) {
      err = base::NewError("segment longer than 255 bytes");
    } else if (seg.back() == '.' || seg.back() == ' ') {
      err = base::NewError(fmt::format("segment {} ends with a dot or space", base::Quote(seg)));
    } else if (seg.front() == ' ') {
      err = base::NewError(fmt::format("segment {} starts with a space", base::Quote(seg)));
    } else if (ReservedName(seg)) {
      err = base::NewError("reserved device name " + base::Quote(seg));
    }
    return !err;
  });
  if (err) return err;
  std::string_view first = p.substr(0, p.find('/'));
  if (base::EqualsIgnoreCase(first, kStateDir))
    return base::NewError(fmt::format("path inside the updater state directory {}", kStateDir));
  // With no slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
  // last segment.
  std::string_view last = p.substr(p.rfind('/') + 1);
  for (std::string_view suffix : kWorkSuffixes) {
    if (base::EndsWithIgnoreCase(last, suffix))
      return base::NewError(fmt::format("segment {} ends with the updater's working suffix {}", base::Quote(last), suffix));
  }
  return {};
}

// NewIgnore relies on what this guarantees: something is left once the outer slashes are stripped,
// and no inner segment is empty. So "/" and "a//b" fail, while "/a/" passes.
base::Error ValidatePattern(std::string_view p) {
  auto bad = [&] { return base::NewError("bad ignore pattern " + base::Quote(p)); };
  if (p.empty() || p.size() > kMaxPathBytes || internal::StartsWithSpace(p) || internal::EndsWithSpace(p)) return bad();
  // The length 3 is spelled out so that the NUL belongs to the set; a plain literal would end
  // before it.
  if (p.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos || p.front() == '!')
    return base::NewError("unsupported ignore pattern " + base::Quote(p));
  std::string_view body = p;
  while (!body.empty() && body.front() == '/') body.remove_prefix(1);
  while (!body.empty() && body.back() == '/') body.remove_suffix(1);
  if (body.empty()) return bad();
  base::Error err;
  ForEachSegment(body, [&](std::string_view seg) {
    if (seg.empty() || seg == "." || seg == "..") {
      err = bad();
    } else if (!internal::ShellPatternOK(seg)) {
      err = base::NewError(fmt::format("bad ignore pattern {}: {}", base::Quote(p), internal::kBadPatternText));
    }
    return !err;
  });
  return err;
}

// Compiles the patterns into folded segments for matchFolded. The first bad pattern ends the call
// with its error, so a caller never gets a partial list.
base::Result<Ignore> NewIgnore(std::span<const std::string> patterns) {
  Ignore ig;
  ig.pats_.reserve(patterns.size());
  for (const std::string& raw : patterns) {
    BASE_TRY(ValidatePattern(raw));
    std::string lower = base::FoldCase(raw);
    Ignore::pattern pat;
    pat.raw = raw;
    pat.dirOnly = lower.back() == '/';
    std::string_view body = lower;
    bool anchored = body.front() == '/';
    while (!body.empty() && body.front() == '/') body.remove_prefix(1);
    while (!body.empty() && body.back() == '/') body.remove_suffix(1);
    // A bare name matches at any depth, a pattern with a leading or inner slash only from the
    // root: "*.log" becomes "**", "*.log", while "/a.log" becomes just "a.log" and "a/b" becomes
    // "a", "b".
    if (!anchored && body.find('/') == std::string_view::npos) pat.segs.push_back("**");
    // body views lower, which dies with this turn of the loop, so the segments are stored as
    // strings of their own.
    for (std::string_view seg : SplitSlash(body)) pat.segs.emplace_back(seg);
    ig.pats_.push_back(std::move(pat));
  }
  return ig;
}

bool Ignore::Match(std::string_view path) const { return !pats_.empty() && matchFolded(base::FoldCase(path)); }

// lower must be folded already, as the patterns are. A match on a leading part of the path covers
// what lies below it: "cache" is held as "**", "cache" and matches "a/cache/x.bin" through
// reach[2].
bool Ignore::matchFolded(std::string_view lower) const {
  if (pats_.empty()) return false;
  // Published paths have at most 101 segments; buffers of that size live on the stack.
  constexpr size_t kInline = 128;
  std::array<std::string_view, kInline> segsInline;
  std::vector<std::string_view> segsHeap;
  size_t n = 0;
  ForEachSegment(lower, [&](std::string_view seg) {
    if (n < kInline) {
      segsInline[n] = seg;
    } else {
      // The 129th segment first copies the 128 inline ones over, so segsHeap then holds the whole
      // path in order.
      if (segsHeap.empty()) segsHeap.assign(segsInline.begin(), segsInline.end());
      segsHeap.push_back(seg);
    }
    ++n;
    return true;
  });
  std::span<const std::string_view> segs = n <= kInline ? std::span<const std::string_view>(segsInline.data(), n)
                                                         : std::span<const std::string_view>(segsHeap);
  // reach[j]: the pattern segments taken so far match the path's first j segments. One
  // row per pattern segment gives every prefix's answer at once, in time proportional to
  // pattern segments times path segments however many "**" the pattern holds.
  std::array<char, 2 * (kInline + 1)> rowsInline;
  std::vector<char> rowsHeap;
  char* rows = rowsInline.data();
  if (n > kInline) {
    rowsHeap.resize(2 * (n + 1));
    rows = rowsHeap.data();
  }
  std::span<char> reach(rows, n + 1), next(rows + n + 1, n + 1);
  for (const pattern& pat : pats_) {
    // A pattern ending in a slash must match a parent folder, so the last segment is left out:
    // "cache/" covers "cache/x" but not a path "cache", where longest is 0. n is at least 1, so n
    // - 1 cannot wrap.
    const size_t longest = pat.dirOnly ? n - 1 : n;
    if (longest == 0) continue;
    // Only reach needs clearing between patterns; next is written in full before it is read.
    std::fill(reach.begin(), reach.end(), 0);
    reach[0] = 1;
    for (const std::string& seg : pat.segs) {
      if (seg == "**") {
        next[0] = reach[0];
        // next[j] is set once some reach[k] with k <= j is, which lets "**" take no segment or
        // several.
        for (size_t j = 1; j <= n; ++j) next[j] = next[j - 1] || reach[j];
      } else {
        next[0] = 0;
        for (size_t j = 1; j <= n; ++j) next[j] = reach[j - 1] && internal::ShellMatchValid(seg, segs[j - 1]);
      }
      std::swap(reach, next);
    }
    for (size_t len = 1; len <= longest; ++len)
      if (reach[len]) return true;
  }
  return false;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

// The runs of digits and of letters a-z of a version text, after trimming, folding and
// dropping one leading "v".
std::vector<std::string> versionParts(std::string_view v) {
  // s owns the text that rest views. Folding comes first because IsLetter knows lower case only.
  std::string s = base::FoldCase(internal::TrimSpaceRunes(v));
  std::string_view rest = s;
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < rest.size()) {
    char c = rest[i];
    // Separators only end a run: "1.2-rc1" gives "1", "2", "rc", "1", and "1.2" equals "1-2".
    if (!IsDigit(c) && !IsLetter(c)) {
      ++i;
      continue;
    }
    bool digits = IsDigit(c);
    size_t start = i;
    while (i < rest.size() && (digits ? IsDigit(rest[i]) : IsLetter(rest[i]))) ++i;
    parts.emplace_back(rest.substr(start, i - start));
  }
  return parts;
}

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

}  // namespace

// Returns 1 when a is newer, -1 when b is, and 0 when the parts agree.
int CompareVersions(std::string_view a, std::string_view b) {
  std::vector<std::string> pa = versionParts(a), pb = versionParts(b);
  size_t n = std::min(pa.size(), pb.size());
  for (size_t i = 0; i < n; ++i) {
    std::string_view x = pa[i], y = pb[i];
    bool nx = IsDigit(x[0]), ny = IsDigit(y[0]);
    if (nx && ny) {
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      // With leading zeros gone the longer number is the larger, so nothing is converted and
      // nothing can overflow: "010" against "9" is two digits against one and gives 1.
      if (x.size() != y.size()) return x.size() > y.size() ? 1 : -1;
      if (int c = x.compare(y)) return Sign(c);
    } else if (nx != ny) {
      // A number outranks letters in the same place, so "1.0.1" is newer than "1.0.rc".
      return nx ? 1 : -1;
    } else if (int c = x.compare(y)) {
      return Sign(c);
    }
  }
  if (pa.size() == pb.size()) return 0;
  // The longer list decides by its next part: letters mark a pre-release of the shorter
  // version, digits a later one.
  bool aLonger = pa.size() > pb.size();
  // For "1.2" against "1.2-rc1" the next part is "rc", so the longer b is older and the result is
  // 1. For "1.2.0" against "1.2" it is "0", and a is newer.
  const std::string& next = aLonger ? pa[n] : pb[n];
  bool longerIsNewer = IsDigit(next[0]);
  return (aLonger == longerIsNewer) ? 1 : -1;
}

// The first two hex digits name a folder and are repeated in the file name: a hash starting "3fa9"
// gives "blobs/3f/3fa9...".
std::string BlobPath(const Digest& hash) {
  std::string hex = hash.Hex();
  return "blobs/" + hex.substr(0, 2) + "/" + hex;
}

}  // namespace updates::manifest
