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
#include <span>
#include <utility>
#include <vector>

namespace ui {

// Fills rows y0 up to y1 (exclusive, limited to 0..h) of the w x h destination with the
// sw x sh source scaled onto the destination rect (offX, offY, dw, dh), in destination
// pixels; the pixels written are opaque. Nothing happens for an empty picture, an empty
// rect or an empty row range. Only the source columns the destination needs are read.
void WarpRows(uint8_t* dst, int w, int h, const uint8_t* src, int sw, int sh, double offX, double offY, double dw,
              double dh, int y0, int y1);

// The same warp made once and run a few rows at a time: the column tables are built by the
// constructor, so that a caller can warp rows and use them while they are still in the
// processor's cache. Rows(dst, a, b) then Rows(dst, b, c) fill what WarpRows(..., a, c)
// fills. An object is used by one thread at a time (it keeps a row buffer); the source is
// only read and must outlive it.
class RowWarp {
 public:
  RowWarp(int w, int h, const uint8_t* src, int sw, int sh, double offX, double offY, double dw, double dh);
  void Rows(uint8_t* dst, int y0, int y1);
  // Columns x0 up to x1 (limited to 0..w) of rows y0 up to y1: the pixels Rows writes there,
  // the others left alone. The background job leaves out what opaque UI hides this way.
  void Cols(uint8_t* dst, int y0, int y1, int x0, int x1);
  // The same for several column ranges (first, second) of each row, in any order.
  void Cols(uint8_t* dst, int y0, int y1, std::span<const std::pair<int, int>> ranges);

 private:
  int w_, h_;
  const uint8_t* src_;
  int sw_, sh_;
  double offY_, ky_;
  bool empty_;
  int lo_ = 0, hi_ = 0;
  std::vector<int> colX_;        // the left source pixel of each destination column
  std::vector<uint32_t> colF_;   // its weight toward the right one, 0..256
  std::vector<uint16_t> colF4_;  // the same weight four times over, one lane a channel
  std::vector<uint32_t> row_;    // one source row blended vertically, entry hi_ repeating hi_ - 1
};

}  // namespace ui
