#include "launcher/app/ui/trim.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/text.h"

namespace ui {
namespace {

// Measures of the same text may differ in their last bits between calls that lay it out
// alike; a text this much wider than the box still fits.
constexpr double kSlack = 1e-3;

bool IsSep(char c) { return c == '\\' || c == '/'; }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// The byte offsets at which a code point of s ends, in order (the last is s.size()).
std::vector<size_t> CharEnds(std::string_view s) {
  std::vector<size_t> ends;
  for (size_t i = 0; i < s.size();) {
    (void)base::DecodeUtf8(s, i);
    ends.push_back(i);
  }
  return ends;
}

// The last of the candidates (in increasing order) for which ok holds, given that ok holds
// for a start of them and then no more; none when it holds for none.
template <typename T, typename Ok>
const T* LastThat(const std::vector<T>& candidates, const Ok& ok) {
  size_t lo = 0, hi = candidates.size();  // ok holds below lo, fails from hi on
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (ok(candidates[mid])) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo == 0 ? nullptr : &candidates[lo - 1];
}

class Fitter {
 public:
  Fitter(double width, const WidthOf& widthOf) : width_(width), widthOf_(widthOf) {}

  bool fits(std::string_view s) const { return s.empty() || widthOf_(s) <= width_ + kSlack; }

  // s ending in "…" after the start that fits, cut between characters.
  std::string cutChars(std::string_view s) const {
    if (fits(s)) return std::string(s);
    return cutCharsAlways(s);
  }

  // s ending in "…" after the last whole word that fits (between characters when no word
  // does), or s when it fits.
  std::string cutWords(std::string_view s) const {
    if (fits(s)) return std::string(s);
    std::vector<size_t> wordEnds;
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i] == ' ' && s[i - 1] != ' ') wordEnds.push_back(i);
    }
    const size_t* end = LastThat(wordEnds, [&](size_t at) { return fits(withEllipsis(s.substr(0, at))); });
    if (end == nullptr) return cutCharsAlways(s);
    return withEllipsis(s.substr(0, *end));
  }

  // The drive or first folder, as many folders after it as fit, "…" and the last part.
  std::string cutPath(std::string_view s) const {
    if (fits(s)) return std::string(s);
    // The last part starts at the last separator before the text's trailing separators.
    size_t end = s.size();
    while (end > 0 && IsSep(s[end - 1])) --end;
    size_t tail = end;
    while (tail > 0 && !IsSep(s[tail - 1])) --tail;
    if (tail == 0) return cutCharsAlways(s);
    --tail;  // the separator itself stays with the last part
    // Heads end at a separator after the first part (the drive or first folder) and before
    // the last part's own separator, so that something lies between them to cut.
    std::vector<size_t> heads;
    bool seenPart = false;
    for (size_t i = 0; i < tail; ++i) {
      if (!IsSep(s[i])) {
        seenPart = true;
      } else if (seenPart && !IsSep(s[i + 1])) {
        heads.push_back(i + 1);
      }
    }
    const std::string_view last = s.substr(tail);
    auto cut = [&](size_t at) { return std::string(s.substr(0, at)) + std::string(kEllipsis) + std::string(last); };
    const size_t* head = LastThat(heads, [&](size_t at) { return fits(cut(at)); });
    if (head == nullptr) return cutCharsAlways(s);
    return cut(*head);
  }

  // The lines of one paragraph (no line feed in it), each with its start in p.
  struct Line {
    size_t From = 0;
    std::string_view Text;
  };
  std::vector<Line> wrap(std::string_view p) const {
    std::vector<Line> lines;
    size_t from = 0;
    do {
      const std::string_view rest = p.substr(from);
      size_t take = rest.size();
      if (!fits(rest)) {
        std::vector<size_t> breaks;
        for (size_t i = 1; i < rest.size(); ++i) {
          if (rest[i] == ' ' && rest[i - 1] != ' ') breaks.push_back(i);
        }
        const size_t* at = LastThat(breaks, [&](size_t b) { return fits(rest.substr(0, b)); });
        if (at != nullptr) {
          take = *at;
        } else {
          // A word longer than the line: as many of its characters as fit, at least one.
          const std::vector<size_t> ends = CharEnds(rest);
          const size_t* end = LastThat(ends, [&](size_t e) { return fits(rest.substr(0, e)); });
          take = end != nullptr ? *end : ends.front();
        }
      }
      lines.push_back({from, TrimRight(rest.substr(0, take))});
      from += take;
      while (from < p.size() && p[from] == ' ') ++from;
    } while (from < p.size());
    return lines;
  }

 private:
  static std::string withEllipsis(std::string_view s) { return std::string(TrimRight(s)) + std::string(kEllipsis); }

  std::string cutCharsAlways(std::string_view s) const {
    std::vector<size_t> ends = CharEnds(s);
    ends.insert(ends.begin(), 0);
    const size_t* end = LastThat(ends, [&](size_t e) { return fits(withEllipsis(s.substr(0, e))); });
    if (end == nullptr) return {};
    return withEllipsis(s.substr(0, *end));
  }

  double width_;
  const WidthOf& widthOf_;
};

// The text's paragraphs, split at line feeds (a carriage return before one goes too).
std::vector<std::string_view> Paragraphs(std::string_view text) {
  std::vector<std::string_view> out;
  size_t from = 0;
  while (true) {
    const size_t nl = text.find('\n', from);
    std::string_view p = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    if (!p.empty() && p.back() == '\r') p.remove_suffix(1);
    out.push_back(p);
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  return out;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string FitText(std::string_view text, double width, double height, double lineH, const TextOpts& opts,
                    const WidthOf& widthOf) {
  if (opts.NoTrim || text.empty()) return std::string(text);
  const Fitter fit(width, widthOf);
  const std::vector<std::string_view> paragraphs = Paragraphs(text);
  std::vector<std::string> shown;
  if (!opts.Wrap) {
    for (std::string_view p : paragraphs) shown.push_back(opts.Path ? fit.cutPath(p) : fit.cutChars(p));
    return Join(shown);
  }
  const size_t maxLines =
      lineH > 0 ? std::max<size_t>(1, static_cast<size_t>(std::floor((height + kSlack) / lineH))) : SIZE_MAX;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    const std::vector<Fitter::Line> lines = fit.wrap(paragraphs[i]);
    for (size_t j = 0; j < lines.size(); ++j) {
      const bool more = j + 1 < lines.size() || i + 1 < paragraphs.size();
      // A box narrower than one character holds no line: what is left is trimmed there.
      const bool overwide = !fit.fits(lines[j].Text);
      if ((shown.size() + 1 < maxLines || !more) && !overwide) {
        shown.emplace_back(lines[j].Text);
        if (shown.size() == maxLines) return Join(shown);
        continue;
      }
      // The last line that fits, with text left over: what remains, on one line, trimmed.
      std::string rest(paragraphs[i].substr(lines[j].From));
      for (size_t k = i + 1; k < paragraphs.size(); ++k) {
        rest += ' ';
        rest += paragraphs[k];
      }
      const std::string_view restView = TrimLeft(rest);
      std::string last = opts.Path ? fit.cutPath(restView) : fit.cutWords(restView);
      if (!last.empty()) shown.push_back(std::move(last));
      return Join(shown);
    }
  }
  return Join(shown);
}

}  // namespace ui
