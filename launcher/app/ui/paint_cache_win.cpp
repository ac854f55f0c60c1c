/*
 * Keeps drawn text, shape covers and fill runs in maps by key, so that a repeated request is a
 * lookup. A miss for a picture or cover goes through drawScratch, which paints into one shared
 * buffer, then Trimmed, which copies out the used part, and then a budget check that may empty
 * maps before the new entry goes in. Returned pointers and references point into the maps: they
 * survive later insertions but not a clearing, which a later miss can cause.
 */
#include "launcher/app/ui/paint_cache.h"

#include <algorithm>
#include <cstring>

namespace ui {
namespace {

// Measured boxes past this count drop the measures (strings that change every frame, such
// as a download's speed, would otherwise pile up).
constexpr size_t kMaxMeasures = 4096;

// The part of a w x h box of premultiplied pixels that is not transparent, copied out.
CachedPicture Trimmed(const uint32_t* pixels, int stride, int w, int h) {
  // Starts as an inverted box, so a fully transparent input leaves left >= right. Premultiplied
  // pixels with zero alpha are zero as a whole, which is why comparing the word with 0 is enough.
  int left = w, right = 0, top = h, bottom = 0;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(y) * stride;
    int x0 = 0;
    while (x0 < w && row[x0] == 0) ++x0;
    if (x0 == w) continue;
    // The row holds at least one set pixel, so the scan from the right stops without a bound
    // check. With pixels 3 to 7 set, x0 is 3 and x1 is 8, one past the last.
    int x1 = w;
    while (row[x1 - 1] == 0) --x1;
    left = std::min(left, x0);
    right = std::max(right, x1);
    top = std::min(top, y);
    bottom = y + 1;
  }
  CachedPicture out;
  // An empty picture is still a result: the callers keep it, so blank text is not drawn again.
  if (left >= right) return out;
  out = CachedPicture{.X = left, .Y = top, .W = right - left, .H = bottom - top, .Pix = {}};
  out.Pix.resize(static_cast<size_t>(out.W) * out.H);
  for (int y = 0; y < out.H; ++y) {
    std::memcpy(out.Pix.data() + static_cast<size_t>(y) * out.W,
                pixels + static_cast<size_t>(top + y) * stride + left, static_cast<size_t>(out.W) * 4);
  }
  return out;
}

}  // namespace

std::optional<win32::RectF> PaintCache::measured(const std::string& key) const {
  auto it = measures_.find(key);
  if (it == measures_.end()) return std::nullopt;
  return it->second;
}

void PaintCache::keepMeasure(std::string key, const win32::RectF& box) {
  if (measures_.size() >= kMaxMeasures) measures_.clear();
  // A key already present keeps its old box, as emplace does not overwrite.
  measures_.emplace(std::move(key), box);
}

const uint32_t* PaintCache::drawScratch(int w, int h, const std::function<void(win32::GpGraphics*)>& draw) {
  // The product is taken in 64 bits because a box such as 65536 x 65536 would overflow an int and
  // could slip under the limit.
  if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > kMaxBoxPixels) return nullptr;
  if (scratch_.W() < w || scratch_.H() < h) {
    scratch_.Close();
    base::Result<Backbuffer> made = NewBackbuffer(std::max(w, scratch_.W()), std::max(h, scratch_.H()));
    if (!made) return nullptr;
    scratch_ = std::move(*made);
  }
  const int stride = scratch_.W();
  auto* pixels = reinterpret_cast<uint32_t*>(scratch_.Pixels().data());
  // Only the requested corner is cleared, row by row, as the buffer may be wider than the box.
  // Draw must not call back into a method that uses the scratch buffer, since that would wipe this
  // same corner.
  for (int y = 0; y < h; ++y) std::memset(pixels + static_cast<size_t>(y) * stride, 0, static_cast<size_t>(w) * 4);
  win32::GpGraphics* g = scratch_.G();
  // The graphics is reused between calls, so the clip is replaced; intersecting with an earlier,
  // smaller box would cut the drawing.
  win32::GdipSetClipRect(g, 0, 0, static_cast<float>(w), static_cast<float>(h), win32::CombineMode::Replace);
  draw(g);
  scratch_.Flush();
  return pixels;
}

