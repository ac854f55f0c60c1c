// The window's art set: the embedded pictures it is drawn from and the eight layers
// rendered from them for the window's pixel size.
//
//   app::artFiles files = app::loadArt(app::assets::Files());   // once, at start
//   for (const std::string& p : files.problems) log("asset problem: " + p);
//   ui::Rect play = app::playRect(layout, files.slots[app::kSlotPlay]);
//   app::artLayers layers = app::renderArt(files.slots, w, h, scale, layout);   // art task
//
// loadArt runs once at start on the main thread; renderArt runs on a task of its own with
// a copy of the layout and of the decoded pictures, which nothing changes after start.
// Everything here is pure and never fails: a missing or damaged picture leaves its slot
// empty, and the fallbacks apply (card crops of the background, the placeholder landscape,
// the plain play rect).
#pragma once

#include <array>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/embed.h"
#include "launcher/app/ui/image.h"
#include "launcher/app/ui/layout.h"

namespace app {

// The picture slots, in the order the views and renderArt index them.
inline constexpr int kSlotBackground = 0;  // the background element, and the source of the card crops
inline constexpr int kSlotNews = 1;        // the home page's news card
inline constexpr int kSlotShop = 2;        // the home page's shop card and the shop page's card
inline constexpr int kSlotGuide = 3;       // the home page's guide card
inline constexpr int kSlotPlay = 4;        // the play button's picture
inline constexpr int kSlotCount = 5;

using artSlots = std::array<std::optional<ui::Picture>, kSlotCount>;

// What loadArt found.
struct artFiles {
  artSlots slots;                        // a slot without a picture that decodes stays empty
  std::optional<ui::Picture> emblem;     // "emblem.png", the logo's emblem
  std::vector<std::string> problems;     // "name: decoder's reason", one a damaged file
};

// Reads the pictures from an assets table (name -> bytes; base::FindEmbedded looks names
// up). Each slot tries its names in order: "bg.jpg", "bg.png"; "card_news.jpg",
// "card_news.png"; "card_shop.jpg", "card_shop.png"; "card_guide.jpg", "card_guide.png";
// "play.png". An absent name is passed over silently; one that does not decode adds a
// problem and the next name is tried. An empty table (no assets) gives nothing.
artFiles loadArt(std::span<const base::EmbeddedFile> assets);

// The eight art layers, as the views index them. Layer 0 is the background element, the
// background pipeline's warp source, 1.04 x 1.08 times the client size; 1 the dark overlay
// at the client size; 2, 3, 4 the home page's news, shop and guide cards and 5 the shop
// page's card, each the size of its rect inset by 1; 6 the play picture at the play rect's
// size and 7 its grey copy, both empty without a play picture.
inline constexpr int kLayerCount = 8;
using artLayers = std::array<ui::Picture, kLayerCount>;

// The overlay (layer 1) needs no picture: given one (overlayLayer of W x H, made while the
// pictures decode), renderArt waits for it at the end instead of making it.
artLayers renderArt(const artSlots& slots, int W, int H, double scale, const ui::MainLayout& layout,
                    std::future<ui::Picture> overlay = {});

// renderArt's layers but the background element: layer 0 stays empty. The views draw
// these; the background pipeline alone needs the element, which takes the longest to make.
artLayers renderViewArt(const artSlots& slots, int W, int H, double scale, const ui::MainLayout& layout,
                        std::future<ui::Picture> overlay = {});
// Layer 0 of renderArt alone: the background element for a client size of W x H.
ui::Picture backgroundLayer(const artSlots& slots, int W, int H);
// The dark overlay at W x H, in bands of rows on threads of its own.
ui::Picture overlayLayer(int W, int H);

// One card picture (slot kSlotNews, kSlotShop or kSlotGuide) at w x h pixels: the slot's own
// picture shaded, or else a crop of the background (the placeholder landscape without one).
ui::Picture card(const artSlots& slots, int slot, int w, int h);

// Where the play picture goes, in design units: without one, PlayBox; with one, PlayBox's
// width at the picture's aspect, at PlayBox's x, centred vertically on PlayBar.
ui::Rect playRect(const ui::MainLayout& layout, const std::optional<ui::Picture>& play);

}  // namespace app
