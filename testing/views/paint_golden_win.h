// Pictures of the views under Wine: paint through the GDI+ canvas into a backbuffer at a
// window scale and compare the result with a reference PNG (Windows only).
//
//   EXPECT_TRUE(testing_support::PaintMatchesGolden(256, 96, 4, paintSheet, VIEWS_TESTDATA "/glyphs_x4.png"));
//
// The caller has started GDI+. A mismatch writes the picture and a difference picture to
// golden-diff/, and `make goldens` rewrites the reference (see testing/golden.h). The
// references depend on the fonts the Wine prefix maps.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "launcher/app/ui/painter.h"

namespace testing_support {

// w x h design units painted at scale on a transparent buffer of w·scale x h·scale pixels,
// compared channel by channel within tolerance.
::testing::AssertionResult PaintMatchesGolden(int w, int h, double scale,
                                              const std::function<void(ui::Painter&)>& paint,
                                              const std::string& goldenPath, int tolerance = 2);

}  // namespace testing_support
