#include "launcher/app/window/art.h"

#include <array>
#include <cmath>
#include <string_view>

#include "base/parallel.h"
#include "launcher/app/ui/effects.h"

namespace app {
namespace {

// Threads decoding the pictures and rendering the layers.
constexpr size_t kArtWorkers = 4;
// The bands of rows the overlay is made in.
constexpr size_t kOverlayBands = 4;

// The names each slot tries, in order.
constexpr std::array<std::array<std::string_view, 2>, kSlotCount> kSlotNames{{
    {"bg.jpg", "bg.png"},
    {"card_news.jpg", "card_news.png"},
    {"card_shop.jpg", "card_shop.png"},
    {"card_guide.jpg", "card_guide.png"},
    {"play.png", ""},
}};

// The part of the background each card shows when it has no picture of its own (zoom and
// anchor of the cover crop), by slot.
struct cardCrop {
  double zoom, ax, ay;
};
constexpr cardCrop kCardCrops[kSlotCount] = {
    {}, {2.4, 0.78, 0.30}, {3.0, 0.30, 0.50}, {2.6, 0.92, 0.55}, {},
};

// The named file decoded; absent gives none silently, a damaged one none and a problem.
std::optional<ui::Picture> decodeNamed(std::span<const base::EmbeddedFile> assets, std::string_view name,
                                       std::vector<std::string>& problems) {
  const base::EmbeddedFile* file = base::FindEmbedded(assets, name);
  if (!file) return std::nullopt;
  base::Result<ui::Picture> picture = ui::Decode(file->data);
  if (!picture) {
    problems.push_back(std::string(name) + ": " + picture.error().text());
    return std::nullopt;
  }
  return std::move(*picture);
}

// The layers of renderArt, the background element (layer 0) among them or not.
artLayers renderLayers(const artSlots& slots, int W, int H, double scale, const ui::MainLayout& layout,
                       std::future<ui::Picture> overlay, bool background);

// The pixel size of a design rect at a scale, as ToPx rounds its edges.
ui::PxSize pxSize(const ui::Rect& rect, double scale) {
  ui::PxRect px = rect.ToPx(scale);
  return {px.W, px.H};
}

}  // namespace

artFiles loadArt(std::span<const base::EmbeddedFile> assets) {
  // Each slot, and the emblem as the last item, decoded on a thread of its own: the window
  // waits for them before its first frame. Problems are kept by item and listed in order.
  artFiles out;
  std::array<std::vector<std::string>, kSlotCount + 1> problems;
  auto decode = [&](const base::Context&, size_t item, size_t) -> base::Error {
    if (item == kSlotCount) {
      out.emblem = decodeNamed(assets, "emblem.png", problems[item]);
      return {};
    }
    for (std::string_view name : kSlotNames[item]) {
      if (name.empty()) continue;
      out.slots[item] = decodeNamed(assets, name, problems[item]);
      if (out.slots[item]) break;
    }
    return {};
  };
  // The items cannot fail and the background context never ends.
  (void)base::ParallelFor(base::Context::Background(), kSlotCount + 1, kArtWorkers, decode);
  for (std::vector<std::string>& list : problems) {
    for (std::string& problem : list) out.problems.push_back(std::move(problem));
  }
  return out;
}

ui::Picture card(const artSlots& slots, int slot, int w, int h) {
  if (slots[slot]) return ui::SeaCard(w, h, slots[slot], 1, 0.5, 0.5);
  const cardCrop& crop = kCardCrops[slot];
  return ui::SeaCard(w, h, slots[kSlotBackground], crop.zoom, crop.ax, crop.ay);
}

ui::Rect playRect(const ui::MainLayout& layout, const std::optional<ui::Picture>& play) {
  if (!play || play->Empty()) return layout.PlayBox;
  double h = layout.PlayBox.W * play->H / play->W;
  return ui::R(layout.PlayBox.X, layout.PlayBar.Y + layout.PlayBar.H / 2 - h / 2, layout.PlayBox.W, h);
}

ui::Picture overlayLayer(int W, int H) {
  ui::Picture out = ui::Picture::Sized(W, H);
  if (out.Empty()) return out;
  // As long to make as the background element: in bands of rows, which are independent.
  auto band = [&](const base::Context&, size_t i, size_t) -> base::Error {
    const int b = static_cast<int>(i);
    ui::VignetteRows(out, H * b / int(kOverlayBands), H * (b + 1) / int(kOverlayBands));
    return {};
  };
  // The items cannot fail and the background context never ends.
  (void)base::ParallelFor(base::Context::Background(), kOverlayBands, kOverlayBands, band);
  return out;
}

ui::Picture backgroundLayer(const artSlots& slots, int W, int H) {
  // The element is 1.04 times the window; 1.08 more leaves resolution for the drift's zoom.
  const int bw = int(std::floor(W * 1.04 * 1.08 + 0.5)), bh = int(std::floor(H * 1.04 * 1.08 + 0.5));
  return ui::BgElem(bw, bh, slots[kSlotBackground]);
}

artLayers renderArt(const artSlots& slots, int W, int H, double scale, const ui::MainLayout& layout,
                    std::future<ui::Picture> overlay) {
  return renderLayers(slots, W, H, scale, layout, std::move(overlay), true);
}

artLayers renderViewArt(const artSlots& slots, int W, int H, double scale, const ui::MainLayout& layout,
                        std::future<ui::Picture> overlay) {
  return renderLayers(slots, W, H, scale, layout, std::move(overlay), false);
}

namespace {

artLayers renderLayers(const artSlots& slots, int W, int H, double scale, const ui::MainLayout& layout,
                       std::future<ui::Picture> overlay, bool background) {
  artLayers layers;
  const ui::Rect* cards[] = {&layout.CardNews, &layout.CardShop, &layout.CardGuide, &layout.Shop.Card};
  const int cardSlots[] = {kSlotNews, kSlotShop, kSlotGuide, kSlotShop};
  // The layers are independent (the play picture's grey copy follows it on its thread). The
  // overlay, as long to make as the background element, comes in bands of rows, so that it
  // does not hold the window's first frame alone.
  constexpr size_t kFirstCard = 1 + kOverlayBands, kPlay = kFirstCard + 4;
  const bool given = overlay.valid();
  if (!given) layers[1] = ui::Picture::Sized(W, H);
  auto render = [&](const base::Context&, size_t item, size_t) -> base::Error {
    if (item == 0) {
      if (background) layers[0] = backgroundLayer(slots, W, H);
    } else if (item < kFirstCard) {
      if (given) return {};
      const int band = static_cast<int>(item - 1);
      ui::VignetteRows(layers[1], H * band / int(kOverlayBands), H * (band + 1) / int(kOverlayBands));
    } else if (item < kPlay) {
      const size_t i = item - kFirstCard;
      ui::PxSize size = pxSize(cards[i]->Inset(1), scale);
      layers[2 + i] = card(slots, cardSlots[i], size.W, size.H);
    } else if (const std::optional<ui::Picture>& play = slots[kSlotPlay]; play && !play->Empty()) {
      ui::PxSize size = pxSize(playRect(layout, play), scale);
      layers[6] = ui::PlayLayer(*play, size.W, size.H);
      layers[7] = ui::Desaturate(layers[6]);
    }
    return {};
  };
  // The items cannot fail and the background context never ends.
  (void)base::ParallelFor(base::Context::Background(), kPlay + 1, kArtWorkers, render);
  if (given) layers[1] = overlay.get();
  return layers;
}

}  // namespace

}  // namespace app
