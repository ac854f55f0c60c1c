// Source-over of premultiplied BGRA pixels, every channel rounded exactly as x * k / 255:
// the canvas's direct drawing blends its fills, pictures and text runs with these. Where the
// build has SSE2 (every x86 target: the 32-bit one builds with -msse2) four pixels go at a
// time, with results identical to the one-pixel form; where the processor has AVX2, the
// composite, the solid fill and the background's warp take eight at a time, with the same
// results again.
//
//   ui::BlendOver(row, picture, n);            // a picture's row over the target's
//   ui::BlendSolid(row, n, ui::ScaleChannels(0xFF4FD1A5, 140));  // one colour at alpha 140
#pragma once

#include <cstdint>

namespace ui {

// Every channel of a BGRA pixel times k / 255 (k at most 255), rounded. Red and blue, then
// alpha and green, go two channels to a word.
inline uint32_t ScaleChannels(uint32_t p, uint32_t k) {
  uint32_t rb = (p & 0x00FF00FFu) * k + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((p >> 8) & 0x00FF00FFu) * k + 0x00800080u;
  ag = ((ag + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  return rb | ag << 8;
}

// d becomes s + d * (255 - s's alpha) / 255, pixel by pixel, for n pixels.
void BlendOver(uint32_t* dst, const uint32_t* src, int n);

// The same over the pixels of under, written to dst (which may be under): a composite made
// from two layers in one pass.
void BlendOver(uint32_t* dst, const uint32_t* src, const uint32_t* under, int n);

// A composite's pixels, which are opaque: dst becomes under where src's alpha is 0, else
// src over under with alpha 255 (under may be translucent; dst may be under). A layer's
// rows are blended whole with it, wherever their clear, translucent and opaque pixels lie.
void CompositeOver(uint32_t* dst, const uint32_t* src, const uint32_t* under, int n);

// The same with one premultiplied source pixel for all n.
void BlendSolid(uint32_t* dst, int n, uint32_t src);

// Whether the kernels that can take eight pixels a step (AVX2) do: where the processor has
// it, unless a test turned them off to check the four-pixel form (off: false).
bool WideKernels();
void SetWideKernelsForTesting(bool on);

}  // namespace ui
