#include "launcher/app/ui/compositor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "base/bands.h"

namespace ui {

// Readable failure messages.
void PrintTo(const PxRect& r, std::ostream* os) { *os << "(" << r.X << ", " << r.Y << ", " << r.W << ", " << r.H << ")"; }
void PrintTo(const Span& s, std::ostream* os) { *os << "{" << s.X0 << ", " << s.X1 << (s.Opaque ? ", opaque}" : "}"); }

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Pixel = std::array<uint8_t, 4>;  // blue, green, red, alpha

// A w x h BGRA buffer filled with one pixel.
struct Layer {
  int W, H;
  std::vector<uint8_t> Pix;
  Layer(int w, int h, Pixel fill = {0, 0, 0, 0}) : W(w), H(h), Pix(size_t(w) * h * 4) {
    for (size_t i = 0; i < Pix.size(); ++i) Pix[i] = fill[i % 4];
  }
  void Set(int x, int y, Pixel p) { std::copy(p.begin(), p.end(), Pix.begin() + (size_t(y) * W + x) * 4); }
  void Fill(PxRect r, Pixel p) {
    for (int y = r.Y; y < r.Y + r.H; ++y)
      for (int x = r.X; x < r.X + r.W; ++x) Set(x, y, p);
  }
  Pixel At(int x, int y) const {
    Pixel p;
    std::copy_n(Pix.begin() + (size_t(y) * W + x) * 4, 4, p.begin());
    return p;
  }
  Spans ComputeSpans() const { return ui::ComputeSpans(Pix.data(), 4 * W, W, H); }
};

// A row's alphas from (alpha, count) pairs.
std::vector<uint8_t> Alphas(std::initializer_list<std::pair<uint8_t, int>> runs) {
  std::vector<uint8_t> out;
  for (auto [alpha, count] : runs) out.insert(out.end(), size_t(count), alpha);
  return out;
}

TEST(Spans, RunsSplitByTransparencyAndOpacity) {
  struct Case {
    std::vector<uint8_t> alphas;
    std::vector<Span> want;
  } cases[] = {
      {{0, 0, 128, 255, 255, 7, 0}, {{2, 3, false}, {3, 5, true}, {5, 6, false}}},
      {{0, 0, 0}, {}},
      {{255, 255, 255}, {{0, 3, true}}},
      {{1, 254, 0, 9}, {{0, 2, false}, {3, 4, false}}},
      // Runs longer than four pixels that end inside a group of four.
      {{0, 0, 0, 0, 0, 128, 128, 128, 128, 128, 255}, {{5, 10, false}, {10, 11, true}}},
      {{255, 255, 255, 255, 255, 7, 0, 0, 0, 0, 0, 9}, {{0, 5, true}, {5, 6, false}, {11, 12, false}}},
      {{9, 9, 9, 9, 9, 9, 9, 9, 255, 255, 255, 255, 255, 255, 255, 255, 0}, {{0, 8, false}, {8, 16, true}}},
      // Runs longer than sixteen pixels that end inside a group of sixteen, and one pixel
      // that breaks a long run.
      {Alphas({{0, 21}, {128, 19}, {255, 37}, {0, 3}, {7, 18}}), {{21, 40, false}, {40, 77, true}, {80, 98, false}}},
      {Alphas({{255, 16}, {9, 32}, {0, 16}}), {{0, 16, true}, {16, 48, false}}},
      {Alphas({{9, 20}, {255, 1}, {9, 20}, {255, 17}, {0, 1}, {255, 30}}),
       {{0, 20, false}, {20, 21, true}, {21, 41, false}, {41, 58, true}, {59, 89, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.alphas));
    Layer layer(int(c.alphas.size()), 1);
    for (size_t x = 0; x < c.alphas.size(); ++x) layer.Set(int(x), 0, {0, 0, 0, c.alphas[x]});
    Spans spans = layer.ComputeSpans();
    ASSERT_EQ(spans.Rows.size(), 1u);
    EXPECT_EQ(std::vector<Span>(spans.RowSpans(0).begin(), spans.RowSpans(0).end()), c.want);
  }
}

// A layer of 24 x 3 with runs of every kind across each row: the rect updates below must
// leave every row as a fresh ComputeSpans reads it, the runs they cut and join included.
TEST(Spans, UpdateRowsGivesTheRowsComputeSpansGives) {
  const Pixel clear{0, 0, 0, 0}, half{9, 9, 9, 128}, solid{9, 9, 9, 255};
  struct Case {
    const char* name;
    PxRect fill;  // repainted with the pixel, then updated
    Pixel with;
    PxRect update;  // the rect handed to UpdateRows (the fill or more)
  } cases[] = {
      {"opaque inside a translucent run", {6, 0, 3, 3}, solid, {6, 0, 3, 3}},
      {"cleared across two runs, splitting them", {10, 0, 6, 2}, clear, {10, 0, 6, 2}},
      {"joins the runs on both sides", {8, 1, 4, 1}, half, {8, 1, 4, 1}},
      {"at the left edge", {0, 0, 3, 3}, solid, {0, 0, 3, 3}},
      {"at the right edge", {20, 0, 4, 3}, clear, {20, 0, 4, 3}},
      {"update clamped to the layer", {0, 0, 24, 3}, half, {-5, -5, 99, 99}},
      {"nothing changed in a larger rect", {0, 0, 0, 0}, solid, {2, 0, 19, 3}},
      {"empty rect", {3, 0, 5, 3}, clear, {3, 0, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layer layer(24, 3);
    layer.Fill({2, 0, 6, 3}, half);    // translucent 2..8
    layer.Fill({8, 0, 4, 3}, solid);   // opaque 8..12
    layer.Fill({12, 0, 5, 3}, half);   // translucent 12..17
    layer.Fill({19, 0, 5, 3}, solid);  // opaque 19..24
    Spans spans = layer.ComputeSpans();
    const Spans before = spans;
    layer.Fill(c.fill, c.with);
    spans.UpdateRows(layer.Pix.data(), 4 * layer.W, layer.W, c.update);
    const Spans want = c.update.W > 0 ? layer.ComputeSpans() : before;
    for (size_t y = 0; y < 3; ++y) {
      EXPECT_EQ(std::vector<Span>(spans.RowSpans(y).begin(), spans.RowSpans(y).end()),
                std::vector<Span>(want.RowSpans(y).begin(), want.RowSpans(y).end()))
          << "row " << y;
      EXPECT_THAT(before.RowSpans(y), ElementsAre(Span{2, 8, false}, Span{8, 12, true}, Span{12, 17, false},
                                                  Span{19, 24, true}))
          << "row " << y << " of the copy";
    }
  }
}

TEST(Spans, UpdateRowsTouchesOnlyItsRows) {
  Layer layer(4, 3);
  Spans spans = layer.ComputeSpans();
  layer.Fill({0, 0, 4, 3}, {9, 9, 9, 255});
  spans.UpdateRows(layer.Pix.data(), 16, 4, {0, -5, 4, 7});  // rows 0 and 1; row 2 stays
  EXPECT_THAT(spans.RowSpans(0), ElementsAre(Span{0, 4, true}));
  EXPECT_THAT(spans.RowSpans(1), ElementsAre(Span{0, 4, true}));
  EXPECT_THAT(spans.RowSpans(2), IsEmpty());
}

TEST(BlendOver, CopiesOpaqueBlendsTranslucentKeepsClearInsideTheRect) {
  Layer dst(4, 2, {200, 200, 200, 255}), src(4, 2);
  src.Set(0, 0, {10, 20, 30, 128});
  src.Set(1, 0, {1, 2, 3, 255});
  src.Set(3, 0, {10, 20, 30, 128});  // outside the rect below
  src.Set(0, 1, {1, 2, 3, 255});     // row outside the rect
  BlendOver(dst.Pix.data(), 16, src.Pix.data(), 16, src.ComputeSpans(), 0, 0, 3, 1);
  EXPECT_EQ(dst.At(0, 0), (Pixel{110, 120, 130, 255}));
  EXPECT_EQ(dst.At(1, 0), (Pixel{1, 2, 3, 255}));
  EXPECT_EQ(dst.At(2, 0), (Pixel{200, 200, 200, 255}));
  EXPECT_EQ(dst.At(3, 0), (Pixel{200, 200, 200, 255}));
  EXPECT_EQ(dst.At(0, 1), (Pixel{200, 200, 200, 255}));
}

// A translucent source pixel makes the destination opaque whatever its alpha was: the
// composite is the frame shown. Five pixels a row: four at a time, then one alone; in place
// and over a separate layer under.
TEST(BlendOver, TranslucentPixelsComeOutOpaque) {
  struct Case {
    const char* name;
    Pixel dst, want;
  } cases[] = {
      {"over the opaque background", {200, 200, 200, 255}, {110, 120, 130, 255}},
      {"over a clear pixel", {0, 0, 0, 0}, {10, 20, 30, 255}},
      {"over a translucent pixel", {40, 40, 40, 100}, {30, 40, 50, 255}},  // 10 + (40·127 + 127) / 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layer src(5, 1, {10, 20, 30, 128});
    Layer dst(5, 1, c.dst), under(5, 1, c.dst), out(5, 1);
    BlendOver(dst.Pix.data(), 20, src.Pix.data(), 20, src.ComputeSpans(), 0, 0, 5, 1);
    BlendOver(out.Pix.data(), 20, src.Pix.data(), 20, src.ComputeSpans(), 0, 0, 5, 1, under.Pix.data());
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(dst.At(x, 0), c.want) << "in place, pixel " << x;
      EXPECT_EQ(out.At(x, 0), c.want) << "over under, pixel " << x;
    }
  }
}

// Over a layer under, against the plain rule over random layers and rects: every pixel of
// the rect written, under's where the layer is clear, the layer's where it is opaque, the
// two blended (alpha 255) between; the rest of the row untouched. Runs are short and long,
// so that the gaps between them are both.
TEST(BlendOver, OverALayerUnderIsThePlainRuleOnEveryPixel) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    const int w = 1 + int(rng() % 400), h = 1 + int(rng() % 4);
    Layer src(w, h), under(w, h), out(w, h, {7, 7, 7, 7});
    for (uint8_t& v : under.Pix) v = uint8_t(rng());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w;) {
        const int run = 1 + int(rng() % (rng() % 2 ? 8 : 150));
        const int kind = int(rng() % 3);  // clear, opaque, translucent
        for (int k = 0; k < run && x < w; ++k, ++x) {
          const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(1 + rng() % 254);
          src.Set(x, y, {uint8_t(rng() % (a + 1)), uint8_t(rng() % (a + 1)), uint8_t(rng() % (a + 1)), a});
        }
      }
    }
    const int x0 = int(rng() % w), rw = 1 + int(rng() % (w - x0));
    SCOPED_TRACE(testing::Message() << round << ": " << w << "x" << h << ", columns " << x0 << " + " << rw);
    BlendOver(out.Pix.data(), 4 * w, src.Pix.data(), 4 * w, src.ComputeSpans(), x0, 0, rw, h, under.Pix.data());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Pixel s = src.At(x, y), u = under.At(x, y);
        Pixel want = {7, 7, 7, 7};
        if (x >= x0 && x < x0 + rw) {
          want = s[3] == 0 ? u : s;
          if (s[3] != 0 && s[3] != 255) {
            for (int c = 0; c < 3; ++c) want[c] = uint8_t(s[c] + (u[c] * (255 - s[3]) + 127) / 255);
            want[3] = 255;
          }
        }
        ASSERT_EQ(out.At(x, y), want) << "pixel " << x << ", " << y;
      }
    }
  }
}

