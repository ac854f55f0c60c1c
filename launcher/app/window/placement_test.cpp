/*
 * Feeds initialPlacement hand-written monitors, so no real screen matters, and compares the result
 * field by field. One table covers the saved position, the two fallbacks and the three ways to a
 * scale; each row carries its own rule, since the rule decides the size and the size in turn the
 * position.
 */
#include "launcher/app/window/placement.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// Two monitors side by side: the primary one at 96 DPI with a taskbar at the bottom, and a
// second one to its right at 144 DPI.
const monitorArea kPrimary{{0, 0, 1920, 1040}, 96};
// Its left edge at 1920 shows whether the work area's offset is added: a window 960 wide centres
// at 1920 + (1920 - 960) / 2 = 2400.
const monitorArea kRight{{1920, 0, 3840, 1400}, 144};

TEST(PlacementTest, InitialPlacement) {
  // An empty fit replaces the default ui::FitScale, which leaves the plain ratio: 144 DPI gives
  // 1.5, so 1920 x 1080.
  const scaleRule byDpi{.fit = {}};  // dpi / 96
  struct Case {
    const char* name;
    placementInputs in;
    scaleRule rule;
    // In the order x, y, w, h, dpi, scale, work. In the last row 1.44 makes the window 1843 wide,
    // so the saved x of 3000 is pulled back to 3840 - 1843 = 1997.
    placement want;
  } cases[] = {
      {"no saved position: centred in the work area nearest the origin",
       {.nearestOrigin = kPrimary}, byDpi, {320, 160, 1280, 720, 96, 1, kPrimary.work}},
      {"a saved position inside stays",
       {.saved = savedPos{100, 50}, .atSaved = kPrimary, .nearestOrigin = kPrimary}, byDpi,
       {100, 50, 1280, 720, 96, 1, kPrimary.work}},
      {"partly off the right and bottom: pulled inside",
       {.saved = savedPos{1000, 900}, .atSaved = kPrimary, .nearestOrigin = kPrimary}, byDpi,
       {640, 320, 1280, 720, 96, 1, kPrimary.work}},
      {"partly off the left and top: pulled inside",
       {.saved = savedPos{-30, -10}, .atSaved = kPrimary, .nearestOrigin = kPrimary}, byDpi,
       {0, 0, 1280, 720, 96, 1, kPrimary.work}},
      {"on the second monitor: its DPI and work area",
       {.saved = savedPos{3000, 100}, .atSaved = kRight, .nearestOrigin = kPrimary}, byDpi,
       {1920, 100, 1920, 1080, 144, 1.5, kRight.work}},
      {"the saved monitor is gone: centred on the one nearest the origin",
       {.saved = savedPos{5000, 100}, .nearestOrigin = kPrimary}, byDpi, {320, 160, 1280, 720, 96, 1, kPrimary.work}},
      {"no monitor can be read: centred in 1920 x 1040 at the DPI at (1, 1)",
       {.dpiAtOrigin = 120}, byDpi, {160, 70, 1600, 900, 120, 1.25, {0, 0, 1920, 1040}}},
      {"an empty work area counts as unreadable",
       {.nearestOrigin = monitorArea{{5, 0, 5, 800}, 144}}, byDpi, {320, 160, 1280, 720, 96, 1, {0, 0, 1920, 1040}}},
      {"a forced scale wins over the DPI",
       {.nearestOrigin = kRight}, scaleRule{.forceScale = 0.75}, {2400, 430, 960, 540, 144, 0.75, kRight.work}},
      {"the layout's fit decides without a forced scale",
       {.nearestOrigin = kRight}, scaleRule{.fit = [](int, int w, int) { return w / 2560.0; }},
       {2400, 430, 960, 540, 144, 0.75, kRight.work}},
      {"by default the layout's fit: 144 DPI in a 1920 x 1400 area gives 1.44",
       {.saved = savedPos{3000, 100}, .atSaved = kRight, .nearestOrigin = kPrimary}, scaleRule{},
       {1997, 100, 1843, 1037, 144, 1.44, kRight.work}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    placement got = initialPlacement(c.in, c.rule);
    // Compared singly, not with placement's operator==, so that a failure names the field and the
    // scale may differ by a rounding error.
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.w, c.want.w);
    EXPECT_EQ(got.h, c.want.h);
    EXPECT_EQ(got.dpi, c.want.dpi);
    EXPECT_DOUBLE_EQ(got.scale, c.want.scale);
    EXPECT_EQ(got.work, c.want.work);
  }
}

}  // namespace
}  // namespace app
