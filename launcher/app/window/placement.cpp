/*
 * Turns the monitor facts handed in into the window's rectangle: the work area and DPI are chosen
 * first, the scale follows from them, the size from the scale, and the position last, since it
 * needs the size.
 */
#include "launcher/app/window/placement.h"

#include <algorithm>
#include <cmath>

namespace app {

double scaleRule::operator()(unsigned dpi, const screenRect& work) const {
  if (forceScale > 0) return forceScale;
  if (fit) return fit(static_cast<int>(dpi), work.width(), work.height());
  return dpi / 96.0;
}

placement initialPlacement(const placementInputs& in, const scaleRule& rule) {
  placement p;
  if (in.saved && in.atSaved) {
    p.work = in.atSaved->work;
    p.dpi = in.atSaved->dpi;
    p.scale = rule(p.dpi, p.work);
    ui::PxSize size = ui::WindowSize(p.scale);
    p.w = size.W;
    p.h = size.H;
    // The min comes before the max, so a window wider than the work area starts at its left edge.
    // With 1280 wide in 0 to 1920, a saved x of 1000 becomes 640 and -30 becomes 0.
    p.x = std::max(std::min(in.saved->x, p.work.right - p.w), p.work.left);
    p.y = std::max(std::min(in.saved->y, p.work.bottom - p.h), p.work.top);
    return p;
  }
  if (in.nearestOrigin && in.nearestOrigin->work.left < in.nearestOrigin->work.right) {
    p.work = in.nearestOrigin->work;
    p.dpi = in.nearestOrigin->dpi;
  } else {
    p.work = {0, 0, 1920, 1040};
    p.dpi = in.dpiAtOrigin;
  }
  p.scale = rule(p.dpi, p.work);
  ui::PxSize size = ui::WindowSize(p.scale);
  p.w = size.W;
  p.h = size.H;
  // Integer division, as a centred window of odd spare width has always been placed.
  p.x = p.work.left + (p.work.width() - p.w) / 2;
  p.y = p.work.top + (p.work.height() - p.h) / 2;
  return p;
}

}  // namespace app