// A 40 x 30 frame: grey background, a UI layer with an opaque block on the left, a
// translucent black block on the right and nothing in the middle.
struct Scene {
  static constexpr int W = 40, H = 30;
  static constexpr PxRect kOpaque{0, 0, 12, 30}, kTranslucent{28, 0, 12, 30};
  Layer bg{W, H, {100, 100, 100, 255}};
  Layer ui{W, H};
  Spans spans;
  Compositor comp;
  Layer frame{W, H};
  Scene() {
    ui.Fill(kOpaque, {50, 60, 70, 255});
    ui.Fill(kTranslucent, {0, 0, 0, 128});
    spans = ui.ComputeSpans();
    comp.Reset(W, H);
    comp.ComposeWhole(frame.Pix, bg.Pix, ui.Pix, spans);
  }
  // The clean composite of the layers as they are, by the plain rule.
  std::vector<uint8_t> C() const;
  Pixel Composite(int x, int y) const;
  void Grains(std::vector<Dot> dots) { comp.Grains(frame.Pix, bg.Pix, ui.Pix, dots, 1); }
  void Restore(std::vector<PxRect> rects = {}) { comp.Restore(frame.Pix, bg.Pix, ui.Pix, rects); }
};

constexpr Color kWhite{0xFFFFFFFF};

