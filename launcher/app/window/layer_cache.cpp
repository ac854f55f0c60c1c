/*
 * Stores one painted layer per page and hands it back when a new trace equals the stored one byte
 * for byte. find returns a pointer into layers_, whose length is fixed at construction, so the
 * pointer stays valid. setSize and clear empty the layer behind it, though, so copyTo has to run
 * before either.
 */
#include "launcher/app/window/layer_cache.h"

#include <cstring>

namespace app {
namespace {

// Copies w·h·4 bytes in bands of rows.
void copyRows(const uint8_t* from, uint8_t* to, int w, int h, base::BandPool* bands) {
  // Widened before multiplying, so the byte offsets do not overflow int.
  const size_t row = size_t(w) * 4;
  base::BandPool::Rows(bands, h, w,
                       [&](int y0, int y1) { std::memcpy(to + row * y0, from + row * y0, row * size_t(y1 - y0)); });
}

}  // namespace

void layerCache::setSize(int w, int h, double scale) {
  if (w == w_ && h == h_ && scale == scale_) return;
  clear();
  w_ = w;
  h_ = h;
  scale_ = scale;
}

void layerCache::clear() {
  for (layer& l : layers_) l = layer{};
}

const layerCache::layer* layerCache::find(int page, std::string_view trace) {
  if (page < 0 || page >= static_cast<int>(layers_.size())) return nullptr;
  const layer& l = layers_[page];
  // An empty trace marks an unused slot; without this test an empty request would match it.
  if (l.trace.empty() || l.trace != trace) return nullptr;
  ++hits_;
  return &l;
}

void layerCache::keep(int page, ui::PaintTrace& trace, std::span<const uint8_t> pix, const ui::Spans& spans,
                      base::BandPool* bands) {
  if (!on_ || page < 0 || page >= static_cast<int>(layers_.size())) return;
  const size_t size = size_t(w_) * h_ * 4;
  if (size == 0 || pix.size() != size || trace.Bytes().empty()) return;
  layer& l = layers_[page];
  l.pix.resize(size);
  copyRows(pix.data(), l.pix.data(), w_, h_, bands);
  l.spans = spans;
  trace.Take(l.trace);
}

void layerCache::copyTo(const layer& kept, std::span<uint8_t> pix, base::BandPool* bands) const {
  if (pix.size() != kept.pix.size()) return;
  copyRows(kept.pix.data(), pix.data(), w_, h_, bands);
}

size_t layerCache::bytes() const {
  size_t n = 0;
  for (const layer& l : layers_) n += l.pix.size();
  return n;
}

}  // namespace app
