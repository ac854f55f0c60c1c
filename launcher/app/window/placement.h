// Where the window opens and how large it is: the arithmetic of its placement, portable so
// that it is tested natively. The window gathers what the system says about the monitors
// and hands it in; nothing here asks the system.
//
//   placementInputs in{.saved = savedPos, .atSaved = monitorAt(saved + (40, 20)),
//                      .nearestOrigin = monitorNearest(0, 0), .dpiAtOrigin = dpiAt(1, 1)};
//   placement p = initialPlacement(in, rule);
//   CreateWindowEx(..., p.x, p.y, p.w, p.h, ...);
#pragma once

#include <functional>
#include <optional>

#include "launcher/app/ui/geometry.h"

namespace app {

// A rectangle of screen pixels: left and top inside, right and bottom outside.
struct screenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const screenRect&) const = default;
};

// What the system tells of one monitor: its work area and the DPI the window would get there.
struct monitorArea {
  screenRect work;
  unsigned dpi = 96;
};

// The scale of the window (pixels per design unit): the "dpi-scale" flag when it is above 0,
// else the layout's fit of the DPI to the work area (ui::FitScale unless a test hands in
// another).
struct scaleRule {
  double forceScale = 0;
  std::function<double(int dpi, int workW, int workH)> fit = ui::FitScale;
  double operator()(unsigned dpi, const screenRect& work) const;
};


struct savedPos {
  int x = 0, y = 0;
};

struct placementInputs {
  std::optional<savedPos> saved;         // the settings' WindowX and WindowY, both set
  std::optional<monitorArea> atSaved;    // the monitor containing saved + (40, 20), if any
  std::optional<monitorArea> nearestOrigin;  // the monitor nearest (0, 0), if readable
  unsigned dpiAtOrigin = 96;             // the DPI at (1, 1), for when nothing is readable
};

struct placement {
  int x = 0, y = 0;  // top left corner
  int w = 0, h = 0;  // size
  unsigned dpi = 96;
  double scale = 1;
  screenRect work;  // the work area the window was placed in
  bool operator==(const placement&) const = default;
};

// A saved position on a monitor that still exists is kept, pulled inside the work area so
// that the whole window shows; else the window is centred in the work area of the monitor
// nearest the origin (when that one cannot be read either, in 1920 × 1040 at the origin).
placement initialPlacement(const placementInputs& in, const scaleRule& rule);

}  // namespace app