// The layer's pixel over the background's, channel by channel.
Pixel Over(Pixel s, Pixel d) {
  Pixel out;
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(s[i] + (d[i] * (255 - s[3]) + 127) / 255);
  return out;
}

// The layer over an opaque background by the plain rule, every pixel.
std::vector<uint8_t> PlainComposite(const Layer& ui, const Layer& bg) {
  Layer out(bg.W, bg.H);
  for (int y = 0; y < bg.H; ++y)
    for (int x = 0; x < bg.W; ++x) out.Set(x, y, Over(ui.At(x, y), bg.At(x, y)));
  return out.Pix;
}

std::vector<uint8_t> Scene::C() const { return PlainComposite(ui, bg); }
Pixel Scene::Composite(int x, int y) const { return Over(ui.At(x, y), bg.At(x, y)); }

// Random premultiplied layer pixels in runs that are clear, opaque or translucent.
void FillRandomRuns(Layer& ui, std::mt19937& rng, int maxRun) {
  for (int y = 0; y < ui.H; ++y) {
    for (int x = 0; x < ui.W;) {
      const int run = 1 + int(rng() % maxRun);
      const int kind = int(rng() % 3);  // clear, opaque, translucent
      for (int k = 0; k < run && x < ui.W; ++k, ++x) {
        const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(1 + rng() % 254);
        ui.Set(x, y, {uint8_t(rng() % (a + 1)), uint8_t(rng() % (a + 1)), uint8_t(rng() % (a + 1)), a});
      }
    }
  }
}

