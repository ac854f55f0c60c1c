/*
 * Tests the path from embedded files to finished layers: decoding into slots, placing the play
 * picture, and rendering at several sizes. Small hand-made tables and plain pictures drive the
 * fallbacks, while the program's own assets serve the checks of real content. Layers made ahead or
 * apart are compared byte for byte with those of one renderArt call, since the window may combine
 * them. Stored reference pictures then pin the look of the whole set.
 */
#include "launcher/app/window/art.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "launcher/assets/assets.h"
#include "testing/golden.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The name must be in the table, as the lookup's result is used without a null check. The span
// views the table's bytes and copies nothing.
std::span<const unsigned char> embeddedBytes(std::string_view name) { return base::FindEmbedded(assets::Files(), name)->data; }

const unsigned char kDamaged[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};  // a JPEG cut short

// Takes the expected reason from the decoder itself, so the tests do not depend on its wording.
// The bytes must be ones that fail to decode.
std::string decodeReason(std::span<const unsigned char> bytes) { return ui::Decode(bytes).error().text(); }

// The emblem's bytes stand in for any good picture, since loadArt goes by the name in the table
// and not by the content.
TEST(Art, LoadArtSlotsAndProblems) {
  const std::span<const unsigned char> goodPng = embeddedBytes("emblem.png");
  struct {
    const char* name;
    std::vector<base::EmbeddedFile> files;
    // An empty initialiser means that no slot is filled.
    std::array<bool, kSlotCount> filled;
    bool emblem;
    std::vector<std::string> problems;
  } cases[] = {
      {"no assets: nothing, silently", {}, {}, false, {}},
      {"damaged jpg, then the png",
       {{"card_news.jpg", kDamaged}, {"card_news.png", goodPng}},
       {false, true, false, false, false},
       false,
       {"card_news.jpg: " + decodeReason(kDamaged)}},
      {"damaged emblem", {{"emblem.png", kDamaged}}, {}, false, {"emblem.png: " + decodeReason(kDamaged)}},
      {"the png background when there is no jpg", {{"bg.png", goodPng}}, {true, false, false, false, false}, false, {}},
      {"every slot damaged",
       {{"bg.jpg", kDamaged}, {"bg.png", kDamaged}, {"play.png", kDamaged}},
       {},
       false,
       {"bg.jpg: " + decodeReason(kDamaged), "bg.png: " + decodeReason(kDamaged), "play.png: " + decodeReason(kDamaged)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    artFiles got = loadArt(c.files);
    for (int slot = 0; slot < kSlotCount; ++slot) EXPECT_EQ(got.slots[slot].has_value(), c.filled[slot]) << "slot " << slot;
    EXPECT_EQ(got.emblem.has_value(), c.emblem);
    // Compares the order too: problems follow the slots, then the emblem, whichever thread
    // finishes first. With both backgrounds and the play picture damaged, that is bg.jpg, bg.png,
    // play.png.
    EXPECT_EQ(got.problems, c.problems);
  }
  // The width of 256 is the emblem's, so the slot really holds the second file and not remains of
  // the damaged first one.
  EXPECT_EQ(loadArt(std::vector<base::EmbeddedFile>{{"card_news.jpg", kDamaged}, {"card_news.png", goodPng}}).slots[kSlotNews]->W, 256);
}

TEST(Art, EmbeddedAssetsFillBackgroundPlayAndEmblem) {
  artFiles art = loadArt(assets::Files());
  EXPECT_THAT(art.problems, IsEmpty());
  ASSERT_TRUE(art.slots[kSlotBackground]);
  EXPECT_EQ(art.slots[kSlotBackground]->W, 2560);
  EXPECT_EQ(art.slots[kSlotBackground]->H, 1440);
  EXPECT_FALSE(art.slots[kSlotNews]);  // the cards are crops of the background
  EXPECT_FALSE(art.slots[kSlotShop]);
  EXPECT_FALSE(art.slots[kSlotGuide]);
  ASSERT_TRUE(art.slots[kSlotPlay]);
  // 970 x 340 is exactly twice the 485 x 170 that playRect gives it, so at scale 2 it is drawn at
  // its own size.
  EXPECT_EQ(art.slots[kSlotPlay]->W, 970);
  EXPECT_EQ(art.slots[kSlotPlay]->H, 340);
  ASSERT_TRUE(art.emblem);
  EXPECT_EQ(art.emblem->W, 256);
}

TEST(Art, PlayRect) {
  const ui::MainLayout lay = ui::Main();
  EXPECT_EQ(playRect(lay, std::nullopt), lay.PlayBox);
  // 485 x 170 at the box's width, centred on the bar: y = 558.5 - 85.
  EXPECT_EQ(playRect(lay, ui::Picture::Sized(485, 170)), ui::R(400, 473.5, 485, 170));
  // Only the aspect counts: 485 * 340 / 970 is again 170. The flat picture below gives 485 * 100 /
  // 970 = 50, so it starts 25 above the bar's centre.
  EXPECT_EQ(playRect(lay, ui::Picture::Sized(970, 340)), ui::R(400, 473.5, 485, 170));
  EXPECT_EQ(playRect(lay, ui::Picture::Sized(970, 100)), ui::R(400, 558.5 - 25, 485, 50));
}

std::vector<ui::PxSize> sizesOf(const artLayers& layers) {
  std::vector<ui::PxSize> out;
  for (const ui::Picture& layer : layers) out.push_back({layer.W, layer.H});
  return out;
}

TEST(Art, RenderArtLayerSizes) {
  const ui::MainLayout lay = ui::Main();
  artSlots slots;
  // Only the dimensions matter here, so the picture needs no content.
  slots[kSlotPlay] = ui::Picture::Sized(970, 340);
  struct {
    double scale;
    std::vector<ui::PxSize> want;
  } cases[] = {
      {1, {{1438, 809}, {1280, 720}, {304, 130}, {304, 110}, {304, 104}, {944, 248}, {485, 170}, {485, 170}}},
      {1.5, {{2157, 1213}, {1920, 1080}, {456, 195}, {456, 165}, {456, 156}, {1416, 372}, {728, 255}, {728, 255}}},
      {2, {{2875, 1617}, {2560, 1440}, {608, 260}, {608, 220}, {608, 208}, {1888, 496}, {970, 340}, {970, 340}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    artLayers layers = renderArt(slots, int(1280 * c.scale), int(720 * c.scale), c.scale, lay);
    EXPECT_EQ(sizesOf(layers), c.want);
  }
  artLayers noPlay = renderArt(artSlots{}, 1280, 720, 1, lay);
  EXPECT_TRUE(noPlay[6].Empty());
  EXPECT_TRUE(noPlay[7].Empty());
  // The background element has its full size even without a picture, because the placeholder
  // landscape fills it.
  EXPECT_EQ(noPlay[0].W, 1438);
}

// The overlay made while the pictures decode is the one renderArt makes itself, to the bit,
// and the other layers do not change with it; odd sizes put the band edges anywhere.
TEST(Art, AnOverlayMadeAheadIsTheOneRenderArtMakes) {
  const ui::MainLayout lay = ui::Main();
  const artSlots slots = loadArt(assets::Files()).slots;
  // With four bands, 187 rows split at 46, 93 and 140. Three rows split at 0, 1 and 2, which
  // leaves the first band empty.
  for (const ui::PxSize size : {ui::PxSize{640, 360}, ui::PxSize{333, 187}, ui::PxSize{97, 3}}) {
    SCOPED_TRACE(testing::Message() << size.W << "x" << size.H);
    // The layout is 1280 units wide, so the width alone sets the scale, even where the height does
    // not match its proportions.
    const double scale = size.W / 1280.0;
    const artLayers plain = renderArt(slots, size.W, size.H, scale, lay);
    std::promise<ui::Picture> ahead;
    // The value is set before renderArt is called, so its wait for the overlay ends at once.
    ahead.set_value(overlayLayer(size.W, size.H));
    const artLayers given = renderArt(slots, size.W, size.H, scale, lay, ahead.get_future());
    for (int i = 0; i < kLayerCount; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(given[i].W, plain[i].W);
      EXPECT_EQ(given[i].H, plain[i].H);
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing pixel data.
      EXPECT_TRUE(given[i].Pix == plain[i].Pix);
    }
  }
}

// The views' layers and the background element made apart are renderArt's, to the bit:
// the window installs them at two times.
TEST(Art, TheViewsLayersAndTheElementMadeApartAreRenderArts) {
  const ui::MainLayout lay = ui::Main();
  const artSlots slots = loadArt(assets::Files()).slots;
  for (const ui::PxSize size : {ui::PxSize{640, 360}, ui::PxSize{333, 187}}) {
    SCOPED_TRACE(testing::Message() << size.W << "x" << size.H);
    const double scale = size.W / 1280.0;
    const artLayers whole = renderArt(slots, size.W, size.H, scale, lay);
    const artLayers views = renderViewArt(slots, size.W, size.H, scale, lay);
    const ui::Picture element = backgroundLayer(slots, size.W, size.H);
    // Layer 0 must be empty rather than merely different, as the element is made by the separate
    // call above.
    EXPECT_TRUE(views[0].Empty());
    EXPECT_EQ(element.W, whole[0].W);
    EXPECT_EQ(element.H, whole[0].H);
    EXPECT_TRUE(element.Pix == whole[0].Pix);
    // Starts at 1 because layer 0 was compared through the separate element.
    for (int i = 1; i < kLayerCount; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(views[i].W, whole[i].W);
      EXPECT_EQ(views[i].H, whole[i].H);
      EXPECT_TRUE(views[i].Pix == whole[i].Pix);
    }
  }
}

TEST(Art, CardUsesItsOwnPictureOrACropOfTheBackground) {
  artSlots slots;
  ui::Picture red = ui::Picture::Sized(40, 40), blue = ui::Picture::Sized(40, 40);
  // Pixels are four bytes, red first and alpha last. Each picture gets one full colour channel and
  // full alpha, so a single byte tells which one a card was drawn from.
  for (size_t i = 0; i < red.Pix.size(); i += 4) red.Pix[i] = red.Pix[i + 3] = blue.Pix[i + 2] = blue.Pix[i + 3] = 255;
  slots[kSlotBackground] = blue;
  slots[kSlotNews] = red;
  // The top of a card is unshaded: its own picture, else the background's crop.
  EXPECT_EQ(card(slots, kSlotNews, 30, 20).At(5, 1)[0], 255);
  // The shop slot is empty, so the card must show the blue background.
  EXPECT_EQ(card(slots, kSlotShop, 30, 20).At(5, 1)[2], 255);
  EXPECT_EQ(card(artSlots{}, kSlotGuide, 30, 20).W, 30);  // the placeholder landscape
}

// The eight layers at 640 x 360 from the embedded assets and from none at all (the
// placeholder fallbacks), against references made by this code.
TEST(Art, LayersMatchGoldens) {
#ifdef _WIN32
  const int tolerance = 1;  // Wine's maths library may differ by one step
#else
  const int tolerance = 0;
#endif
  const ui::MainLayout lay = ui::Main();
  struct {
    const char* name;
    artSlots slots;
  } sets[] = {{"assets", loadArt(assets::Files()).slots}, {"none", artSlots{}}};
  for (const auto& set : sets) {
    // 640 / 1280 gives the scale of 0.5.
    artLayers layers = renderArt(set.slots, 640, 360, 0.5, lay);
    for (int i = 0; i < kLayerCount; ++i) {
      SCOPED_TRACE(testing::Message() << set.name << " layer " << i);
      // Without assets there is no play picture, so layers 6 and 7 are empty and have nothing to
      // compare.
      if (layers[i].Empty()) continue;
      // The set and the layer number name the reference, as in art_none_0.png.
      std::string path = std::string(WINDOW_TESTDATA) + "/art_" + set.name + "_" + std::to_string(i) + ".png";
      EXPECT_TRUE(testing_support::MatchesGolden(layers[i].W, layers[i].H, layers[i].Pix, path, tolerance));
    }
  }
}

}  // namespace
}  // namespace app
