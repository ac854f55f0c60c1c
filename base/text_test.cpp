/*
 * Checks the text helpers against exact expected bytes, mostly from tables whose loops name the
 * failing input through SCOPED_TRACE. Non-ASCII text is spelt as byte escapes, so the expectations
 * do not depend on the encoding of the source. Malformed input is as much a part of the contract
 * as good input: the tables fix how many marks replace it and how it is escaped.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// RepairUtf8 puts one U+FFFD (EF BF BD) for each maximal broken part, so C0 AF gives two marks
// while the truncated E2 82 gives one. Valid text must come back unchanged.
TEST(TextTest, Utf8Validity) {
  struct Case {
    std::string in;
    bool valid;
    std::string repaired;
  } cases[] = {
      {"plain", true, "plain"},
      {"\xD0\x9F\xD1\x80\xD0\xB8", true, "\xD0\x9F\xD1\x80\xD0\xB8"},  // "При"
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},                  // U+1F600
      {"a\xC0\xAF" "b", false, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},       // overlong '/'
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"\xE2\x82", false, "\xEF\xBF\xBD"},                             // truncated: one maximal subpart
      {"\xFF", false, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(IsValidUtf8(c.in), c.valid);
    EXPECT_EQ(RepairUtf8(c.in), c.repaired);
  }
}

// Unlike RepairUtf8, neighbouring bad bytes share a single mark here: C0 AF becomes one "?".
TEST(TextTest, ToValidUtf8ReplacesEachBadRunOnce) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain \xD0\x96", "plain \xD0\x96"},
      {"\x82\xAC tail", "? tail"},        // a euro sign cut after its first byte: one mark
      {"a\xC0\xAF" "b", "a?b"},            // overlong '/': two bad bytes, one run
      {"a\xFF" "b\xE2\x82", "a?b?"},      // two runs apart, the second cut at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToValidUtf8(c.in, "?"), c.want);
  }
}

TEST(TextTest, Utf16RoundTrip) {
  std::string s = "A\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80";  // A Ж € 😀
  std::u16string w = Utf8ToUtf16(s);
  // U+1F600 lies above 0xFFFF and takes a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper
  // ten bits give 0xD83D and lower ten 0xDE00.
  EXPECT_EQ(w, (std::u16string{u'A', 0x0416, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(w), s);
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, u'x'}), "\xEF\xBF\xBDx");  // lone surrogate
}

TEST(TextTest, QuoteLikeGo) {
  // The control-byte row passes its length of 3, because a plain literal would end at its leading
  // NUL.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\tnl\n\r", R"("tab\tnl\n\r")"},
      {std::string("\x00\x01\x7f", 3), R"("\x00\x01\x7f")"},
      {"\xff", R"("\xff")"},
      {"\xD0\x96", "\"\xD0\x96\""},
      {"\xE2\x80\xA8", R"("\u2028")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

TEST(TextTest, DurationsLikeGo) {
  using std::chrono::microseconds;
  using std::chrono::nanoseconds;
  struct Case {
    Duration d;
    const char* want;
  } cases[] = {
      {0s, "0s"},
      {nanoseconds(2), "2ns"},
      {microseconds(2), "2\xC2\xB5s"},
      {500ms, "500ms"},
      {1500ms, "1.5s"},
      {45s, "45s"},
      {180s, "3m0s"},
      {3723500ms, "1h2m3.5s"},
      {-90s, "-1m30s"},
      {nanoseconds(1500000), "1.5ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want);
}

TEST(TextTest, CaseAndSplitHelpers) {
  EXPECT_TRUE(EndsWithIgnoreCase("game.VEXSYNC-NEW", ".vexsync-new"));
  // A suffix longer than the text is simply no match.
  EXPECT_FALSE(EndsWithIgnoreCase("new", ".vexsync-new"));
  EXPECT_EQ(Split("a//b", "/"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(TrimSpace(" \t x y \r\n"), "x y");
}

// The arguments alone, as the shell's parameters take them: no program, no leading blank,
// and an empty argument still counts.
TEST(TextTest, QuoteArgumentsWithoutProgram) {
  EXPECT_EQ(QuoteArguments({}), "");
  EXPECT_EQ(QuoteArguments({"-game-helper", R"(C:\a b\q.exe)", "", "-"}), R"(-game-helper "C:\a b\q.exe" "" -)");
  // Only the quoted argument doubles its final backslash, which would otherwise escape the closing
  // quote.
  EXPECT_EQ(QuoteArguments({R"(x\)", R"(y z\)"}), R"(x\ "y z\\")");
}

}  // namespace
}  // namespace base
