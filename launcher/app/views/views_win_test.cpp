// The glyphs and the widgets as GDI+ draws them, against reference pictures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "launcher/app/views/ornaments.h"
#include "launcher/app/views/palette.h"
#include "launcher/app/views/view.h"
#include "launcher/app/win32/gdiplus.h"
#include "testing/matchers.h"
#include "testing/views/paint_golden_win.h"
#include "testing/views/view_fixture.h"

namespace app {
namespace {

using testing_support::IsOk;
using testing_support::PaintMatchesGolden;

// Both pictures lay this opaque colour down first, so translucent strokes and smoothed edges blend
// over the same ground on each run.
constexpr ui::Color kBackdrop{0xFF0B1A20};

class ViewsPictureTest : public testing_support::ViewTest {
 protected:
  // GDI+ has to be running before a test paints, so it is started once for the whole suite. What a
  // test makes with it must be gone before TearDownTestSuite shuts it down.
  static void SetUpTestSuite() { ASSERT_THAT(win32::GdiplusStartup(), IsOk()); }
  static void TearDownTestSuite() { win32::GdiplusShutdown(); }
};

// Every glyph and icon in a 32-unit cell: two rows of glyphs, then the one-colour icons
// and the compass star.
void paintGlyphSheet(ui::Painter& p) {
  p.FillRect({0, 0, 256, 96}, kBackdrop);
  // The place in this array decides the cell: a reordered entry moves its glyph and no longer
  // matches the reference picture. The loop's 16 has to follow the array's length.
  constexpr Glyph glyphs[] = {glyphHouse,  glyphScroll, glyphUpdate, glyphFolder, glyphGear,   glyphChest,
                              glyphBook,   glyphChat,   glyphPlane,  glyphGlobe,  glyphBeacon, glyphKraken,
                              glyphAnchor, glyphUser,   glyphCalendar, glyphSwords};
  // Eight cells to a row, each centre 16 in from the cell's edges: entry 10, glyphBeacon, falls in
  // column 2 of row 1 and lands at (80, 48).
  for (int i = 0; i < 16; ++i) glyphs[i](p, 16 + 32 * (i % 8), 16 + 32 * (i / 8), colGoldSoft, colInk);
  const double y = 80;
  drawUserIcon(p, 16, y, colMuted);
  drawLockIcon(p, 48, y, colGoldBright);
  drawLinkIcon(p, 80, y, colDanger);
  drawEye(p, 112, y, colMuted, false);
  drawEye(p, 144, y, colMuted, true);
  checkMark(p, 176, y, colSuccess);
  crossMark(p, 208, y, colDanger);
  compassStar(p, 240, y, 13, colGold, ui::Color{0xFF0B2A33});
}

TEST_F(ViewsPictureTest, GlyphSheetAtScale4) {
  EXPECT_TRUE(PaintMatchesGolden(256, 96, 4, paintGlyphSheet, VIEWS_TESTDATA "/glyphs_x4.png"));
}

TEST_F(ViewsPictureTest, WidgetsInEveryState) {
  // Frame buttons at rest, hovered, pressed and disabled (hovered: it still looks at rest).
  v.anim(wid::kRepair).Value = 1;
  // The values are set straight to 1, the end of the blend, so the picture does not depend on how
  // much time has passed.
  v.anim(wid::kCheckLauncher).Value = 1;
  v.anim(wid::kChangeFolder).Value = 1;
  Press(wid::kCheckLauncher);
  v.anim(wid::kChecksFirst + 1).Value = 1;
  v.anim(wid::kRules).Value = 1;
  v.anim(wid::kModeFirst + 2).Value = 1;
  SetDisplay(Monitor1080(), "window");
  const std::string modes[] = {"Game", "Window", "Borderless", "Full"};
  auto paint = [&](ui::Painter& p) {
    p.FillRect({0, 0, 480, 260}, kBackdrop);
    const ui::Font font{15, ui::Weight::Semibold};
    // Columns start 118 apart and are 108 wide, which leaves 10 between them; the last one ends at
    // 472 of 480.
    v.frameButton(p, wid::kCheckNow, {10, 12, 108, 36}, "Check now", font, true);
    v.frameButton(p, wid::kRepair, {128, 12, 108, 36}, "Repair", font, true);
    v.frameButton(p, wid::kCheckLauncher, {246, 12, 108, 36}, "Pressed", font, true);
    v.frameButton(p, wid::kChangeFolder, {364, 12, 108, 36}, "Disabled", font, false);
    // The four pairs of focused and errored. With both set, the border takes the error colour and
    // the icon the focus colour.
    v.field(p, {10, 64, 108, 40}, false, false, drawUserIcon);
    v.field(p, {128, 64, 108, 40}, true, false, drawLockIcon);
    v.field(p, {246, 64, 108, 40}, false, true, drawLinkIcon);
    v.field(p, {364, 64, 108, 40}, true, true, drawUserIcon);
    v.checkbox(p, wid::kChecksFirst, {10, 118, 140, 28}, "Tray", false);
    v.checkbox(p, wid::kChecksFirst + 1, {128, 118, 140, 28}, "Hover", true);
    v.link(p, wid::kTopUp, {246, 118, 108, 28}, "Rest", 0);
    // Alignment 2 sets the link against the right side with 6 to spare, so its underline ends at
    // 364 + 108 - 6 = 466.
    v.link(p, wid::kRules, {364, 118, 108, 28}, "Hover", 2);
    v.segmented(p, wid::kModeFirst, {10, 158, 344, 34}, modes, 1, false);
    v.framedBox(p, {364, 158, 108, 90});
    v.dropField(p, wid::kResField, {10, 206, 170, 36}, "1920 × 1080", true, true);
    v.dropField(p, wid::kResField, {184, 206, 170, 36}, "1280 × 720", false, false);
  };
  EXPECT_TRUE(PaintMatchesGolden(480, 260, 2, paint, VIEWS_TESTDATA "/widgets_x2.png"));
}

}  // namespace
}  // namespace app
