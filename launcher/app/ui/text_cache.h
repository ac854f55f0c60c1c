// What the canvas keeps of its text between paints (Windows only): the measured boxes of
// strings and the drawn pictures of text runs. GDI+ lays out and rasterises every string
// again on every call, which makes text the dearest thing a pass draws; most of the window's
// text stays the same from one paint to the next, so a run is drawn once into a scratch
// buffer and then copied, as premultiplied pixels trimmed to what it covers.
//
// The key says everything the result depends on (the caller's part: text, font, options,
// brush and the layout's size and fraction of a pixel). Both maps are dropped together when
// the pictures pass their byte budget, and by Clear (a new scale, the end of painting).
//
// Main thread only, between GDI+ start-up and shutdown; no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "launcher/app/ui/surface.h"
#include "launcher/app/win32/gdiplus.h"

namespace ui {

// A drawn text run: its pixels (premultiplied BGRA, stride 4 x W) and where they start
// relative to the top-left corner of the box they were drawn in.
struct TextPicture {
  int X = 0, Y = 0, W = 0, H = 0;
  std::vector<uint32_t> Pix;
};

class TextCache {
 public:
  // Pictures past this many bytes drop the cache.
  static constexpr size_t kBudget = 16u << 20;
  // A box of more pixels is not cached (drawn straight away).
  static constexpr int kMaxBoxPixels = 1 << 20;

  std::optional<win32::RectF> measured(const std::string& key) const;
  void keepMeasure(std::string key, const win32::RectF& box);

  // The picture of the key; on a miss, draw paints into a cleared w x h box of a scratch
  // buffer (its graphics clipped to the box, set as the window's buffers are) and the
  // result is kept. Null when the box is empty or too large, or no scratch buffer can be
  // made.
  const TextPicture* picture(const std::string& key, int w, int h,
                             const std::function<void(win32::GpGraphics*)>& draw);

  void Clear();
  // Clear, and the scratch buffer closed: before GDI+ shuts down.
  void Close();
  size_t bytes() const { return bytes_; }
  size_t pictures() const { return pictures_.size(); }

 private:
  std::unordered_map<std::string, win32::RectF> measures_;
  std::unordered_map<std::string, TextPicture> pictures_;
  size_t bytes_ = 0;
  Backbuffer scratch_;
};

}  // namespace ui
