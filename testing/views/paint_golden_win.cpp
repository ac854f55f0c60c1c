/*
 * Runs a paint callback on an offscreen buffer and hands the pixels to the golden comparison; a
 * buffer that cannot be made is an assertion failure, not a crash.
 */
#include "testing/views/paint_golden_win.h"

#include <cmath>

#include "launcher/app/ui/canvas.h"
#include "launcher/app/ui/fonts.h"
#include "launcher/app/ui/surface.h"
#include "testing/golden.h"

namespace testing_support {

::testing::AssertionResult PaintMatchesGolden(int w, int h, double scale,
                                              const std::function<void(ui::Painter&)>& paint,
                                              const std::string& goldenPath, int tolerance) {
  // Rounded to whole pixels: 33 units at scale 1.25 are 41.25, so 41 pixels.
  const int pw = static_cast<int>(std::lround(w * scale)), ph = static_cast<int>(std::lround(h * scale));
  base::Result<ui::Backbuffer> buffer = ui::NewBackbuffer(pw, ph);
  if (!buffer) return ::testing::AssertionFailure() << "no backbuffer: " << buffer.error().text();
  {
    // Canvas and fonts live only in this block, so both are gone before the pixels are read.
    ui::Fonts fonts;
    ui::Canvas canvas(*buffer, scale, fonts);
    paint(canvas);
    // Drawing still queued has to reach the buffer's memory before Pixels() is read.
    buffer->Flush();
  }
  return MatchesGolden(pw, ph, SwapRedBlue(buffer->Pixels()), goldenPath, tolerance);
}

}  // namespace testing_support
