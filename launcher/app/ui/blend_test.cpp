#include "launcher/app/ui/blend.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "launcher/app/ui/test_pixels.h"

namespace ui {
namespace {

// x * k / 255 rounded to the nearest (255 is odd: no ties).
uint32_t Scaled(uint32_t x, uint32_t k) { return (x * k + 127) / 255; }

uint32_t Over(uint32_t d, uint32_t s) {
  const uint32_t keep = 255 - (s >> 24);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    out |= ((s >> shift & 0xFF) + Scaled(d >> shift & 0xFF, keep)) << shift;
  }
  return out;
}

TEST(BlendTest, ScaleChannelsRoundsEveryChannel) {
  for (uint32_t k : {0u, 1u, 127u, 128u, 254u, 255u}) {
    for (uint32_t x = 0; x < 256; ++x) {
      const uint32_t want = Scaled(x, k) * 0x01010101u;
      ASSERT_EQ(ScaleChannels(x * 0x01010101u, k), want) << x << " x " << k;
    }
  }
}

// Every length from 0 to 39 (the four- and eight-pixel steps and every tail), over pixels of
// every kind; with the eight-pixel kernels and without.
TEST(BlendTest, FourAtATimeEqualsOneByOne) {
  std::mt19937 rng(7);
  for (const bool wide : {true, false}) {
  SCOPED_TRACE(wide ? "eight at a time where the processor can" : "four at a time");
  SetWideKernelsForTesting(wide);
  for (int n = 0; n < 40; ++n) {
    for (int round = 0; round < 50; ++round) {
      std::vector<uint32_t> dst(n), src(n);
      for (int i = 0; i < n; ++i) dst[i] = RandomPixel(rng), src[i] = RandomPixel(rng);
      std::vector<uint32_t> over = dst, solid = dst, into(n, 0x12345678u);
      const uint32_t one = RandomPixel(rng);
      BlendOver(over.data(), src.data(), n);
      BlendOver(into.data(), src.data(), dst.data(), n);
      BlendSolid(solid.data(), n, one);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(over[i], Over(dst[i], src[i])) << "over, pixel " << i << " of " << n;
        ASSERT_EQ(into[i], Over(dst[i], src[i])) << "over into another buffer, pixel " << i << " of " << n;
        ASSERT_EQ(solid[i], Over(dst[i], one)) << "solid " << std::hex << one << ", pixel " << std::dec << i;
      }
    }
  }
  }
  SetWideKernelsForTesting(true);
}

// Four pixels that are all opaque, all clear, or all over a clear target, may be copied; one
// pixel of the four otherwise must still be blended. Blended over another buffer's pixels
// into a third, the same pixels come out and the pixels under stay.
TEST(BlendTest, OpaqueSourceAndClearTargetRuns) {
  struct Case {
    const char* name;
    uint32_t src[8], dst[8];
  };
  const uint32_t o = 0xFF102030, t = 0x80402010, d = 0xC0605040;
  const Case cases[] = {
      {"opaque source", {o, o, o, o, o, o, o, o}, {d, d, d, d, d, d, d, d}},
      {"three opaque of four", {o, o, o, t, t, o, o, o}, {d, d, d, d, d, d, d, d}},
      {"clear target", {t, t, t, t, t, t, t, t}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"three clear of four", {t, t, t, t, t, t, t, t}, {0, 0, 0, d, d, 0, 0, 0}},
      {"clear source", {0, 0, 0, 0, t, 0, 0, 0}, {d, d, d, d, d, d, d, d}},
      {"clear source over a clear target", {0, 0, 0, 0, 0, 0, 0, 0}, {0, d, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> got(std::begin(c.dst), std::end(c.dst)), into(8, 0x12345678u);
    BlendOver(got.data(), c.src, 8);
    BlendOver(into.data(), c.src, c.dst, 8);
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(got[i], Over(c.dst[i], c.src[i])) << c.name << ", pixel " << i;
      ASSERT_EQ(into[i], Over(c.dst[i], c.src[i])) << c.name << ", into another buffer, pixel " << i;
    }
  }
}

// A composite's pixel as the span-guided blend makes it: under's where the layer is clear,
// else the layer over it, opaque.
uint32_t Composite(uint32_t u, uint32_t s) {
  if (s >> 24 == 0) return u;
  return Over(u, s) | 0xFF000000u;
}

// Every length and tail, over pixels of every kind, four and eight of a kind at a time too
// (the shortcuts), in place and into another buffer; the pixels under stay. With the eight-
// pixel kernels and without.
TEST(BlendTest, CompositeOverEqualsOneByOne) {
  std::mt19937 rng(11);
  const uint32_t kinds[] = {0, 0xFF102030, 0x00405060};  // clear, opaque, clear with colour bytes
  for (const bool wide : {true, false}) {
  SCOPED_TRACE(wide ? "eight at a time where the processor can" : "four at a time");
  SetWideKernelsForTesting(wide);
  for (int n = 0; n < 40; ++n) {
    for (int round = 0; round < 60; ++round) {
      std::vector<uint32_t> src(n), under(n);
      for (int i = 0; i < n; ++i) {
        under[i] = RandomPixel(rng);
        // A third of the rounds in runs of four or eight of one kind, the rest pixel by pixel.
        src[i] = round % 3 == 0 ? kinds[(i / (round % 2 ? 4 : 8) + round) % 3] : RandomPixel(rng);
      }
      std::vector<uint32_t> into(n, 0x12345678u), inPlace = under;
      CompositeOver(into.data(), src.data(), under.data(), n);
      CompositeOver(inPlace.data(), src.data(), inPlace.data(), n);
      for (int i = 0; i < n; ++i) {
        const uint32_t want = Composite(under[i], src[i]);
        ASSERT_EQ(into[i], want) << "pixel " << i << " of " << n << ", src " << std::hex << src[i];
        ASSERT_EQ(inPlace[i], want) << "in place, pixel " << std::dec << i << " of " << n;
      }
    }
  }
  }
  SetWideKernelsForTesting(true);
}

}  // namespace
}  // namespace ui
