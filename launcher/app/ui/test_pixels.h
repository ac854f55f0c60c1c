// Random pixels for the toolkit's pixel tests.
#pragma once

#include <cstdint>
#include <random>

namespace ui {

// A premultiplied pixel: no colour channel above the alpha; now and then clear or opaque.
inline uint32_t RandomPixel(std::mt19937& rng) {
  const uint32_t pick = rng() % 8;
  const uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : rng() % 256;
  uint32_t p = a << 24;
  for (int shift = 0; shift < 24; shift += 8) p |= (a ? rng() % (a + 1) : 0) << shift;
  return p;
}

}  // namespace ui