// A whole composite is the plain rule on every pixel over random layers (clear, opaque and
// translucent runs, premultiplied), on one thread and in bands, with and without a UI layer;
// the dots of the frame before are forgotten. Random dots drawn over it and then undone by
// the next frame's Restore leave the plain composite again, and Dirty holds their boxes.
TEST(Compositor, ComposeWholeAndRestoreGiveThePlainComposite) {
  std::mt19937 rng(7);
  base::BandPool pool(3);
  for (int round = 0; round < 24; ++round) {
    const int w = 1 + int(rng() % 300), h = 1 + int(rng() % 90);
    SCOPED_TRACE(testing::Message() << round << ": " << w << "x" << h);
    Layer bg(w, h), ui(w, h);
    for (size_t i = 0; i < bg.Pix.size(); ++i) bg.Pix[i] = uint8_t(i % 4 == 3 ? 255 : rng());
    const bool withUI = round % 4 != 3;
    if (withUI) FillRandomRuns(ui, rng, 40);
    const Spans spans = ui.ComputeSpans();
    const std::span<const uint8_t> layer = withUI ? std::span<const uint8_t>(ui.Pix) : std::span<const uint8_t>();
    const std::vector<uint8_t> want = PlainComposite(ui, bg);
    Compositor comp;
    comp.SetBands(round % 2 ? &pool : nullptr);
    comp.Reset(w, h);
    Layer frame(w, h, {1, 2, 3, 4});
    const std::vector<Dot> dot = {{double(w) / 2, double(h) / 2, 3, kWhite}};
    if (round % 5 != 0) {
      // An earlier frame with a dot, which the whole composite must forget.
      Layer old(w, h, {9, 9, 9, 255}), clear(w, h);
      comp.ComposeWhole(frame.Pix, old.Pix, {}, Spans{});
      comp.Grains(frame.Pix, old.Pix, clear.Pix, dot, 1);
    }
    comp.ComposeWhole(frame.Pix, bg.Pix, layer, withUI ? spans : Spans{});
    EXPECT_EQ(frame.Pix, want) << "the whole composite";
    EXPECT_EQ(comp.Dirty(), (std::vector<PxRect>{{0, 0, w, h}}));
    comp.Restore(frame.Pix, bg.Pix, layer, {});
    EXPECT_THAT(comp.Dirty(), IsEmpty()) << "nothing of the old dot to undo";

    std::vector<Dot> dots;
    for (int k = int(rng() % 12); k > 0; --k)
      dots.push_back({double(rng() % (w + 8)) - 4, double(rng() % (h + 8)) - 4, 0.3 + double(rng() % 60) / 10,
                      Color{0xFF000000u | uint32_t(rng())}});
    comp.Grains(frame.Pix, bg.Pix, ui.Pix, dots, 1);
    const std::vector<PxRect> boxes = comp.Dirty();
    comp.Restore(frame.Pix, bg.Pix, layer, {});
    EXPECT_EQ(frame.Pix, want) << "the dots undone";
    EXPECT_EQ(comp.Dirty(), boxes);
  }
}

