/*
 * Pins exact bytes of the colour arithmetic at its limits and rounding points, so changed
 * clamping, rounding or channel order fails.
 */
#include "launcher/app/ui/color.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(Color, AlphaMixAndComponents) {
  EXPECT_EQ(FieldBg.A(0.5), Color{0x80071820});
  EXPECT_EQ(FieldBg.A(1.5), FieldBg);          // limited to 1
  EXPECT_EQ(FieldBg.A(-1), Color{0x00071820});  // limited to 0
  // Each channel is 0 + 255 · 0.5 + 0.5 = 128, or 0x80.
  EXPECT_EQ(Mix(Color{0x00000000}, Color{0xFFFFFFFF}, 0.5), Color{0x80808080});  // alpha blends too
  EXPECT_EQ(Mix(Danger, Success, -0.1), Danger);
  EXPECT_EQ(Mix(Danger, Success, 1.1), Success);
  EXPECT_EQ(RGBA(1, 2, 3, 4), Color{0x04010203});
  EXPECT_EQ(Hex(0x123456), Color{0xFF123456});
  EXPECT_EQ(Color{0x04010203}.Components(), (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(FieldBgRGB, 0x201807u);
}

TEST(Color, PixelByte) {
  struct Case {
    float v;
    // 254.6 + 0.5 truncates to 255; 1e9 must return before the cast, as converting an out-of-range
    // float is undefined.
    uint8_t want;
  } cases[] = {{-3, 0}, {0, 0}, {0.49f, 0}, {0.5f, 1}, {127.5f, 128}, {254.6f, 255}, {255, 255}, {1e9f, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(PixelByte(c.v), c.want);
  }
}

}  // namespace
}  // namespace ui
