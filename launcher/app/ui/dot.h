// A round glowing dot the compositor draws between the background and the UI layer (the
// window's floating motes). A plain value; the compositor turns design units into pixels.
#pragma once

#include "launcher/app/ui/color.h"

namespace ui {

struct Dot {
  double X = 0, Y = 0;  // centre, in design units
  double R = 0;         // radius, in design units
  Color C;              // colour; its alpha scales the dot's opacity

  friend bool operator==(const Dot&, const Dot&) = default;
};

}  // namespace ui
