#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace base {
namespace {

// The rule: two names are one file when their simple upper-case forms are equal, code point
// by code point, over the Basic Multilingual Plane (as NTFS upper-cases UTF-16 code units).
// What simple upper case gives for the letters that trip other foldings:
//   U+0131 dotless i -> I, U+017F long s -> S, U+00B5 micro -> U+039C, U+03C2 final sigma ->
//   U+03A3: each is one file with the plain letters;
//   U+0130 I with dot, U+212A Kelvin, U+2126 ohm, U+212B angstrom, U+1E9E capital sharp s,
//   U+00DF sharp s: already upper case (or without one), so each stays apart from the letter
//   its lower case would give (i, k, omega, a with ring, sharp s);
//   Cherokee U+AB70.. and U+13F8.. upper-case to U+13A0.. and U+13F0..; Georgian Nuskhuri
//   U+2D00.. to Asomtavruli U+10A0.., Mkhedruli U+10D0.. to Mtavruli U+1C90..;
//   above U+FFFF nothing folds (Deseret U+10428 stays apart from U+10400).
TEST(FoldCaseTest, NamesAreOneFileExactlyWhenTheyUpperCaseAlike) {
  struct Case {
    const char* why;
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"ASCII", "Bin/Game.EXE", "bin/game.exe", true},
      {"Latin-1", "\u00c4\u00fe", "\u00e4\u00de", true},
      {"Latin Extended-B", "\u0200.txt", "\u0201.txt", true},
      {"Latin Extended-B, title case", "\u01c4\u01c5", "\u01c6\u01c6", true},
      {"Latin Extended-C, longer in UTF-8", "\u023a", "\u2c65", true},
      {"Greek", "\u03a9\u0391", "\u03c9\u03b1", true},
      {"Greek final sigma", "\u03a3", "\u03c2", true},
      {"micro sign and mu", "\u00b5", "\u039c", true},
      {"Cyrillic", "\u0416\u0400", "\u0436\u0450", true},
      {"Armenian", "\u0531", "\u0561", true},
      {"Georgian Asomtavruli and Nuskhuri", "\u10a0\u10c5", "\u2d00\u2d25", true},
      {"Georgian Mtavruli and Mkhedruli", "\u1c90", "\u10d0", true},
      {"Cherokee", "\u13a0\u13ef", "\uab70\uabbf", true},
      {"Cherokee small letters", "\u13f0", "\u13f8", true},
      {"Glagolitic", "\u2c00", "\u2c30", true},
      {"fullwidth Latin", "\uff21", "\uff41", true},
      {"dotless i upper-cases to I", "\u0131", "I", true},
      {"long s upper-cases to S", "\u017f", "s", true},
      {"I with dot above is its own upper case", "\u0130", "i", false},
      {"Kelvin sign", "\u212a", "k", false},
      {"ohm sign", "\u2126", "\u03c9", false},
      {"angstrom sign", "\u212b", "\u00e5", false},
      {"capital sharp s", "\u1e9e", "\u00df", false},
      {"sharp s is no double s", "\u00df", "ss", false},
      {"Deseret, above the plane", "\U00010400", "\U00010428", false},
      {"Adlam, above the plane", "\U0001e900", "\U0001e922", false},
      {"different letters", "a", "b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.same);
  }
}

TEST(FoldCaseTest, SpellsEachNameOnceAndKeepsWhatIsNoLetter) {
  EXPECT_EQ(FoldCase("Bin/\u00c4\u00d7\u0416\u03a9\u0131"), "bin/\u00e4\u00d7\u0436\u03c9i");
  EXPECT_EQ(FoldCase("\u212a\u0130\u1e9e"), "\u212a\u0130\u1e9e");  // upper case with no way back
  EXPECT_EQ(FoldCase("a\xFFZ\xE2\x82"), "a\xFFz\xE2\x82");          // not UTF-8: kept byte for byte
  EXPECT_EQ(FoldCase("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
  EXPECT_EQ(FoldCase(""), "");
}

TEST(FoldCaseTest, FoldingTwiceChangesNothingAnywhereInThePlane) {
  for (int32_t c = 0; c <= 0xFFFF; ++c) {
    const int32_t f = FoldCaseRune(c);
    ASSERT_EQ(FoldCaseRune(f), f) << std::hex << "U+" << c;
    ASSERT_LE(f, 0xFFFF) << std::hex << "U+" << c;
  }
  EXPECT_EQ(FoldCaseRune(0x10400), 0x10400);
  EXPECT_EQ(FoldCaseRune(-1), -1);
}

TEST(UpperCaseTest, CapitalsOfShownTexts) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"news of the week", "NEWS OF THE WEEK"},
      {"сервер ёж", "СЕРВЕР ЁЖ"},  // Russian, with yo
      {"їжак ґ", "ЇЖАК Ґ"},  // Ukrainian yi and ghe with upturn
      {"été ω ÿ", "ÉTÉ Ω Ÿ"},           // beyond Latin-1: y with diaeresis
      // Letters whose capital is more than one letter: sharp s, the ligature fi, n after
      // an apostrophe, alpha with iota below.
      {"straße 1·", "STRASSE 1·"},
      {"\uFB01nal \u0149 \u1FB3", "FINAL \u02BCN \u0391\u0399"},
      {"a\xFFz\xE2\x82", "A\xFFZ\xE2\x82"},  // not UTF-8: kept byte for byte
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(UpperCase(c.in), c.want);
  }
  EXPECT_EQ(UpperRune(0xDF), 0xDF) << "one code point: sharp s has no one-letter capital";
  EXPECT_EQ(UpperRune(0x10428), 0x10428) << "beyond the plane: kept";
  EXPECT_EQ(UpperRune(-1), -1);
}

}  // namespace
}  // namespace base