// A restore of a rect composites the layer over the background inside it, cutting runs of
// every kind at its edges, with the layer's spans out of date there, and keeps the frame
// outside it; a whole composite after that gives the new layer over the background
// everywhere.
TEST(Compositor, RestoreOfARectComposesInsideItOnly) {
  Scene s;
  for (int y = 0; y < Scene::H; ++y)
    for (int x = 0; x < Scene::W; ++x) s.bg.Set(x, y, {uint8_t(x * 6), uint8_t(y * 8), 90, 255});
  s.comp.ComposeWhole(s.frame.Pix, s.bg.Pix, s.ui.Pix, s.spans);
  const std::vector<uint8_t> before = s.frame.Pix;
  // New runs across the rect's left and right edges: opaque, translucent, clear, then
  // translucent on the upper rows and clear to the end on the lower ones.
  const Layer old = s.ui;
  s.ui.Fill({6, 4, 10, 12}, {5, 6, 7, 255});
  s.ui.Fill({16, 4, 6, 12}, {20, 10, 40, 90});
  s.ui.Fill({22, 4, 4, 12}, {0, 0, 0, 0});
  s.ui.Fill({26, 4, 12, 5}, {60, 30, 10, 200});
  s.ui.Fill({26, 9, 14, 7}, {0, 0, 0, 0});
  const PxRect r{8, 5, 24, 9};
  s.Restore({r});  // needs no spans
  EXPECT_EQ(s.comp.Dirty(), (std::vector<PxRect>{r}));
  s.spans.UpdateRows(s.ui.Pix.data(), 4 * Scene::W, Scene::W, {0, 0, Scene::W, Scene::H});
  for (int y = 0; y < Scene::H; ++y) {
    for (int x = 0; x < Scene::W; ++x) {
      const bool inside = x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H;
      const Pixel want = inside ? Over(s.ui.At(x, y), s.bg.At(x, y)) : Over(old.At(x, y), s.bg.At(x, y));
      ASSERT_EQ(s.frame.At(x, y), want) << x << "," << y << (inside ? " inside" : " outside");
    }
  }
  s.comp.ComposeWhole(s.frame.Pix, s.bg.Pix, s.ui.Pix, s.spans);
  EXPECT_EQ(s.frame.Pix, s.C());
  EXPECT_NE(s.frame.Pix, before);
}

TEST(Compositor, DotsPassBehindOpaqueUIAndShowThroughTranslucentUI) {
  Scene clear;
  clear.Grains({{20.5, 15.5, 3, kWhite}});
  Pixel lit = clear.frame.At(20, 15);
  EXPECT_GT(lit[0], 200) << "a dot on the bare background shows";
  EXPECT_EQ(lit[3], 255);

  Scene behind;
  behind.Grains({{6.5, 15.5, 3, kWhite}});
  EXPECT_EQ(behind.frame.Pix, behind.C()) << "nothing shows through opaque UI";
  EXPECT_EQ(behind.comp.Dirty(), (std::vector<PxRect>{{0, 0, 40, 30}}));

  Scene under;
  under.Grains({{34.5, 15.5, 3, kWhite}});
  Pixel dimmed = under.frame.At(34, 15);
  // The same dot at 127/255 of its light: the black UI layer at alpha 128 lies over it.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(dimmed[c], lit[c] * 127.0 / 255, 1.0) << "channel " << c;
  EXPECT_GT(dimmed[0], under.Composite(34, 15)[0]);
}

TEST(Compositor, DotsWhoseBoxExceedsTheFixedBufferAreSkipped) {
  struct Case {
    double r;
    bool drawn;
  } cases[] = {{10, true}, {11, false}};  // boxes of 22 x 22 and 24 x 24 pixels
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.r);
    Scene s;
    s.Restore();
    s.Grains({{20, 15, c.r, kWhite}});
    EXPECT_EQ(s.frame.Pix != s.C(), c.drawn);
    EXPECT_EQ(s.comp.Dirty().size(), c.drawn ? 1u : 0u);
  }
}

TEST(Compositor, RestoreUndoesLastFramesDotsAndReportsWhatChanged) {
  Scene s;
  s.Grains({{20.5, 15.5, 2, kWhite}});  // full frame: Dirty is the whole frame only
  EXPECT_EQ(s.comp.Dirty(), (std::vector<PxRect>{{0, 0, 40, 30}}));

  const std::vector<PxRect> rects = {{-5, 2, 10, 3}, {4, 4, 0, 9}};  // the empty one is left out
  s.Restore(rects);
  EXPECT_EQ(s.frame.Pix, s.C()) << "last frame's dot is gone";
  const PxRect oldBox{17, 12, 7, 7};
  EXPECT_EQ(s.comp.Dirty(), (std::vector<PxRect>{oldBox, {-5, 2, 10, 3}}));

  s.Grains({{30.5, 20.5, 2, kWhite}});
  const PxRect newBox{27, 17, 7, 7};
  EXPECT_EQ(s.comp.Dirty(), (std::vector<PxRect>{oldBox, {-5, 2, 10, 3}, newBox}));
}

