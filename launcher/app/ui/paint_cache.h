// What the canvas keeps of its drawing between paints (Windows only): the measured boxes of
// strings, the drawn pictures of text runs, the covers of solid shapes and the runs of the
// rounded bands the canvas fills itself. GDI+ lays out and
// rasterises every string and path again on every call, which makes text and curved shapes
// the dearest things a pass draws; most of the window stays the same from one paint to the
// next, so each is drawn once into a scratch buffer and then copied: a text run as
// premultiplied pixels trimmed to what it covers, a shape as its cover alone, so that a
// shape whose colour changes (a hover fading in) still finds its cover.
//
// Text in one solid colour is kept as a cover too: a label whose colour fades on a hover
// then finds the same cover on every frame instead of making a new picture each time.
//
// The key says everything the result depends on (the caller's part: text, font, options,
// brush and the layout's size and fraction of a pixel; a shape's numbers in pixels). The
// pictures, the text covers and the measures are dropped together when they pass their
// byte budget; the shapes' covers have a budget of their own (a shape that moves as it
// animates may make new covers, which must not cost the text its pictures). Clear drops
// everything (a new scale, the end of painting).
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

#include "launcher/app/ui/raster.h"
#include "launcher/app/ui/surface.h"
#include "launcher/app/win32/gdiplus.h"

namespace ui {

// A drawn text run: its pixels (premultiplied BGRA, stride 4 x W) and where they start
// relative to the top-left corner of the box they were drawn in.
struct CachedPicture {
  int X = 0, Y = 0, W = 0, H = 0;
  std::vector<uint32_t> Pix;
};

class PaintCache {
 public:
  // Pictures past this many bytes drop the cache.
  static constexpr size_t kBudget = 16u << 20;
  // Covers past this many bytes drop the covers.
  static constexpr size_t kCoverBudget = 4u << 20;
  // A box of more pixels is not cached (drawn straight away).
  static constexpr int kMaxBoxPixels = 1 << 20;

  std::optional<win32::RectF> measured(const std::string& key) const;
  void keepMeasure(std::string key, const win32::RectF& box);

  // The picture of the key; on a miss, draw paints into a cleared w x h box of a scratch
  // buffer (its graphics clipped to the box, set as the window's buffers are) and the
  // result is kept. Null when the box is empty or too large, or no scratch buffer can be
  // made.
  const CachedPicture* picture(const std::string& key, int w, int h,
                             const std::function<void(win32::GpGraphics*)>& draw);

  // The cover of the key; on a miss, draw paints the shape in opaque white into a cleared
  // w x h box, as for picture. Null when picture would be.
  const CoverMask* cover(const std::string& key, int w, int h, const std::function<void(win32::GpGraphics*)>& draw);
  // As cover, for a text run drawn in opaque white: kept under the pictures' budget.
  const CoverMask* textCover(const std::string& key, int w, int h,
                             const std::function<void(win32::GpGraphics*)>& draw);

  // The runs of a solid fill of outer less hole, worked out on a miss. They have a budget of
  // their own, as the covers do.
  const ShapeRuns& shapeRuns(const RoundBox& outer, const RoundBox& hole);
  // Shape runs past this many bytes drop the runs.
  static constexpr size_t kRunsBudget = 2u << 20;

  void Clear();
  // Clear, and the scratch buffer closed: before GDI+ shuts down.
  void Close();
  size_t bytes() const { return bytes_ + coverBytes_; }
  // The text runs kept, as pictures or as covers.
  size_t pictures() const { return pictures_.size() + textCovers_.size(); }
  size_t covers() const { return covers_.size(); }
  size_t shapeRunsKept() const { return runs_.size(); }

 private:
  // Draws into a cleared w x h box at the scratch buffer's top-left corner and returns its
  // pixels (stride scratch_.W()); null when the box is empty or too large or no scratch
  // buffer can be made.
  const uint32_t* drawScratch(int w, int h, const std::function<void(win32::GpGraphics*)>& draw);
  // The cover of what draw paints in a w x h box; none when it cannot be drawn.
  std::optional<CoverMask> drawCover(int w, int h, const std::function<void(win32::GpGraphics*)>& draw);
  // Makes room for size more bytes of pictures and text covers: all of them and the
  // measures go when the budget would be passed.
  void spendPictureBytes(size_t size);

  std::unordered_map<std::string, win32::RectF> measures_;
  std::unordered_map<std::string, CachedPicture> pictures_;
  std::unordered_map<std::string, CoverMask> textCovers_;
  std::unordered_map<std::string, CoverMask> covers_;
  std::unordered_map<std::string, ShapeRuns> runs_;
  size_t bytes_ = 0;  // of the pictures and the text covers
  size_t coverBytes_ = 0;
  size_t runsBytes_ = 0;
  Backbuffer scratch_;
};

}  // namespace ui