// Has to run before the new entry is inserted, or a clearing would drop that entry while its bytes
// stay counted.
void PaintCache::spendPictureBytes(size_t size) {
  if (bytes_ + size > kBudget) {
    pictures_.clear();
    textCovers_.clear();
    measures_.clear();
    bytes_ = 0;
  }
  bytes_ += size;
}

const CachedPicture* PaintCache::picture(const std::string& key, int w, int h,
                                         const std::function<void(win32::GpGraphics*)>& draw) {
  if (auto it = pictures_.find(key); it != pictures_.end()) return &it->second;
  const uint32_t* pixels = drawScratch(w, h, draw);
  if (pixels == nullptr) return nullptr;
  CachedPicture made = Trimmed(pixels, scratch_.W(), w, h);
  spendPictureBytes(made.Pix.size() * 4 + key.size() + sizeof(CachedPicture));
  return &pictures_.emplace(key, std::move(made)).first->second;
}

std::optional<CoverMask> PaintCache::drawCover(int w, int h, const std::function<void(win32::GpGraphics*)>& draw) {
  const uint32_t* pixels = drawScratch(w, h, draw);
  if (pixels == nullptr) return std::nullopt;
  const CachedPicture drawn = Trimmed(pixels, scratch_.W(), w, h);
  CoverMask made{.X = drawn.X, .Y = drawn.Y, .W = drawn.W, .H = drawn.H, .A = {}};
  made.A.resize(drawn.Pix.size());
  // The shape was drawn in opaque white, so the top byte, alpha, is the coverage itself: a half
  // covered pixel 0x80808080 gives 0x80.
  for (size_t i = 0; i < drawn.Pix.size(); ++i) made.A[i] = static_cast<uint8_t>(drawn.Pix[i] >> 24);
  return made;
}

const CoverMask* PaintCache::cover(const std::string& key, int w, int h,
                                   const std::function<void(win32::GpGraphics*)>& draw) {
  if (auto it = covers_.find(key); it != covers_.end()) return &it->second;
  std::optional<CoverMask> made = drawCover(w, h, draw);
  if (!made) return nullptr;
  const size_t size = made->A.size() + key.size() + sizeof(CoverMask);
  // The whole map goes at once, with no order of age; covers still in use are drawn again on their
  // next request.
  if (coverBytes_ + size > kCoverBudget) {
    covers_.clear();
    coverBytes_ = 0;
  }
  coverBytes_ += size;
  return &covers_.emplace(key, std::move(*made)).first->second;
}

const CoverMask* PaintCache::textCover(const std::string& key, int w, int h,
                                       const std::function<void(win32::GpGraphics*)>& draw) {
  if (auto it = textCovers_.find(key); it != textCovers_.end()) return &it->second;
  std::optional<CoverMask> made = drawCover(w, h, draw);
  if (!made) return nullptr;
  spendPictureBytes(made->A.size() + key.size() + sizeof(CoverMask));
  return &textCovers_.emplace(key, std::move(*made)).first->second;
}

const ShapeRuns& PaintCache::shapeRuns(const RoundBox& outer, const RoundBox& hole) {
  // The key is the shapes' numbers, bit for bit.
  std::string key(2 * sizeof(RoundBox), '\0');
  std::memcpy(key.data(), &outer, sizeof(RoundBox));
  std::memcpy(key.data() + sizeof(RoundBox), &hole, sizeof(RoundBox));
  if (auto it = runs_.find(key); it != runs_.end()) return it->second;
  ShapeRuns made = PlanShape(outer, &hole);
  // Measured before the key and the runs are moved into the map, which may leave both empty.
  const size_t size = made.Bytes() + key.size();
  if (runsBytes_ + size > kRunsBudget) {
    runs_.clear();
    runsBytes_ = 0;
  }
  runsBytes_ += size;
  return runs_.emplace(std::move(key), std::move(made)).first->second;
}

void PaintCache::Clear() {
  pictures_.clear();
  textCovers_.clear();
  covers_.clear();
  runs_.clear();
  measures_.clear();
  // The counters must be reset along with the maps, or the next misses would reach the budgets too
  // early.
  bytes_ = 0;
  coverBytes_ = 0;
  runsBytes_ = 0;
}

void PaintCache::Close() {
  Clear();
  scratch_.Close();
}

}  // namespace ui
