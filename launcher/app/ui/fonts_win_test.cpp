/*
 * Checks the font cache against real GDI+ by counting what it asks its maker for, then checks how
 * the paint cache drops its entries. CountingMaker passes requests on to the real maker and
 * records them, so a cache hit shows as a count that does not move. The fixture keeps GDI+ running
 * for the whole suite and gives each test a fresh buffer and fresh counts. The last test swaps the
 * maker for a counting draw callback, with the same idea.
 */
#include "launcher/app/ui/fonts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/app/ui/canvas.h"
#include "launcher/app/ui/surface.h"
#include "testing/matchers.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::IsOk;

// The real maker, wrapped to record what the cache asks it to make. Installed fakes which
// families the machine has when set.
struct CountingMaker {
  std::vector<std::string> families;  // names asked for
  std::vector<float> fontPx;          // em sizes of the fonts made
  std::vector<win32::FontStyle> fontStyles;
  int formats = 0;
  // Counts down with each font request, so a test can fail the first attempt and let the fallback
  // through.
  int failFonts = 0;  // the next this many fonts fail
  FamilyProbe installed;

  // The callbacks hold a pointer to this object, so it must stay in place and outlive the Fonts
  // built from it. The real maker is copied into them.
  FontMaker Maker() {
    FontMaker real = GdipFontMaker();
    return FontMaker{
        .Family =
            [this, real](std::string_view name) {
              families.emplace_back(name);
              return real.Family(name);
            },
        .Installed = [this, real](std::string_view name) { return installed ? installed(name) : real.Installed(name); },
        .Font =
            [this, real](win32::GpFontFamily* family, float px, win32::FontStyle style) {
              // Recorded before the forced failure, so attempts that return null are counted too.
              fontPx.push_back(px);
              fontStyles.push_back(style);
              if (failFonts > 0) {
                --failFonts;
                return win32::GdipFont();
              }
              return real.Font(family, px, style);
            },
        .Format =
            [this, real](const StringFormatSpec& spec) {
              ++formats;
              return real.Format(spec);
            },
    };
  }
};

class FontsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_THAT(win32::GdiplusStartup(), IsOk()); }
  static void TearDownTestSuite() { win32::GdiplusShutdown(); }
  void SetUp() override {
    auto buffer = NewBackbuffer(200, 60);
    ASSERT_THAT(buffer, IsOk());
    buffer_ = std::move(*buffer);
  }
  Backbuffer buffer_;
  CountingMaker counts_;
};

TEST_F(FontsTest, FontsAreMadeOncePerKeyAndAgainOnlyForANewScale) {
  Fonts fonts(counts_.Maker());
  const Font body{.Size = 14, .Weight = Weight::Regular};
  {
    Canvas canvas(buffer_.G(), 1, fonts);
    canvas.Text("Play", R(0, 0, 100, 20), body, Color{0xFFFFFFFF}, {});
    canvas.Text("News", R(0, 20, 100, 20), body, Color{0xFFFFFFFF}, {});
  }
  // Two texts in the same font ask for it once.
  EXPECT_THAT(counts_.fontPx, ElementsAre(14.0f));
  EXPECT_THAT(counts_.families, ElementsAre("Segoe UI"));
  EXPECT_EQ(counts_.formats, 2) << "the text's format and the one it is measured with to be fitted";

  Canvas(buffer_.G(), 1, fonts).Text("Play", R(0, 0, 100, 20), body, Color{0xFFFFFFFF}, {});  // same scale
  EXPECT_EQ(counts_.fontPx.size(), 1u);

  Canvas(buffer_.G(), 1.5, fonts).Text("Play", R(0, 0, 100, 20), body, Color{0xFFFFFFFF}, {});
  // A new scale makes the font again at 14 · 1.5 = 21 pixels, while the family and both formats
  // checked below are reused.
  EXPECT_THAT(counts_.fontPx, ElementsAre(14.0f, 21.0f));
  EXPECT_EQ(counts_.families.size(), 1u);
  EXPECT_EQ(counts_.formats, 2);

  fonts.Close();
  Canvas(buffer_.G(), 1.5, fonts).Text("Play", R(0, 0, 100, 20), body, Color{0xFFFFFFFF}, {});
  // Close emptied the maps, so the same text at the same scale needs a third font, a second family
  // and two more formats.
  EXPECT_EQ(counts_.fontPx.size(), 3u);
  EXPECT_EQ(counts_.families.size(), 2u);
  EXPECT_EQ(counts_.formats, 4);
}

