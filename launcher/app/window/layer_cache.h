// The UI layer of each page as its last full paint left it, with the trace of that paint
// (ui::PaintTrace): a full repaint whose trace equals the one kept for its page takes the
// kept pixels and spans instead of painting, which the trace proves are the same.
//
//   ui::PaintTrace trace(measure);
//   v.paintUI(trace, dyn);
//   if (const layerCache::layer* kept = cache.find(page, trace.Bytes())) {
//     cache.copyTo(*kept, uiPixels, bands);  uiSpans = kept->spans;
//   } else {
//     ...paint...;  cache.keep(page, trace, uiPixels, uiSpans, bands);
//   }
//
// The pixels are the layer's w·h·4 bytes at the size the cache was last set to; a new size
// (or scale) and every new picture forget all pages. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bands.h"
#include "launcher/app/ui/compositor.h"
#include "launcher/app/ui/paint_trace.h"

namespace app {

class layerCache {
 public:
  struct layer {
    std::string trace;  // empty: nothing kept
    std::vector<uint8_t> pix;
    ui::Spans spans;
  };

  // Pages are 0 .. pages − 1.
  explicit layerCache(int pages) : layers_(static_cast<size_t>(pages)) {}

  // Keeps nothing before this (the first frame of a window need not copy its layer).
  void start() { on_ = true; }
  bool started() const { return on_; }
  // Layers of w x h pixels at scale from now on; any other size or scale forgets all.
  void setSize(int w, int h, double scale);
  // Forgets every page (a picture the pages draw was replaced).
  void clear();
  // The layer kept for page, when its trace is trace; else null. Counts the finds.
  const layer* find(int page, std::string_view trace);
  // Keeps a copy of the layer's pixels (w·h·4 bytes, copied in bands on the pool when
  // given) and spans for page, taking the trace's bytes (the trace starts anew). Pixels of
  // another size keep nothing.
  void keep(int page, ui::PaintTrace& trace, std::span<const uint8_t> pix, const ui::Spans& spans,
            base::BandPool* bands);
  // Copies a kept layer's pixels into pix (w·h·4 bytes), in bands on the pool when given.
  void copyTo(const layer& kept, std::span<uint8_t> pix, base::BandPool* bands) const;

  // Bytes of pixels held, for whoever counts memory; finds that found a layer.
  size_t bytes() const;
  int64_t hits() const { return hits_; }

 private:
  std::vector<layer> layers_;
  int w_ = 0, h_ = 0;
  double scale_ = 0;
  bool on_ = false;
  int64_t hits_ = 0;
};

}  // namespace app
