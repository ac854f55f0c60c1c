#include "launcher/app/ui/trim.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/text.h"

namespace ui {
namespace {

// A font whose glyphs differ in width, so a cut one character off shows: "i", "l", "." and
// blanks are half wide, "W" and "M" one and a half, everything else (the ellipsis included) 1.
double Advance(int32_t cp) {
  switch (cp) {
    case 'i': case 'l': case '.': case ' ': case 0xA0: return 0.5;
    case 'W': case 'M': return 1.5;
    default: return 1;
  }
}
double Width(std::string_view s) {
  double w = 0;
  for (size_t i = 0; i < s.size();) w += Advance(base::DecodeUtf8(s, i));
  return w;
}
const WidthOf kWidth = Width;

std::vector<std::string> Lines(const std::string& s) { return base::Split(s, "\n"); }

std::string Fit(std::string_view text, double w, const TextOpts& opts = {}, double h = 0, double lineH = 0) {
  return FitText(text, w, h, lineH, opts, kWidth);
}

TEST(FitText, OneLineCutsBetweenCharacters) {
  struct Case {
    std::string_view text;
    double width;
    std::string_view want;
  } cases[] = {
      {"abcde", 5, "abcde"},                     // exactly as wide as the box: untouched
      {"abcdef", 5, "abcd…"},                    // the ellipsis takes the last place
      {"abcdWf", 5.5, "abcd…"},                  // "abcdW…" would be 6.5
      {"abc defgh", 5, "abc…"},                  // the blank before the cut goes
      {"Кракен в Тихом море · Sat 18:00", 9, "Кракен в…"},  // whole code points
      {"abcdef", 1, "…"},                        // only the ellipsis fits
      {"abcdef", 0.9, ""},                       // not even that
      {"", 0, ""},
      {"ab\nabcdef", 4, "ab\nabc…"},             // each line on its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Fit(c.text, c.width), c.want);
  }
  EXPECT_EQ(Fit("abcdef", 2, {.NoTrim = true}), "abcdef");
}

TEST(FitText, PathKeepsTheDriveAndTheFileName) {
  const std::string_view path = "C:\\Games\\Quelmark\\client\\data\\terrain.pak";  // 38.5 wide
  struct Case {
    std::string_view text;
    double width;
    std::string_view want;
  } cases[] = {
      {path, 38.5, path},
      {path, 38, "C:\\Games\\Quelmark\\client\\…\\terrain.pak"},  // 35.5
      {path, 35, "C:\\Games\\Quelmark\\…\\terrain.pak"},          // 29.5
      {path, 20, "C:\\…\\terrain.pak"},                              // the drive alone
      {path, 14.5, "C:\\Games\\Quelm…"},                            // no middle fits: cut as one line
      {"/usr/share/fonts/dejavu/DejaVuSans.ttf", 24, "/usr/…/DejaVuSans.ttf"},  // a first folder after the root
      {"no-separators-at-all", 9.5, "no-separ…"},
      {"C:\\terrain-of-the-north.pak", 10, "C:\\terrai…"},  // nothing between the drive and the name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " in " << c.width);
    const std::string got = Fit(c.text, c.width, {.Path = true});
    EXPECT_EQ(got, c.want);
    EXPECT_LE(Width(got), c.width);
  }
}

TEST(FitText, WrapKeepsTheLinesThatFitAndTrimsTheLastAtAWord) {
  const TextOpts wrap{.Wrap = true};
  struct Case {
    std::string_view text;
    double width, height;
    std::string_view want;
  } cases[] = {
      {"aaa bbb ccc", 7, 20, "aaa bbb\nccc"},                    // fits in two lines of 10
      {"aaa bbb ccc ddd eee", 7, 20, "aaa bbb\nccc…"},           // "ccc ddd…" would be 8
      {"aaa bbb ccc ddd eee", 8, 20, "aaa bbb\nccc ddd…"},
      {"aaa bbb ccc ddd eee", 7, 25, "aaa bbb\nccc…"},           // 2.5 lines: two whole ones
      {"aaa bbb ccc", 7, 5, "aaa…"},                             // lower than a line: one line still
      {"abcdefghij", 4, 30, "abcd\nefgh\nij"},                   // a long word breaks between characters
      {"abcdefghijklmn", 4, 20, "abcd\nefg…"},
      {"aaa bbbbbbbbbb", 6, 20, "aaa\nbbbbb…"},                  // the last line's one word, cut
      {"aa\nbb cc dd", 5, 20, "aa\nbb…"},                        // a line feed ends a line
      {"aa\n\nbb", 5, 30, "aa\n\nbb"},
      {"list _\u00a0-\u00a0.\u00a0@", 7, 20, "list\n_\u00a0-\u00a0.\u00a0@"},  // no-break spaces hold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " in " << c.width << " x " << c.height);
    const std::string got = Fit(c.text, c.width, wrap, c.height, 10);
    EXPECT_EQ(got, c.want);
    for (const std::string& line : Lines(got)) EXPECT_LE(Width(line), c.width) << line;
  }
  EXPECT_EQ(Fit("C:\\Games\\data\\x.pak aaa", 13, {.Wrap = true, .Path = true}, 10, 10), "C:\\…\\x.pak aaa");
}

// Over random texts: every line lies within the width, nothing is lost without an
// ellipsis, and one more character (or word) would not have fitted.
TEST(FitText, RandomTextsFitExactlyAndLoseNothingSilently) {
  std::mt19937 rng(47);
  const std::vector<std::string> pieces = {"a", "i", "W", " ", "é", "ж", "l", ".", "M", " "};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    const double width = 0.5 * static_cast<double>(rng() % 30);
    const bool wrap = rng() % 2 == 0;
    const double height = 10.0 * static_cast<double>(1 + rng() % 3);
    SCOPED_TRACE(testing::Message() << '"' << text << "\" in " << width << (wrap ? " wrapped" : ""));
    const std::string got = Fit(text, width, {.Wrap = wrap}, height, 10);
    const std::vector<std::string> lines = Lines(got);
    for (const std::string& line : lines) EXPECT_LE(Width(line), width) << line;
    if (!wrap) {
      if (Width(text) <= width) {
        EXPECT_EQ(got, text);
        continue;
      }
      if (got.empty()) {
        EXPECT_GT(Width(kEllipsis), width);
        continue;
      }
      ASSERT_TRUE(got.ends_with(kEllipsis));
      const std::string kept = got.substr(0, got.size() - kEllipsis.size());
      EXPECT_TRUE(text.starts_with(kept));
      // The next character would not fit (after the blanks dropped before the ellipsis).
      size_t next = kept.size();
      while (next < text.size() && text[next] == ' ') ++next;
      size_t after = next;
      (void)base::DecodeUtf8(text, after);
      EXPECT_GT(Width(std::string(text.substr(0, after)) + std::string(kEllipsis)), width);
      continue;
    }
    EXPECT_LE(lines.size(), static_cast<size_t>(height / 10));
    // What is shown, less the ellipsis and the line breaks, is the text's words in order.
    std::string shownWords, textWords;
    for (const std::string& line : lines) shownWords += line + " ";
    if (got.ends_with(kEllipsis)) shownWords.erase(shownWords.size() - 1 - kEllipsis.size());
    for (std::string_view w : base::Split(text, " ")) {
      if (!w.empty()) textWords += std::string(w) + " ";
    }
    std::string squeezed;
    for (std::string_view w : base::Split(shownWords, " ")) {
      if (!w.empty()) squeezed += std::string(w);
    }
    std::string all;
    for (std::string_view w : base::Split(textWords, " ")) all += std::string(w);
    EXPECT_TRUE(all.starts_with(squeezed)) << got;
    if (!got.ends_with(kEllipsis) && Width(kEllipsis) <= width) {
      EXPECT_EQ(squeezed, all) << got;
    }
  }
}

}  // namespace
}  // namespace ui