TEST(Compositor, PatchRestoresOnlyItsRectsAndRedrawsTheDotsTouchingThem) {
  Scene s;
  s.Restore();
  s.Grains({{20.5, 15.5, 2, kWhite}, {17.5, 5.5, 1, kWhite}});
  const Layer drawn = s.frame;
  auto drawnAt = [&](int x, int y) { return drawn.At(x, y); };

  const std::vector<Dot> dots = {{20.5, 15.5, 2, kWhite}, {17.5, 5.5, 1, kWhite}};
  s.comp.Patch(s.frame.Pix, s.bg.Pix, s.ui.Pix, dots, 1, std::vector<PxRect>{{-10, -10, 5, 5}, {50, 0, 4, 4}});
  EXPECT_THAT(s.comp.Dirty(), IsEmpty()) << "rects outside the frame";
  EXPECT_EQ(s.frame.Pix, drawn.Pix);

  s.frame.Fill({0, 0, 40, 30}, {1, 1, 1, 255});
  s.comp.Patch(s.frame.Pix, s.bg.Pix, s.ui.Pix, dots, 1, std::vector<PxRect>{{18, 14, 30, 2}});
  EXPECT_EQ(s.comp.Dirty(), (std::vector<PxRect>{{18, 14, 22, 2}, {17, 12, 7, 7}}));
  EXPECT_EQ(s.frame.At(20, 15), drawnAt(20, 15)) << "the dot touching the rect is drawn again";
  EXPECT_EQ(s.frame.At(20, 13), drawnAt(20, 13)) << "over its whole box";
  EXPECT_EQ(s.frame.At(17, 5), (Pixel{1, 1, 1, 255})) << "the dot away from the rect is not drawn";
  EXPECT_EQ(s.frame.At(30, 14), s.Composite(30, 14)) << "the rect was made clean";
  EXPECT_EQ(s.frame.At(30, 13), (Pixel{1, 1, 1, 255})) << "outside the rect nothing was written";

  // The dots did not move: the next frame still undoes both of last frame's boxes.
  s.Restore();
  EXPECT_EQ(s.comp.Dirty().size(), 2u);
}

// A rect repainted across a dot's box while the dots stand still: after the patch, the next
// frame's restore of the box gives the new layer there, not what the box held before.
TEST(Compositor, RestoreAfterAPatchGivesTheRepaintedLayerInTheBox) {
  Scene s;
  const std::vector<Dot> dots = {{20.5, 15.5, 3, kWhite}};
  s.Restore();
  s.Grains(dots);
  const PxRect repainted{18, 14, 10, 3};  // across the box's right part and beyond it
  s.ui.Fill(repainted, {40, 20, 10, 120});
  s.comp.Patch(s.frame.Pix, s.bg.Pix, s.ui.Pix, dots, 1, std::vector<PxRect>{repainted});
  s.Restore();
  EXPECT_EQ(s.frame.Pix, s.C());
}

// The dots by the plain rule, one after another over the whole of each box: a dot's pixel
// is its colour over the background, by its coverage and opacity, under the layer; opaque UI
// hides it. Dots touching no clip rect (when given) are left out. The boxes drawn are
// returned.
std::vector<PxRect> PlainDots(Layer& frame, const Layer& bg, const Layer& ui, const std::vector<Dot>& dots,
                              double scale, const std::vector<PxRect>& clip = {}) {
  std::vector<PxRect> boxes;
  for (const Dot& dot : dots) {
    const double cx = dot.X * scale, cy = dot.Y * scale, r = dot.R * scale;
    auto edge = [](double v, int hi) { return std::clamp(v, 0.0, double(hi)); };
    const int x0 = int(edge(std::floor(cx - r - 1), frame.W)), y0 = int(edge(std::floor(cy - r - 1), frame.H));
    const int x1 = int(edge(std::ceil(cx + r + 1), frame.W)), y1 = int(edge(std::ceil(cy + r + 1), frame.H));
    const PxRect box{x0, y0, x1 - x0, y1 - y0};
    if (box.W < 1 || box.H < 1 || box.W * box.H > kMaxDotBox) continue;
    if (!clip.empty() && std::ranges::none_of(clip, [&](const PxRect& c) { const PxRect o = c.Intersect(box); return o.W > 0 && o.H > 0; }))
      continue;
    auto cover = [&](int x, int y) {
      return std::clamp(0.5 + r - std::sqrt((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy)), 0.0, 1.0);
    };
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += cover(x, y);
    if (sum <= 0) continue;
    const double alpha = dot.C.Alpha() / 255.0 * std::min(1.0, std::numbers::pi * r * r / sum);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const double t = cover(x, y) * alpha;
        const Pixel u = ui.At(x, y), b = bg.At(x, y);
        if (t <= 0 || u[3] == 255) continue;
        Pixel out{0, 0, 0, 255};
        for (int c = 0; c < 3; ++c) {
          const double m = b[c] * (1 - t) + double((dot.C.ARGB >> (8 * c)) & 0xFF) * t;
          out[c] = uint8_t(u[c] + m * (255 - u[3]) / 255 + 0.5);
        }
        frame.Set(x, y, out);
      }
    }
    boxes.push_back(box);
  }
  return boxes;
}