TEST_F(FontsTest, MeasureIsInDesignUnitsAndEmptyTextTouchesNothing) {
  Fonts fonts(counts_.Maker());
  const Font title{.Size = 20, .Weight = Weight::Bold};
  // Empty text has to return before any font or format lookup, which the three empty counts below
  // confirm.
  EXPECT_EQ(Canvas(buffer_.G(), 2, fonts).Measure("", title), (SizeF{0, 0}));
  EXPECT_THAT(counts_.fontPx, IsEmpty());
  EXPECT_THAT(counts_.families, IsEmpty());
  EXPECT_EQ(counts_.formats, 0);

  const SizeF one = Canvas(buffer_.G(), 1, fonts).Measure("Quelmark", title);
  const SizeF two = Canvas(buffer_.G(), 2, fonts).Measure("Quelmark", title);
  EXPECT_GT(one.W, 40);
  EXPECT_GT(one.H, 15);
  // Scale 2 measures with a font twice as large, yet the result comes back in design units. The
  // tenth of slack allows for glyph sizes that do not grow exactly in step with the pixels.
  EXPECT_NEAR(two.W, one.W, one.W * 0.1);
  EXPECT_NEAR(two.H, one.H, one.H * 0.1);
  // One bold font for each of the two scales; the empty measure added none.
  EXPECT_THAT(counts_.fontStyles, ElementsAre(win32::FontStyle::Bold, win32::FontStyle::Bold));
}

