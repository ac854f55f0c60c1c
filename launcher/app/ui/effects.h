// The fixed pictures of the window's art set, made once per window size on the art task:
// the background element, the dark overlay that sits over the whole window, the side-card
// pictures shaded toward dark blue where their text goes, the play picture and its dimmed
// grey copy for a disabled play button.
//
//   ui::Picture bg = ui::BgElem(1438, 809, decodedBackground);   // std::nullopt: placeholder
//   ui::Picture shade = ui::VignetteLayer(1280, 720);
//
// Pictures in and out are premultiplied RGBA (image.h). Every function is pure, cannot
// fail and may run on any thread.
#pragma once

#include <optional>

#include "launcher/app/ui/image.h"

namespace ui {

// t = (x - e0) / (e1 - e0) limited to 0..1, then t²·(3 - 2t); with e0 > e1 it falls from
// 1 to 0.
double Smoothstep(double e0, double e1, double x);

// The background element at w x h: the picture cropped to cover, then 1/1.06 of that crop,
// centred across and a little below the middle (anchor 0.5, 0.62). Without a picture, the
// placeholder landscape.
Picture BgElem(int w, int h, const std::optional<Picture>& picture);

// The opaque-to-translucent dark blue overlay: at least 10 % dark everywhere (the centre),
// darkest at the bottom, the left edge and behind the logo near the top-left, a little
// darker at the top, the top-right corner and the far edges.
Picture VignetteLayer(int w, int h);
// Rows [y0, y1) of that overlay into out, a picture of its size: bands made on several
// threads give VignetteLayer's picture, to the bit.
void VignetteRows(Picture& out, int y0, int y1);

// A side card: the picture cropped to cover w x h with the zoom and anchor of
// ResizeCoverZoom, or, without one, a crop of the placeholder landscape; then shaded toward
// dark blue, from nothing in the top 20 % to at most 90 % toward the bottom and, lower
// down, the left edge. The result is opaque.
Picture SeaCard(int w, int h, const std::optional<Picture>& picture, double zoom, double ax, double ay);

// A grey copy at 80 % of the luminance (0.3 R + 0.59 G + 0.11 B, truncated), alpha kept.
Picture Desaturate(const Picture& picture);

// The play picture scaled whole to w x h.
Picture PlayLayer(const Picture& picture, int w, int h);

}  // namespace ui
