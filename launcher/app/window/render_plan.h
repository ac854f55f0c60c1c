// The window's render decisions that need no Windows: how much of the UI layer a render
// repaints, and the bookkeeping of the art builds for a window size.
//
//   uiRepaint plan = planUIRepaint(uiDirtyR, scale, cw, ch);
//   if (plan.full) ... repaint the whole layer ... else if (plan.r.W > 0) ... inside plan.r ...
//
//   if (auto gen = builds.start(target, scale, hasSource)) ... build on a task, then on the
//   UI thread: if (builds.accept(*gen, scale)) install; else drop ... or on failure
//   builds.failed(*gen) ...
#pragma once

#include <cstdint>
#include <optional>

#include "launcher/app/ui/geometry.h"

namespace app {

struct uiRepaint {
  bool full = false;  // the whole layer: the change covers more than half the window
  ui::PxRect r;       // else the pixels to repaint; empty when nothing is left
};

// The dirty design-unit rectangle in pixels grown by one pixel (antialiased edges reach past
// a widget's rectangle), clipped to the w x h client. Repainting more than half the client
// in part costs more than once whole.
uiRepaint planUIRepaint(const ui::Rect& dirty, double scale, int w, int h);

// The art set's sizes: the one installed, the one a task is building, and the generation
// that tells a finished build whether a newer one superseded it.
struct artBuilds {
  int bgW = 0, bgH = 0;      // the window size the installed art was made for
  int pendW = 0, pendH = 0;  // the size under way, 0 x 0 for none
  uint64_t gen = 0;
  double artScale = 0;       // the scale of the installed art

  // A build for the target at scale, unless the installed art (with a source) already is
  // that, or a build for it is under way: its generation.
  std::optional<uint64_t> start(ui::PxSize target, double scale, bool hasSource);
  // A synchronous build was installed now: it supersedes any task.
  void builtNow(ui::PxSize size, double scale);
  // A task's build of generation g arrived: true when it is still the newest (install it).
  bool accept(uint64_t g, ui::PxSize size, double scale);
  // A task's build of generation g failed: its size may be asked for again.
  void failed(uint64_t g);
};

}  // namespace app