TEST_F(FontsTest, HeadingsTakeTheFirstInstalledSerif) {
  struct Row {
    const char* name;
    FamilyProbe installed;
    const char* want;
  } rows[] = {
      {"all three", [](std::string_view) { return true; }, "Palatino Linotype"},
      {"only Cambria", [](std::string_view n) { return n == "Cambria"; }, "Cambria"},
      {"none", [](std::string_view) { return false; }, "Segoe UI"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh counts for each row, so names asked for in one case do not show up in the next.
    CountingMaker counts;
    counts.installed = row.installed;
    Fonts fonts(counts.Maker());
    fonts.setScale(1);
    EXPECT_NE(fonts.get(24, Weight::Heading), nullptr);
    // A second size needs a second font but finds the heading family already kept, hence two
    // styles and a single family name below.
    EXPECT_NE(fonts.get(30, Weight::Heading), nullptr);
    EXPECT_THAT(counts.families, ElementsAre(row.want));
    EXPECT_THAT(counts.fontStyles, ElementsAre(win32::FontStyle::Bold, win32::FontStyle::Bold));
  }
}

TEST_F(FontsTest, SemiboldThatCannotBeMadeIsBoldRegular) {
  Fonts fonts(counts_.Maker());
  fonts.setScale(1);
  // Only the first request fails: the semibold face. The bold regular one that follows is really
  // made.
  counts_.failFonts = 1;
  EXPECT_NE(fonts.get(16, Weight::Semibold), nullptr);
  EXPECT_THAT(counts_.families, ElementsAre("Segoe UI Semibold", "Segoe UI"));
  // The failed attempt asked for the Regular style of the semibold family; the second entry is the
  // fallback.
  EXPECT_THAT(counts_.fontStyles, ElementsAre(win32::FontStyle::Regular, win32::FontStyle::Bold));
  // Kept: the next paint does not try again.
  EXPECT_EQ(fonts.get(16, Weight::Semibold), fonts.get(16, Weight::Semibold));
  // Still the failed attempt and its replacement, although get has now run three times.
  EXPECT_EQ(counts_.fontPx.size(), 2u);
  // A weight outside the enumeration is Regular.
  EXPECT_EQ(fonts.family(static_cast<Weight>(9)), fonts.family(Weight::Regular));
}

TEST_F(FontsTest, FormatsAreOnePerOptionsValue) {
  Fonts fonts(counts_.Maker());
  const TextOpts wrap{.Wrap = true}, path{.Path = true};
  // Equal options give the same pointer, so the object was found again rather than made anew.
  EXPECT_EQ(fonts.format(wrap), fonts.format(wrap));
  EXPECT_NE(fonts.format(wrap), fonts.format(path));
  EXPECT_EQ(counts_.formats, 2);
  INT flags = 0;
  Gdiplus::StringTrimming trimming{};
  // Read back from the GDI+ object itself, which shows that the values cast in the real maker
  // arrive intact.
  Gdiplus::DllExports::GdipGetStringFormatFlags(fonts.format(path), &flags);
  Gdiplus::DllExports::GdipGetStringFormatTrimming(fonts.format(path), &trimming);
  EXPECT_EQ(flags, 0x1000);
  EXPECT_EQ(trimming, Gdiplus::StringTrimmingEllipsisPath);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// Covers are drawn once per key, whatever colour they are later blended in, and when the
// shapes' covers pass their own budget only they are dropped: the text pictures and text
// covers stay, and go together when they pass theirs.
TEST_F(FontsTest, CoversAreKeptApartFromTextPictures) {
  PaintCache cache;
  int draws = 0;
  // Stands in for any drawing: an opaque 60 x 60 square at (2, 3) inside the 64 x 64 area. The
  // counter tells a fresh drawing from a cache hit.
  auto fill = [&](win32::GpGraphics* g) {
    ++draws;
    win32::GdipSolidFill white = win32::GdipCreateSolidFill(0xFFFFFFFF);
    win32::GdipFillRectangle(g, white.get(), 2, 3, 60, 60);
  };
  ASSERT_NE(cache.picture("text run", 64, 64, fill), nullptr);
  ASSERT_NE(cache.textCover("label", 64, 64, fill), nullptr);
  const CoverMask* cover = cache.cover("shape", 64, 64, fill);
  ASSERT_NE(cover, nullptr);
  // The mask is trimmed to what was drawn, so it is 60 x 60 at offset (2, 3) rather than the full
  // 64 x 64.
  EXPECT_EQ((std::vector<int>{cover->X, cover->Y, cover->W, cover->H}), (std::vector<int>{2, 3, 60, 60}));
  EXPECT_EQ(cover->A.front(), 255);
  EXPECT_EQ(cache.cover("shape", 64, 64, fill), cover);
  // One drawing each for the picture, the text cover and the shape cover; the repeated shape key
  // added none.
  EXPECT_EQ(draws, 3);

  const size_t each = 60 * 60;
  // The inclusive bound makes one cover more than the budget holds at 3600 bytes each, so the
  // limit is passed whatever its exact size. A new key each time rules out hits.
  for (size_t i = 0; i <= PaintCache::kCoverBudget / each; ++i) cache.cover("moving " + std::to_string(i), 64, 64, fill);
  EXPECT_LT(cache.covers(), PaintCache::kCoverBudget / each) << "the covers were dropped once";
  // The count takes in the text picture and the text cover together.
  EXPECT_EQ(cache.pictures(), 2u);
  const int before = draws;
  EXPECT_NE(cache.picture("text run", 64, 64, fill), nullptr);
  EXPECT_NE(cache.textCover("label", 64, 64, fill), nullptr);
  EXPECT_EQ(draws, before) << "the text picture and the text cover were kept";

  // Text covers spend the pictures' budget: past it, pictures and text covers go together.
  for (size_t i = 0; i <= PaintCache::kBudget / each; ++i) cache.textCover("label " + std::to_string(i), 64, 64, fill);
  EXPECT_LT(cache.pictures(), PaintCache::kBudget / each) << "the pictures and text covers were dropped once";
  EXPECT_NE(cache.picture("text run", 64, 64, fill), nullptr);
  // The loop draws budget / each + 1 labels, and the dropped text picture adds one more, which
  // gives the 2.
  EXPECT_EQ(draws, before + int(PaintCache::kBudget / each) + 2) << "the text picture was drawn again";
  cache.Close();
}

}  // namespace
}  // namespace ui
