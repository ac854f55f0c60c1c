/*
 * Makes GDI+ text objects on demand and keeps them in maps keyed by weight, by design size and
 * weight, or by text options. A lookup that misses calls the FontMaker and stores the result; get
 * goes through family, so a font's family is in place first. The scale must be set before get,
 * because it turns design sizes into pixels. Returned pointers belong to the maps: fonts last
 * until the scale changes, and everything goes at Close.
 */
#include "launcher/app/ui/fonts.h"

namespace ui {
namespace {

Weight Known(Weight weight) {
  switch (weight) {
    case Weight::Regular:
    case Weight::Semibold:
    case Weight::Bold:
    case Weight::Heading:
      return weight;
  }
  return Weight::Regular;
}

win32::FontStyle StyleOf(Weight weight) { return IsBold(weight) ? win32::FontStyle::Bold : win32::FontStyle::Regular; }

}  // namespace

FontMaker GdipFontMaker() {
  return FontMaker{
      .Family = [](std::string_view name) { return win32::GdipCreateFontFamily(name); },
      .Installed = [](std::string_view name) { return win32::GdipFontFamilyStatus(name) == 0; },
      .Font = [](win32::GpFontFamily* family, float px,
                 win32::FontStyle style) { return win32::GdipCreateFont(family, px, style); },
      .Format =
          [](const StringFormatSpec& spec) {
            // The casts pass the numbers on unchanged, so the spec's values must equal those of
            // the GDI+ enumerations.
            return win32::GdipNewStringFormat(static_cast<win32::StringAlignment>(spec.H),
                                              static_cast<win32::StringAlignment>(spec.V),
                                              static_cast<win32::StringTrimming>(spec.Trim),
                                              static_cast<win32::StringFormatFlags>(spec.Flags));
          },
  };
}

Fonts::Fonts(FontMaker maker) : maker_(std::move(maker)) {}

void Fonts::setScale(double scale) {
  if (scale == scale_) return;
  // The font key holds no scale, so a font left here would be returned at its old pixel size.
  fonts_.clear();
  cache_.Clear();
  scale_ = scale;
}

win32::GpFontFamily* Fonts::family(Weight weight) {
  weight = Known(weight);
  auto it = families_.find(weight);
  if (it == families_.end()) it = families_.emplace(weight, maker_.Family(FamilyFor(weight, maker_.Installed))).first;
  return it->second.get();
}

win32::GpFont* Fonts::get(double size, Weight weight) {
  weight = Known(weight);
  // The key keeps the design size: 14 at scale 1.5 is stored under 14 but made at 21 pixels.
  const Font key{.Size = size, .Weight = weight};
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second.get();
  const auto px = static_cast<float>(size * scale_);
  win32::GdipFont font = maker_.Font(family(weight), px, StyleOf(weight));
  if (!font && weight == Weight::Semibold) {
    // No semibold face: the nearest is the regular family made bold.
    font = maker_.Font(family(Weight::Regular), px, win32::FontStyle::Bold);
  }
  return fonts_.emplace(key, std::move(font)).first->second.get();
}

win32::GpStringFormat* Fonts::format(const TextOpts& opts) {
  auto it = formats_.find(opts);
  if (it == formats_.end()) it = formats_.emplace(opts, maker_.Format(FormatFor(opts))).first;
  return it->second.get();
}

void Fonts::Close() {
  // Fonts before the families they were made from.
  fonts_.clear();
  families_.clear();
  formats_.clear();
  cache_.Close();
}

}  // namespace ui
