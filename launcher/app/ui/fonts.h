// The font cache of the window (Windows only): GDI+ font families per weight, fonts per
// (size, weight) at the current scale, and string formats per options value, each made on
// first use and kept, so that a paint makes no font objects once the window has been drawn
// at its scale. The window owns one for its lifetime and hands it to every canvas.
//
//   ui::Fonts fonts;                      // empty, scale 0
//   ui::Canvas canvas(buffer.G(), 1.5, fonts);   // sets the scale: fonts are made at 1.5
//   ...
//   fonts.Close();                        // when the message loop has ended
//
// Main thread only, between GDI+ start-up and shutdown; no lock.
#pragma once

#include <functional>
#include <map>
#include <string_view>

#include "launcher/app/ui/text.h"
#include "launcher/app/ui/paint_cache.h"
#include "launcher/app/win32/gdiplus.h"

namespace ui {

// What the cache makes its objects with. GdipFontMaker is the real one; a test wraps it
// to count what is made, or fakes which families are installed.
struct FontMaker {
  // A family by name, else the generic sans-serif family; null when both fail.
  std::function<win32::GdipFontFamily(std::string_view name)> Family;
  // Whether a family of that name is installed.
  FamilyProbe Installed;
  // A font of the family, em size in pixels and style; null when it cannot be made.
  std::function<win32::GdipFont(win32::GpFontFamily* family, float px, win32::FontStyle style)> Font;
  // A copy of the generic typographic format set to the spec; null on failure.
  std::function<win32::GdipStringFormat(const StringFormatSpec& spec)> Format;
};
FontMaker GdipFontMaker();

class Fonts {
 public:
  explicit Fonts(FontMaker maker = GdipFontMaker());
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  ~Fonts() { Close(); }

  // A new scale drops every font (they are made in pixels) and the paint cache; families and
  // formats stay.
  void setScale(double scale);
  double scale() const { return scale_; }

  // Each looks in its map first and makes and keeps the object on a miss; a failed making
  // is kept too (null), so it is not retried every paint. Weights outside the enumeration
  // count as Regular.
  win32::GpFontFamily* family(Weight weight);
  // The font of em size size (design units) times the scale. A Semibold that cannot be
  // made is bold Regular instead.
  win32::GpFont* get(double size, Weight weight);
  win32::GpStringFormat* format(const TextOpts& opts);

  // The measures, drawn text runs and shape covers of the canvases at the current scale.
  PaintCache& cache() { return cache_; }

  // Deletes every cached font, family and format, leaving three empty maps, and empties
  // the paint cache.
  void Close();

 private:
  FontMaker maker_;
  double scale_ = 0;
  std::map<Weight, win32::GdipFontFamily> families_;
  std::map<Font, win32::GdipFont> fonts_;
  std::map<TextOpts, win32::GdipStringFormat> formats_;
  PaintCache cache_;
};

}  // namespace ui
