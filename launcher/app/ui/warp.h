// The drifting background's scaling: an oversized source picture scaled and shifted onto
// the window, a band of rows at a time, with 8-bit fixed-point bilinear filtering.
//
//   ui::WarpRows(bg.data(), w, h, src.data(), sw, sh, dest.X, dest.Y, dest.W, dest.H, 0, h);
//
// Buffers are blue, green, red, alpha bytes, rows without gaps (the compositor's order);
// the source is opaque. Where the build has SSE2 (every x86 target) four pixels go at a
// time, with results identical to the one-pixel form. Several tasks may fill disjoint row
// ranges of one destination from one shared, read-only source at the same time: each call
// keeps its tables to itself.
#pragma once

#include <cstdint>

namespace ui {

// Fills rows y0 up to y1 (exclusive, limited to 0..h) of the w x h destination with the
// sw x sh source scaled onto the destination rect (offX, offY, dw, dh), in destination
// pixels; the pixels written are opaque. Nothing happens for an empty picture, an empty
// rect or an empty row range. Only the source columns the destination needs are read.
void WarpRows(uint8_t* dst, int w, int h, const uint8_t* src, int sw, int sh, double offX, double offY, double dw,
              double dh, int y0, int y1);

}  // namespace ui
