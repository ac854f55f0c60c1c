/*
 * Pins the palette's derived colours and shared values to exact ARGB words, so a change in
 * rounding, blending or an alias shows up as a changed number.
 */
#include "launcher/app/views/palette.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(Palette, DerivedColours) {
  struct Case {
    const char* name;
    Color got, want;
  } cases[] = {
      {"colHover at 0.45", colHover.A(0.45 * 1), Color{0x73124048}},  // alpha byte 115
      {"colMuted to colText by 0.5", ui::Mix(colMuted, colText, 0.5), Color{0xFFBFC6B6}},  // 191, 198, 182
      {"colText at 0.9", colText.A(0.9), Color{0xE6EFE4C8}},  // 230
      {"colGold at 0.25", colGold.A(0.25), Color{0x40E8C06A}},
      {"colGold at 0", colGold.A(0), Color{0x00E8C06A}},
  };
  // A fraction of alpha has to be rounded, not cut: 0.45 of 255 is 114.75 and gives 115 (0x73),
  // 0.25 gives 63.75 and so 64 (0x40).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Palette, SharedValues) {
  EXPECT_EQ(colField, ui::FieldBg);
  EXPECT_EQ(colField, Color{0xFF071820});
  EXPECT_EQ(colDanger, Color{0xFFE2584B});
  EXPECT_EQ(colSuccess, Color{0xFF4FD1A5});
  EXPECT_EQ(colBarStart, colGoldBright);
  EXPECT_EQ(colPageBg.Alpha(), 0xE4);
  EXPECT_EQ(goldGrad[1], Color{0xFFE8B450});
  EXPECT_EQ(goldGradStops, (std::array<double, 3>{0, 0.5, 1}));
}

}  // namespace
}  // namespace app