// Frame after frame of random dots over random layers: moving halos with their cores and
// dots over one another, boxes cut by the frame's edges, repainted rects, frames whose dots
// stand still. Restore then Grains, and Patch, give the plain rule's pixels (last frame's
// boxes and the rects composited anew, then the dots in order) and its Dirty.
TEST(Compositor, FramesOfDotsAndRestoresGiveThePlainRule) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    const int w = 8 + int(rng() % 120), h = 8 + int(rng() % 70);
    const double scale = round % 3 == 0 ? 1.5 : 1;
    SCOPED_TRACE(testing::Message() << round << ": " << w << "x" << h << " scale " << scale);
    Layer bg(w, h), ui(w, h);
    for (size_t i = 0; i < bg.Pix.size(); ++i) bg.Pix[i] = uint8_t(i % 4 == 3 ? 255 : rng());
    if (round % 5 != 4) FillRandomRuns(ui, rng, 12);
    // Opaque UI over a corner and an edge of the frame: dots wholly behind it, some of them
    // cut by the frame's edges down to pixels they do not cover.
    if (round % 3 == 1) ui.Fill({w / 3, h / 4, w - w / 3, h - h / 4}, {10, 20, 30, 255});
    Compositor comp;
    Layer frame(w, h), want(w, h);
    comp.Reset(w, h);
    comp.ComposeWhole(frame.Pix, bg.Pix, ui.Pix, ui.ComputeSpans());
    want.Pix = PlainComposite(ui, bg);
    std::vector<PxRect> last;  // the plain rule's boxes of the frame before
    std::vector<Dot> dots;
    for (int f = 0; f < 6; ++f) {
      SCOPED_TRACE(testing::Message() << "frame " << f);
      std::vector<PxRect> rects;
      for (int k = int(rng() % 3); k > 0; --k)
        rects.push_back({int(rng() % w) - 4, int(rng() % h) - 4, int(rng() % 20), int(rng() % 12)});
      const bool still = f > 0 && rng() % 4 == 0;
      if (!still) {
        dots.clear();
        for (int k = int(rng() % 14); k > 0; --k) {
          const double x = double(rng() % (w + 10)) / scale - 5, y = double(rng() % (h + 10)) / scale - 5;
          const double r = 0.2 + double(rng() % 30) / 10;
          const Color c{uint32_t(rng() % 256) << 24 | (uint32_t(rng()) & 0xFFFFFF)};
          dots.push_back({x + double(rng() % 8) / 8, y, 3.2 * r, c});  // a halo ...
          if (rng() % 3) dots.push_back({x, y + double(rng() % 8) / 8, r, c});  // ... and its core
        }
      }
      std::vector<PxRect> wantDirty;
      if (still) {
        // Only the rects are made clean and the dots touching them drawn again.
        for (const PxRect& r : rects) {
          const PxRect c = r.Intersect({0, 0, w, h});
          if (c.W <= 0 || c.H <= 0) continue;
          wantDirty.push_back(c);
          for (int y = c.Y; y < c.Y + c.H; ++y)
            for (int x = c.X; x < c.X + c.W; ++x) want.Set(x, y, Over(ui.At(x, y), bg.At(x, y)));
        }
        if (!wantDirty.empty()) {
          const std::vector<PxRect> clip = wantDirty;
          for (const PxRect& box : PlainDots(want, bg, ui, dots, scale, clip)) wantDirty.push_back(box);
        }
        comp.Patch(frame.Pix, bg.Pix, ui.Pix, dots, scale, rects);
      } else {
        wantDirty = last;
        for (const PxRect& r : rects)
          if (r.W > 0 && r.H > 0) wantDirty.push_back(r);
        for (const PxRect& r : wantDirty) {
          const PxRect c = r.Intersect({0, 0, w, h});
          for (int y = c.Y; y < c.Y + c.H; ++y)
            for (int x = c.X; x < c.X + c.W; ++x) want.Set(x, y, Over(ui.At(x, y), bg.At(x, y)));
        }
        last = PlainDots(want, bg, ui, dots, scale);
        wantDirty.insert(wantDirty.end(), last.begin(), last.end());
        comp.Restore(frame.Pix, bg.Pix, ui.Pix, rects);
        comp.Grains(frame.Pix, bg.Pix, ui.Pix, dots, scale);
      }
      ASSERT_EQ(frame.Pix, want.Pix);
      EXPECT_EQ(comp.Dirty(), wantDirty);
    }
  }
}

