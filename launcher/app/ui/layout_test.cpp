/*
 * Checks the table that Main returns in two ways: computed rectangles against figures written out
 * by hand, and parts against the boxes that should hold them. The second test compares the layout
 * with itself, so it still holds after a deliberate move of a box with its parts, while the first
 * needs its figures updated.
 */
#include "launcher/app/ui/layout.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

// Edges may touch: a part that ends exactly on the outer box's right or bottom edge counts as
// inside, as the last navigation entry does at 597.
bool Inside(const Rect& inner, const Rect& outer) {
  return inner.X >= outer.X && inner.Y >= outer.Y && inner.Right() <= outer.Right() && inner.Bottom() <= outer.Bottom();
}

// The rectangles placed relative to others, against the design's own figures.
TEST(Layout, DerivedRectsMatchTheDesign) {
  const MainLayout l = Main();
  struct Case {
    const char* name;
    Rect got, want;
  } cases[] = {
      {"PageTitle", l.PageTitle, R(286, 76, 946, 40)},
      {"Body", l.Body, R(286, 130, 946, 400)},
      {"PagePlay", l.PagePlay, R(1022, 544, 210, 46)},
      {"PageStatus", l.PageStatus, R(286, 550, 712, 18)},
      {"PageBar", l.PageBar, R(286, 575, 712, 4)},
      {"Updates.Rows[0]", l.Updates.Rows[0], R(308, 137, 556, 30)},
      {"Updates.Rows[5]", l.Updates.Rows[5], R(308, 287, 556, 30)},
      {"Files.Rows[0]", l.Files.Rows[0], R(306, 224, 906, 40)},
      {"Files.Rows[3]", l.Files.Rows[3], R(306, 344, 906, 40)},
      {"Files.RowBtn[0]", l.Files.RowBtn[0], R(1062, 309, 150, 30)},
      {"Files.RowBtn[1]", l.Files.RowBtn[1], R(1062, 349, 150, 30)},
      {"Modal.Eye", l.Modal.Eye, R(773, 323, 38, 36)},
      {"Nav[6]", l.Nav[6], R(29, 542, 207, 55)},
      {"Social[2]", l.Social[2], R(169, 634, 36, 36)},
      {"Tiles[3]", l.Tiles[3], R(1007.5, 622, 248.5, 70)},
      {"Settings.Checks[5]", l.Settings.Checks[5], R(286, 340, 440, 28)},
      {"Modal.Forgot", l.Modal.Forgot, R(646, 523, 171, 20)},
      {"Guide.Rules", l.Guide.Rules, R(560, 466, 260, 46)},
      {"Shop.TopUp", l.Shop.TopUp, R(560, 450, 260, 46)},
  };
  // The trace adds the rectangle's name to a failure, since the comparison line is the same for
  // each case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  // Exact comparison of doubles works here because the values are whole or end in .5, which binary
  // floating point holds without rounding.
  EXPECT_EQ(l.CtrlSeps, (std::array<double, 2>{1166, 1214}));
  EXPECT_EQ(l.NavLabelX, 98.5);
}

TEST(Layout, RowsAndPartsLieInsideTheirBoxes) {
  const MainLayout l = Main();
  for (const Rect& row : l.Updates.Rows) EXPECT_TRUE(Inside(row, l.Updates.Info));
  for (const Rect& row : l.Files.Rows) EXPECT_TRUE(Inside(row, l.Files.Checks));
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(Inside(l.Files.RowBtn[k], l.Files.Rows[2 + k]));
    // Inside alone would also pass for a button shifted left, so the shared right edge is checked
    // separately.
    EXPECT_EQ(l.Files.RowBtn[k].Right(), l.Files.Rows[2 + k].Right());
  }
  for (const Rect& nav : l.Nav) EXPECT_TRUE(Inside(nav, l.NavPanel));
  // The tiles cover the strip exactly.
  EXPECT_EQ(l.Tiles.front().X, l.Strip.X);
  EXPECT_EQ(l.Tiles.back().Right(), l.Strip.Right());
  for (const Rect& r : {l.Modal.Title, l.Modal.LoginField, l.Modal.PasswordField, l.Modal.Submit, l.Modal.Cancel,
                        l.Modal.Register, l.Modal.Forgot})
    EXPECT_TRUE(Inside(r, l.Modal.Panel));
  EXPECT_TRUE(Inside(l.Modal.Eye, l.Modal.PasswordField));
  // The News boxes are literals, so this is what ties them to Content if either is moved.
  for (const Rect& r : {l.PageTitle, l.Body, l.PagePlay, l.PageStatus, l.PageBar, l.News.List, l.News.Events})
    EXPECT_TRUE(Inside(r, l.Content));
  // The status line and bar stop 24 short of the page's play button.
  EXPECT_EQ(l.PageStatus.Right() + 24, l.PagePlay.X);
  for (const Rect& r : {l.Gear, l.Min, l.Close}) EXPECT_TRUE(Inside(r, l.Ctrl));
}

}  // namespace
}  // namespace ui
