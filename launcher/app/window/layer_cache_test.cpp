#include "launcher/app/window/layer_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "base/bands.h"

namespace app {
namespace {

constexpr int kW = 64, kH = 40;

// A trace of one fill of the colour.
ui::PaintTrace fillTrace(uint32_t colour) {
  ui::PaintTrace t(nullptr);
  t.FillRect({0, 0, 10, 10}, ui::Color{colour});
  return t;
}

std::vector<uint8_t> layerBytes(uint8_t seed) {
  std::vector<uint8_t> pix(size_t(kW) * kH * 4);
  std::iota(pix.begin(), pix.end(), seed);
  return pix;
}

// A page's layer is found under the trace it was kept with and no other, and a copy of it
// comes back byte for byte, in bands or not; the spans come with it.
TEST(LayerCacheTest, AKeptLayerIsFoundOnlyByItsTraceAndComesBackWhole) {
  base::BandPool pool(2);
  for (base::BandPool* bands : {static_cast<base::BandPool*>(nullptr), &pool}) {
    SCOPED_TRACE(bands ? "bands" : "one thread");
    layerCache cache(3);
    cache.start();
    cache.setSize(kW, kH, 1.5);
    std::vector<uint8_t> pix = layerBytes(7);
    const std::vector<uint8_t> painted = pix;
    ui::Spans spans = ui::ComputeSpans(pix.data(), 4 * kW, kW, kH);
    ui::PaintTrace trace = fillTrace(0xFF102030);
    const std::string bytes = trace.Bytes();
    cache.keep(1, trace, pix, spans, bands);
    EXPECT_TRUE(trace.Bytes().empty()) << "the trace was taken";
    pix.assign(pix.size(), 0);  // the layer changes after the keep: the copy does not

    EXPECT_EQ(cache.find(0, bytes), nullptr) << "another page";
    EXPECT_EQ(cache.find(1, fillTrace(0xFF102031).Bytes()), nullptr) << "another colour";
    EXPECT_EQ(cache.find(1, ""), nullptr);
    EXPECT_EQ(cache.find(7, bytes), nullptr) << "no such page";
    EXPECT_EQ(cache.hits(), 0);
    const layerCache::layer* kept = cache.find(1, bytes);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(cache.hits(), 1);
    cache.copyTo(*kept, pix, bands);
    EXPECT_EQ(pix, painted);
    ASSERT_EQ(kept->spans.Rows.size(), spans.Rows.size());
    for (size_t y = 0; y < spans.Rows.size(); ++y)
      EXPECT_TRUE(std::ranges::equal(kept->spans.RowSpans(y), spans.RowSpans(y))) << y;
    EXPECT_EQ(cache.bytes(), painted.size());
  }
}

// Nothing is kept before start or at another size; a new size or scale and clear forget
// every page; a later keep of a page replaces its layer.
TEST(LayerCacheTest, WhatForgetsAndWhatReplaces) {
  layerCache cache(2);
  const std::vector<uint8_t> pix = layerBytes(1);
  const ui::Spans spans = ui::ComputeSpans(pix.data(), 4 * kW, kW, kH);
  auto keep = [&](int page, uint32_t colour, const std::vector<uint8_t>& bytes) {
    ui::PaintTrace t = fillTrace(colour);
    cache.keep(page, t, bytes, spans, nullptr);
  };
  auto found = [&](int page, uint32_t colour) { return cache.find(page, fillTrace(colour).Bytes()) != nullptr; };

  cache.setSize(kW, kH, 1);
  keep(0, 1, pix);
  EXPECT_FALSE(found(0, 1)) << "before start";
  cache.start();
  keep(0, 1, std::vector<uint8_t>(pix.size() - 4));
  EXPECT_FALSE(found(0, 1)) << "pixels of another size";
  keep(0, 1, pix);
  keep(1, 2, pix);
  EXPECT_TRUE(found(0, 1));
  cache.setSize(kW, kH, 1);
  EXPECT_TRUE(found(0, 1)) << "the same size";
  keep(0, 3, pix);
  EXPECT_FALSE(found(0, 1)) << "replaced";
  EXPECT_TRUE(found(0, 3));
  cache.setSize(kW, kH, 1.5);
  EXPECT_FALSE(found(0, 3)) << "another scale";
  EXPECT_FALSE(found(1, 2));
  keep(0, 3, pix);
  cache.setSize(kW + 8, kH, 1.5);
  EXPECT_FALSE(found(0, 3)) << "another size";
  cache.setSize(kW, kH, 1.5);
  keep(1, 2, pix);
  cache.clear();
  EXPECT_FALSE(found(1, 2)) << "cleared";
  EXPECT_EQ(cache.bytes(), 0u);
}

}  // namespace
}  // namespace app