TEST(CellRects, MarksTouchedCellsAndMergesRunsPerGridRow) {
  struct Case {
    const char* name;
    std::vector<PxRect> rects;
    int W, H;
    std::vector<PxRect> want;
  } cases[] = {
      {"small rect", {{3, 3, 2, 2}}, 100, 100, {{0, 0, 8, 8}}},
      {"whole frame", {{0, 0, 100, 100}}, 100, 100, {{0, 0, 100, 100}}},
      {"across a cell edge", {{7, 0, 2, 1}}, 100, 100, {{0, 0, 16, 8}}},
      {"two runs and a merge", {{0, 0, 3, 3}, {30, 2, 3, 3}, {9, 9, 20, 1}}, 100, 100,
       {{0, 0, 8, 8}, {24, 0, 16, 8}, {8, 8, 24, 8}}},
      {"clamped at the edge", {{95, 95, 50, 50}, {-9, -9, 10, 10}}, 100, 100, {{0, 0, 8, 8}, {88, 88, 12, 12}}},
      // A rect's run continues down the grid rows while its ends stay; a box that widens it
      // on one row cuts it there, a box apart from it runs down rows of its own.
      {"runs down the rows", {{3, 3, 30, 40}, {40, 20, 3, 3}, {60, 20, 3, 12}}, 100, 100,
       {{0, 0, 40, 16}, {0, 16, 48, 8}, {56, 16, 8, 16}, {0, 24, 40, 24}}},
      {"outside", {{100, 0, 5, 5}, {0, -5, 5, 5}}, 100, 100, {}},
      {"no rects", {}, 100, 100, {}},
      {"empty frame", {{0, 0, 5, 5}}, 0, 100, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CellRects(c.rects, c.W, c.H, 8), c.want);
  }
}

// Over random rects, frames and cell sizes, the rects cover exactly the pixels of the cells
// the rects touch (the plain rule, a cell at a time), each pixel once.
TEST(CellRects, CoverEachTouchedCellOnce) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const int W = 1 + int(rng() % 90), H = 1 + int(rng() % 90), cell = 1 + int(rng() % 9);
    std::vector<PxRect> rects(rng() % 7);
    for (PxRect& r : rects)
      r = {int(rng() % 110) - 10, int(rng() % 110) - 10, int(rng() % 40), int(rng() % 40)};
    SCOPED_TRACE(testing::Message() << round << ": " << W << "x" << H << " cells of " << cell);
    std::vector<int> want(size_t(W) * H, 0), got(size_t(W) * H, 0);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const PxRect c{x / cell * cell, y / cell * cell, cell, cell};
        want[size_t(y) * W + x] = std::ranges::any_of(rects, [&](const PxRect& r) {
          const PxRect in = r.Intersect({0, 0, W, H});
          return in.W > 0 && in.H > 0 && in.Intersect(c).W > 0 && in.Intersect(c).H > 0;
        });
      }
    }
    for (const PxRect& r : CellRects(rects, W, H, cell)) {
      ASSERT_TRUE(r.W > 0 && r.H > 0 && r.X >= 0 && r.Y >= 0 && r.X + r.W <= W && r.Y + r.H <= H);
      for (int y = r.Y; y < r.Y + r.H; ++y)
        for (int x = r.X; x < r.X + r.W; ++x) ++got[size_t(y) * W + x];
    }
    ASSERT_EQ(got, want);
  }
}

}  // namespace
}  // namespace ui
