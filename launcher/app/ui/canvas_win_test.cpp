#include "launcher/app/ui/canvas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "launcher/app/ui/surface.h"
#include "testing/golden.h"
#include "testing/matchers.h"

namespace ui {
namespace {

using testing_support::FailsWithText;
using testing_support::IsOk;

class CanvasTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_THAT(win32::GdiplusStartup(), IsOk()); }
  static void TearDownTestSuite() { win32::GdiplusShutdown(); }

  // A cleared w x h buffer (DIB memory starts transparent black).
  static Backbuffer Buffer(int w, int h) {
    auto buffer = NewBackbuffer(w, h);
    EXPECT_THAT(buffer, IsOk());
    return buffer ? std::move(*buffer) : Backbuffer();
  }

  // The pixel as 0xAARRGGBB (premultiplied), after a flush.
  static uint32_t At(const Backbuffer& b, int x, int y) {
    const uint8_t* p = b.Pixels().data() + (static_cast<size_t>(y) * b.W() + x) * 4;
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
  static uint8_t Alpha(const Backbuffer& b, int x, int y) { return At(b, x, y) >> 24; }

  // Whether any pixel outside the pixel rect has ink.
  static bool InkOutside(const Backbuffer& b, const PxRect& r) {
    for (int y = 0; y < b.H(); ++y)
      for (int x = 0; x < b.W(); ++x)
        if (Alpha(b, x, y) != 0 && !(x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H)) return true;
    return false;
  }
  static bool Blank(const Backbuffer& b) { return !InkOutside(b, PxRect{}); }
  static std::vector<uint8_t> Bytes(const Backbuffer& b) { return {b.Pixels().begin(), b.Pixels().end()}; }

  // A 40 x 30 picture with soft alpha growing to the right; clearColumns makes every ninth
  // column transparent.
  static Picture SoftPicture(bool clearColumns) {
    Picture picture = Picture::Sized(40, 30);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        uint8_t* p = picture.At(x, y);
        p[0] = uint8_t(x * 6);
        p[1] = 180;
        p[2] = uint8_t(y * 8);
        p[3] = uint8_t(clearColumns && x % 9 == 0 ? 0 : std::min(255, 60 + x * 5));
      }
    }
    return picture;
  }

  Fonts fonts_;
};

TEST_F(CanvasTest, BackbufferRefusesBadSizesAndClosesOnce) {
  EXPECT_THAT(NewBackbuffer(0, 5), FailsWithText("win32: bad DIB size"));
  Backbuffer buffer = Buffer(4, 3);
  ASSERT_NE(buffer.G(), nullptr);
  EXPECT_EQ(buffer.Pixels().size(), 4u * 3 * 4);
  buffer = Buffer(2, 2);  // the old buffer is closed, graphics first
  EXPECT_EQ(buffer.W(), 2);
  buffer.Close();
  buffer.Close();
  EXPECT_EQ(buffer.G(), nullptr);
  EXPECT_TRUE(buffer.Pixels().empty());
  buffer.Flush();  // harmless when closed
  EXPECT_THAT(win32::GdipFailures(), ::testing::IsEmpty());
}

TEST_F(CanvasTest, OpaqueFillOfAnIntegerRectIsExactAtEveryScale) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Backbuffer b = Buffer(40, 30);
    Canvas canvas(b, scale, fonts_);
    canvas.FillRect(R(2, 3, 5, 4), Color{0xFF336699});
    b.Flush();
    const PxRect px = R(2, 3, 5, 4).ToPx(scale);
    for (int y = 0; y < b.H(); ++y) {
      for (int x = 0; x < b.W(); ++x) {
        const bool inside = x >= px.X && x < px.X + px.W && y >= px.Y && y < px.Y + px.H;
        ASSERT_EQ(At(b, x, y), inside ? 0xFF336699u : 0u) << x << "," << y;
      }
    }
  }
}

TEST_F(CanvasTest, RoundedRectsStayInsideTheirRect) {
  const Rect r = R(4, 5, 30, 16);
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Backbuffer plain = Buffer(80, 60), zero = Buffer(80, 60), huge = Buffer(80, 60);
    Canvas(plain, scale, fonts_).FillRect(r, Color{0xFFFFFFFF});
    Canvas(zero, scale, fonts_).FillRound(r, 0, Color{0xFFFFFFFF});
    Canvas(zero, scale, fonts_).FillRound(r, 0.2 / scale, Color{0xFFFFFFFF});  // diameter under a pixel
    Canvas(huge, scale, fonts_).FillRound(r, 1000, Color{0xFFFFFFFF});
    for (Backbuffer* b : {&plain, &zero, &huge}) b->Flush();

    EXPECT_EQ(Bytes(zero), Bytes(plain));
    // A radius beyond half the rect makes a pill: capped arcs, nothing outside.
    const PxRect px = r.ToPx(scale);
    EXPECT_FALSE(InkOutside(huge, px));
    EXPECT_EQ(Alpha(huge, px.X + px.W / 2, px.Y + px.H / 2), 255);
    EXPECT_EQ(Alpha(huge, px.X, px.Y), 0);
  }
}

TEST_F(CanvasTest, RoundRingFillsTheBandBetweenItsRectsOnly) {
  const Rect outer = R(4, 4, 40, 30), inner = R(12, 10, 24, 18);
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Backbuffer b = Buffer(100, 80);
    Canvas(b, scale, fonts_).FillRoundRing(outer, 6, inner, 3, Color{0xFFFFFFFF});
    b.Flush();
    const PxRect o = outer.ToPx(scale), in = inner.ToPx(scale);
    EXPECT_FALSE(InkOutside(b, o));
    EXPECT_EQ(Alpha(b, o.X, o.Y), 0) << "outer corner";
    EXPECT_EQ(Alpha(b, in.X + in.W / 2, in.Y + in.H / 2), 0) << "the hole";
    EXPECT_GT(Alpha(b, in.X, in.Y), 0) << "the hole's rect's corner, outside its arc, is band";
    EXPECT_EQ(Alpha(b, o.X + (in.X - o.X) / 2, o.Y + o.H / 2), 255) << "left band";
    EXPECT_EQ(Alpha(b, o.X + o.W / 2, o.Y + (in.Y - o.Y) / 2), 255) << "top band";
  }
  // With the clip inside the hole there is nothing to see.
  Backbuffer b = Buffer(100, 80);
  Canvas k(b, 1, fonts_);
  k.SetBaseClip(0, 0, 100, 80);
  k.ClipRect(R(16, 14, 16, 10));
  k.FillRoundRing(outer, 6, inner, 3, Color{0xFFFFFFFF});
  b.Flush();
  EXPECT_TRUE(Blank(b));
}

TEST_F(CanvasTest, StrokeRoundKeepsItsPenInsideTheRect) {
  const Rect r = R(4, 5, 30, 16);
  struct Row {
    double scale, width;
    int edgeRows;  // pixel rows the top edge covers
  } rows[] = {
      {1, 2, 2},
      {2, 1, 2},  // a 2-pixel pen, still inset by half a design unit
      {2, 2, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "scale " << row.scale << " width " << row.width);
    Backbuffer b = Buffer(80, 60);
    Canvas(b, row.scale, fonts_).StrokeRound(r, 6, Color{0xFFFFFFFF}, row.width);
    b.Flush();
    const PxRect px = r.ToPx(row.scale);
    EXPECT_FALSE(InkOutside(b, px));
    const int midX = px.X + px.W / 2;
    for (int y = 0; y < row.edgeRows; ++y) {
      EXPECT_EQ(Alpha(b, midX, px.Y + y), 255) << "top row " << y;
      EXPECT_EQ(Alpha(b, midX, px.Y + px.H - 1 - y), 255) << "bottom row " << y;
    }
    EXPECT_EQ(Alpha(b, midX, px.Y + row.edgeRows), 0);
  }
  // Wine draws a pen of exactly one pixel aliased on GDI's pixel grid, half a pixel below
  // and right of where GDI+ puts it, so that one is held only to its rect grown by a pixel.
  Backbuffer b = Buffer(80, 60);
  Canvas(b, 1, fonts_).StrokeRound(r, 6, Color{0xFFFFFFFF}, 1);
  b.Flush();
  EXPECT_FALSE(InkOutside(b, PxRect{4, 5, 31, 17}));
}

TEST_F(CanvasTest, ThinPensDrawOnePixel) {
  Backbuffer b = Buffer(30, 20);
  Canvas canvas(b, 1, fonts_);
  canvas.Line(2, 10, 28, 10, Color{0xFFFFFFFF}, 0.2);
  b.Flush();
  int coverage = 0;  // the column's ink, in alpha steps: one pixel's worth is 255
  for (int y = 0; y < b.H(); ++y) coverage += Alpha(b, 15, y);
  EXPECT_NEAR(coverage, 255, 40);
}

TEST_F(CanvasTest, MultiStopFillsNeedTwoColoursAndMatchingStops) {
  const Rect r = R(2, 2, 20, 30);
  const Color three[] = {Color{0xFF000000}, Color{0xFFFF0000}, Color{0xFFFFFFFF}};
  const double two[] = {0, 1};
  Backbuffer b = Buffer(30, 40), pair = Buffer(30, 40);
  Canvas canvas(b, 1, fonts_);
  const double points[] = {2, 2, 22, 2, 12, 30};
  canvas.FillRoundStops(r, 4, std::span(three, 1), two, true);
  canvas.FillPolygonStops(points, r, std::span(three, 1), two);
  b.Flush();
  EXPECT_TRUE(Blank(b));

  // Three colours but two stops: the first and last colours alone.
  canvas.FillRoundStops(r, 4, three, two, true);
  Canvas(pair, 1, fonts_).FillRoundGradient(r, 4, three[0], three[2], true);
  b.Flush();
  pair.Flush();
  EXPECT_EQ(Bytes(b), Bytes(pair));
  EXPECT_EQ(At(b, 12, 17) >> 16 & 0xFF, At(b, 12, 17) & 0xFF);  // grey, no red stop
}

TEST_F(CanvasTest, ClipsIntersectAndResetToTheBaseClip) {
  Backbuffer b = Buffer(20, 20);
  Canvas canvas(b, 1, fonts_);
  const double segment[] = {1, 1, 15, 15};
  canvas.ClipPolygon(segment);  // two points: an empty clip
  canvas.FillRect(R(0, 0, 20, 20), Color{0xFFFFFFFF});
  b.Flush();
  EXPECT_TRUE(Blank(b));

  canvas.ResetClip();  // no base clip: no clip at all
  canvas.FillRect(R(0, 0, 20, 20), Color{0xFF000080});
  b.Flush();
  EXPECT_EQ(At(b, 19, 19), 0xFF000080u);

  canvas.SetBaseClip(0, 0, 10, 10);
  canvas.ClipRect(R(0, 0, 5, 5));
  canvas.ResetClip();
  canvas.FillRect(R(0, 0, 20, 20), Color{0xFFFFFFFF});
  b.Flush();
  EXPECT_EQ(At(b, 9, 9), 0xFFFFFFFFu);
  EXPECT_EQ(At(b, 10, 9), 0xFF000080u);
}

// A rounded clip wholly outside the clip leaves nothing to draw into, whether the canvas
// draws into the pixels itself or through GDI+; the base clip comes back on reset.
TEST_F(CanvasTest, ARoundedClipOutsideTheClipIsEmpty) {
  for (bool bare : {false, true}) {
    SCOPED_TRACE(bare ? "through GDI+" : "into the pixels");
    Backbuffer b = Buffer(20, 20);
    std::optional<Canvas> canvas;
    if (bare) {
      canvas.emplace(b.G(), 1, fonts_);
    } else {
      canvas.emplace(b, 1, fonts_);
    }
    canvas->SetBaseClip(0, 0, 10, 10);
    canvas->ClipRound(R(12, 12, 6, 6), 2);
    canvas->FillRect(R(0, 0, 20, 20), Color{0xFFFFFFFF});
    canvas->FillRound(R(1, 1, 18, 18), 3, Color{0xFFFFFFFF});
    canvas->Line(0, 0, 20, 20, Color{0xFFFFFFFF}, 2);
    b.Flush();
    EXPECT_TRUE(Blank(b));
    canvas->ResetClip();
    canvas->FillRect(R(0, 0, 20, 20), Color{0xFF000080});
    b.Flush();
    EXPECT_EQ(At(b, 9, 9), 0xFF000080u);
    EXPECT_EQ(At(b, 10, 10), 0u);
  }
}

// Drawing whose bounds miss the clip is skipped; what reaches into the clip, however
// little, must still draw there exactly as without the clip.
TEST_F(CanvasTest, DrawingThatReachesIntoTheClipStillDraws) {
  const PxRect clip{40, 20, 10, 10};
  const Color c{0xFFE0C080};
  const double hole[] = {30, 10, 60, 10, 60, 40, 30, 40};  // holds the clip, sticks out of the outline
  const double outline[] = {0, 0, 36, 0, 36, 50, 0, 50};
  const double line[] = {10, 18.5, 80, 18.5};  // its pen reaches one row into the clip
  struct Case {
    const char* name;
    std::function<void(Canvas&)> draw;
  } cases[] = {
      {"rect ending one pixel inside", [&](Canvas& k) { k.FillRect(R(0, 0, 41, 50), c); }},
      {"round ending one pixel inside", [&](Canvas& k) { k.FillRound(R(49, 0, 30, 50), 4, c); }},
      {"circle", [&](Canvas& k) { k.FillCircle(56, 25, 7, c); }},
      {"outline of a round rect", [&](Canvas& k) { k.StrokeRound(R(20, 5, 21, 40), 3, c, 1); }},
      {"band whose hole misses the clip's left column",
       [&](Canvas& k) { k.FillRoundRing(R(30, 2, 50, 46), 4, R(41, 12, 30, 26), 0, c); }},
      {"hole outside its outline", [&](Canvas& k) {
         const Points holes[] = {hole};
         k.FillPolygon(c, outline, holes);
       }},
      {"thick line", [&](Canvas& k) { k.Line(line[0], line[1], line[2], line[3], c, 5); }},
      {"unclipped text from a rect of no size",
       [&](Canvas& k) { k.Text("WWWWWWWW", R(12, 18, 0, 0), {14, Weight::Bold}, c, {.NoTrim = true}); }},
      {"outlined text", [&](Canvas& k) {
         k.TextOutlined("MMMM", R(30, 14, 40, 20), {16, Weight::Heading}, c, Color{0xFF000000}, 2,
                        {.H = Align::Center, .V = Align::Center});
       }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Backbuffer clipped = Buffer(90, 50), whole = Buffer(90, 50);
    Canvas a(clipped, 1, fonts_), b(whole, 1, fonts_);
    a.SetBaseClip(0, 0, 90, 50);
    a.ClipRect(R(clip.X, clip.Y, clip.W, clip.H));
    row.draw(a);
    row.draw(b);
    clipped.Flush();
    whole.Flush();
    EXPECT_FALSE(InkOutside(clipped, clip));
    int ink = 0;
    for (int y = clip.Y; y < clip.Y + clip.H; ++y) {
      for (int x = clip.X; x < clip.X + clip.W; ++x) {
        ASSERT_EQ(At(clipped, x, y), At(whole, x, y)) << x << "," << y;
        ink += Alpha(whole, x, y) != 0;
      }
    }
    EXPECT_GT(ink, 0) << "the case must reach into the clip";
  }
}

// Path text (outlined) and drawn text take the same rows for every line alignment: a label
// over its shadow, moved down 3, shows the shadow 3 below. (Wine's path text used to stay at
// the top of its rect, 18 pixels above drawn text in this rect at 21 pixels.)
TEST_F(CanvasTest, OutlinedTextSitsOnTheRowsOfDrawnText) {
  // The first and last row with ink above half alpha.
  auto rows = [](const Backbuffer& b) {
    int top = -1, bottom = -1;
    for (int y = 0; y < b.H(); ++y) {
      for (int x = 0; x < b.W(); ++x) {
        if (Alpha(b, x, y) > 128) {
          if (top < 0) top = y;
          bottom = y;
        }
      }
    }
    return std::pair{top, bottom};
  };
  const Rect r = R(10, 10, 200, 60);
  for (Align v : {Align::Near, Align::Center, Align::Far}) {
    for (Font font : {Font{21, Weight::Heading}, Font{34, Weight::Regular}}) {
      SCOPED_TRACE(testing::Message() << "v " << int(v) << ", size " << font.Size);
      const TextOpts opts{.H = Align::Center, .V = v};
      Backbuffer drawn = Buffer(220, 80), path = Buffer(220, 80);
      Canvas a(drawn, 1, fonts_), b(path, 1, fonts_);
      a.Text("PLAY", r, font, Color{0xFFFFFFFF}, opts);
      b.TextOutlined("PLAY", r, font, Color{0xFFFFFFFF}, Color{0}, 0, opts);
      drawn.Flush();
      path.Flush();
      const auto [drawnTop, drawnBottom] = rows(drawn);
      const auto [pathTop, pathBottom] = rows(path);
      ASSERT_GE(drawnTop, 0);
      EXPECT_NEAR(pathTop, drawnTop, 1);
      EXPECT_NEAR(pathBottom, drawnBottom, 1);
    }
  }
}

// A wrapped text shows the lines it is fitted to, also when its first line just fits the
// box: that line is drawn as it is drawn alone, with all its words, and the rest shows on
// the line below. From the line's own width to a few pixels more, at each alignment.
TEST_F(CanvasTest, AWrappedLineThatJustFitsItsBoxKeepsItsLastWord) {
  const Font font{13, Weight::Regular};
  const std::string first = "Repaired ship plans, quest texts and storage faults.";
  const std::string text = first + " The launcher";
  Backbuffer probe = Buffer(8, 8);
  Canvas measure(probe, 1, fonts_);
  const double firstW = measure.Measure(first, font).W;
  const int lineH = static_cast<int>(measure.Measure("A", font).H);
  const int w = static_cast<int>(firstW) + 8, h = 3 * lineH;
  for (double extra : {0.0, 0.25, 0.5, 1.0, 2.0, 3.0}) {
    for (Align align : {Align::Near, Align::Center, Align::Far}) {
      SCOPED_TRACE(testing::Message() << "box " << extra << " wider than the line, align " << int(align));
      const Rect box = R(2, 0, firstW + extra, 2 * lineH + 2);
      Backbuffer wrapped = Buffer(w, h), alone = Buffer(w, h);
      Canvas a(wrapped, 1, fonts_), b(alone, 1, fonts_);
      a.Text(text, box, font, Color{0xFFFFFFFF}, {.H = align, .Wrap = true});
      b.Text(first, box, font, Color{0xFFFFFFFF}, {.H = align});
      wrapped.Flush();
      alone.Flush();
      int differ = 0;
      bool below = false;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          if (y < lineH) differ += At(wrapped, x, y) != At(alone, x, y);
          if (y >= lineH) below = below || Alpha(wrapped, x, y) != 0;
        }
      }
      EXPECT_EQ(differ, 0) << "pixels of the first line that differ from it drawn alone";
      EXPECT_TRUE(below) << "no second line";
    }
  }
}

TEST_F(CanvasTest, ShineSweepsInsideItsRectAndDropsAnEarlierClip) {
  Backbuffer b = Buffer(140, 20);
  Canvas canvas(b, 1, fonts_);
  canvas.SetBaseClip(0, 0, 140, 20);
  const Rect r = R(10, 4, 100, 12);
  canvas.Shine(r, 0, 0.5, 40);  // the band spans r.X + 30 .. r.X + 70, brightest in its middle
  b.Flush();
  EXPECT_EQ(Alpha(b, 10 + 28, 10), 0);
  EXPECT_GT(Alpha(b, 10 + 35, 10), 0);
  EXPECT_GT(Alpha(b, 10 + 50, 10), Alpha(b, 10 + 35, 10));
  EXPECT_EQ(Alpha(b, 10 + 72, 10), 0);
  EXPECT_EQ(Alpha(b, 10 + 50, 2), 0);  // above r

  canvas.ClipRect(R(0, 0, 1, 1));
  canvas.Shine(r, 0, 0.5, 40);
  canvas.FillRect(R(0, 0, 140, 20), Color{0xFF000000});  // the 1 x 1 clip is gone
  b.Flush();
  EXPECT_EQ(At(b, 139, 19), 0xFF000000u);
}

TEST_F(CanvasTest, PolygonsAndPolylines) {
  Backbuffer b = Buffer(30, 30);
  Canvas canvas(b, 1, fonts_);
  const double one[] = {5, 5};
  canvas.Polyline(one, Color{0xFFFFFFFF}, 3);
  b.Flush();
  EXPECT_TRUE(Blank(b));

  const double outline[] = {2, 2, 28, 2, 28, 28, 2, 28};
  const double hole[] = {10, 10, 20, 10, 20, 20, 10, 20};
  const double stub[] = {10, 10, 20, 20};
  const Points holes[] = {hole};
  const Points stubs[] = {stub};
  canvas.FillPolygon(Color{0xFFFFFFFF}, outline, holes);
  b.Flush();
  EXPECT_EQ(Alpha(b, 5, 5), 255);
  EXPECT_EQ(Alpha(b, 15, 15), 0);
  canvas.FillPolygon(Color{0xFFFFFFFF}, outline, stubs);  // a two-point hole is no hole
  b.Flush();
  EXPECT_EQ(Alpha(b, 15, 15), 255);
}

TEST_F(CanvasTest, DrawImageCopiesAtItsSizeAndResamplesOtherwise) {
  Picture picture = Picture::Sized(100, 50);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = picture.At(x, y);
      const bool on = (x + y) % 2 == 0;
      p[0] = on ? 200 : 10;
      p[1] = uint8_t(x * 2);
      p[2] = uint8_t(y * 5);
      p[3] = 255;
    }
  }
  auto image = NewImage(picture);
  ASSERT_THAT(image, IsOk());
  EXPECT_TRUE(image->Ref().Opaque);
  EXPECT_FALSE(NewImage(SoftPicture(false))->Ref().Opaque);
  const std::vector<uint8_t> bgra = ToPARGB(picture);

  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Backbuffer b = Buffer(240, 120);
    Canvas(b, scale, fonts_).DrawImage(image->Ref(), R(3 / scale, 2 / scale, 100 / scale, 50 / scale));
    b.Flush();
    for (int y = 0; y < 50; ++y) {
      ASSERT_EQ(std::memcmp(b.Pixels().data() + ((y + 2) * 240 + 3) * 4, bgra.data() + y * 400, 400), 0) << y;
    }
  }
  Backbuffer wide = Buffer(240, 120);
  Canvas canvas(wide, 1, fonts_);
  canvas.DrawImage(image->Ref(), R(3, 2, 101, 50));
  wide.Flush();
  bool same = true;
  for (int y = 0; y < 50 && same; ++y) same = std::memcmp(wide.Pixels().data() + ((y + 2) * 240 + 3) * 4, bgra.data() + y * 400, 400) == 0;
  EXPECT_FALSE(same);

  ImageRef ref = image->Ref();
  image->Close();
  image->Close();
  EXPECT_FALSE(image->Ref());
  Backbuffer none = Buffer(120, 60);
  Canvas(none, 1, fonts_).DrawImage(image->Ref(), R(0, 0, 100, 50));
  Canvas(none, 1, fonts_).DrawImage(ImageRef{}, R(0, 0, 100, 50));
  none.Flush();
  EXPECT_TRUE(Blank(none));
  EXPECT_EQ(ref.W, 100);
  EXPECT_THAT(NewImage(Picture{}), FailsWithText("gdiplus: bad bitmap 0x0 (0 bytes)"));
}

// On clear pixels a copied picture is the picture drawn: at its size under a pixel clip
// (copied), resampled, and under a rounded clip (both drawn).
TEST_F(CanvasTest, CopyImageOnClearPixelsGivesWhatDrawImageGives) {
  auto image = NewImage(SoftPicture(true));
  ASSERT_THAT(image, IsOk());
  const ImageRef pic = image->Ref();
  double scale = 1;
  // The picture copied, or drawn.
  auto put = [](Canvas& k, bool copy, const ImageRef& p, const Rect& r) {
    copy ? k.CopyImage(p, r) : k.DrawImage(p, r);
  };
  struct Case {
    const char* name;
    std::function<void(Canvas&, bool)> draw;
  } cases[] = {
      {"at its size, cut by the clip",
       [&](Canvas& k, bool copy) { put(k, copy, pic, R(-5 / scale, 6 / scale, 40 / scale, 30 / scale)); }},
      {"resampled", [&](Canvas& k, bool copy) { put(k, copy, pic, R(20, 10, 24, 24)); }},
      {"under a rounded clip", [&](Canvas& k, bool copy) {
         k.ClipRound(R(12, 8, 36, 26), 6);
         put(k, copy, pic, R(10 / scale, 6 / scale, 40 / scale, 30 / scale));
       }},
  };
  for (double each : {1.0, 1.5}) {
    scale = each;
    for (const Case& row : cases) {
      SCOPED_TRACE(testing::Message() << row.name << " at " << scale);
      Backbuffer copied = Buffer(80, 60), drawn = Buffer(80, 60);
      for (bool copy : {true, false}) {
        Canvas k(copy ? copied : drawn, scale, fonts_);
        k.SetBaseClip(1, 1, 78, 58);
        row.draw(k, copy);
      }
      copied.Flush();
      drawn.Flush();
      EXPECT_FALSE(Blank(copied));
      ASSERT_EQ(std::memcmp(copied.Pixels().data(), drawn.Pixels().data(), copied.Pixels().size()), 0);
    }
  }
}

// Solid and shaded fills, outlines, pictures and text on a buffer's canvas go straight into
// its pixels (text and resampled pictures through their caches); over a bare graphics
// object they go through GDI+. Both must give the same picture: the same shapes at the same
// places with the same area, the clip kept, translucent colours blended over what is there.
// Only edge pixels may differ: Wine's GDI+ fills by pixel centres, without anti-aliasing,
// and its flattened arcs now and then take a pixel beside an edge.
TEST_F(CanvasTest, DirectDrawingMatchesGdiplus) {
  const Color translucent = Color{0xFF4FD1A5}.A(0.55), dark = Color{0xFF0D2A33}.A(0.8);
  // A picture with soft alpha: its size is drawn as it is, 24 x 24 resampled.
  auto image = NewImage(SoftPicture(false));
  ASSERT_THAT(image, IsOk());
  const ImageRef pic = image->Ref();
  const Font label{.Size = 13, .Weight = Weight::Semibold};
  double scale = 1;
  struct Case {
    const char* name;
    std::function<void(Canvas&)> draw;
  } cases[] = {
      {"opaque rect on whole pixels", [](Canvas& k) { k.FillRect(R(3, 4, 30, 20), Color{0xFFD9B56A}); }},
      {"translucent rect on fractions", [&](Canvas& k) { k.FillRect(R(2.3, 3.6, 40.5, 17.25), translucent); }},
      {"rounded rect", [&](Canvas& k) { k.FillRound(R(4, 5, 60, 30), 8, translucent); }},
      {"rounded rect on fractions", [&](Canvas& k) { k.FillRound(R(4.5, 5.25, 50.5, 22.7), 6.5, dark); }},
      {"pill", [&](Canvas& k) { k.FillRound(R(6, 8, 70, 14), 100, Color{0xFFE2584B}); }},
      {"band between rounded rects",
       [&](Canvas& k) { k.FillRoundRing(R(4, 4, 70, 40), 10, R(10, 9, 58, 30), 6, translucent); }},
      {"band of one pixel", [&](Canvas& k) { k.FillRoundRing(R(8, 8, 60, 30), 6, R(9, 9, 58, 28), 5, dark); }},
      {"layers over each other", [&](Canvas& k) {
         k.FillRound(R(2, 2, 80, 44), 12, dark);
         k.FillRoundRing(R(6, 6, 72, 36), 10, R(12, 12, 60, 24), 6, translucent);
         k.FillRect(R(20, 18, 40, 12), Color{0xFFEFE4C8}.A(0.3));
       }},
      {"under a rect clip", [&](Canvas& k) {
         k.ClipRect(R(15, 10, 30, 14));
         k.FillRound(R(4, 5, 60, 30), 8, translucent);
         k.FillRoundRing(R(4, 4, 70, 40), 10, R(10, 9, 58, 30), 6, dark);
       }},
      {"under a rounded clip", [&](Canvas& k) {
         k.ClipRound(R(10, 6, 50, 30), 12);
         k.FillRect(R(0, 0, 90, 50), translucent);
       }},
      {"vertical and horizontal shades",
       [&](Canvas& k) {
         k.FillRoundGradient(R(4, 4, 60, 40), 8, Color{0xFF1D5A64}, Color{0xFF041016}, true);
         k.FillRoundGradient(R(70.5, 10, 60, 6), 0, translucent.A(0), translucent, false);
       }},
      {"multi-stop shades, vertical and horizontal",
       [&](Canvas& k) {
         const Color three[] = {Color{0xFFFFE3A1}, Color{0xFFE8B450}, translucent};
         const double at[] = {0, 0.3, 1};
         k.FillRoundStops(R(4, 4, 60, 40), 8, three, at, true);
         k.FillRoundStops(R(70.5, 10, 60, 16), 4, three, at, false);
       }},
      {"polygon with a multi-stop shade", [&](Canvas& k) {
         const Color three[] = {Color{0xFFFFF0C0}, Color{0xFFF6C85E}, Color{0xFFD29A38}};
         const double at[] = {0, 0.5, 1};
         const double shape[] = {14, 8.5, 90, 8.5, 96, 14, 96, 40, 90, 46.5, 14, 46.5, 8, 40, 8, 14};
         k.FillPolygonStops(shape, R(8, 8.5, 88, 38), three, at);
       }},
      {"shade under a polygon clip, then the clip reset", [&](Canvas& k) {
         const double shape[] = {14, 8.5, 90, 8.5, 96, 14, 96, 40, 90, 46.5, 14, 46.5, 8, 40, 8, 14};
         k.ClipPolygon(shape);
         k.FillRoundGradient(R(8, 8.5, 88, 19), 0, Color{0xC8FFFCE6}, Color{0x00FFFCE6}, true);
         k.FillRect(R(0, 30, 120, 30), translucent);
         k.ResetClip();
         k.FillRound(R(100, 50, 30, 20), 4, dark);
       }},
      {"outline of a rounded rect", [&](Canvas& k) { k.StrokeRound(R(6.5, 5, 70, 36), 9, translucent, 1.5); }},
      {"picture at its size under a rounded clip", [&](Canvas& k) {
         k.ClipRound(R(12, 8, 36, 26), 6);
         k.DrawImage(pic, R(10 / scale, 6 / scale, 40 / scale, 30 / scale));
       }},
      {"resampled picture", [&](Canvas& k) { k.DrawImage(pic, R(60, 10, 24, 24)); }},
      {"text, shaded text and outlined text", [&](Canvas& k) {
         k.Text("Server news", R(4, 4, 90, 20), label, Color{0xFFEFE4C8}, {});
         k.TextGradient("PLAY", R(60, 30, 60, 24), Font{.Size = 18, .Weight = Weight::Heading}, Color{0xFFFFF0C0},
                        Color{0xFFB8862E}, {.H = Align::Center, .V = Align::Center});
         k.TextOutlined("Velmora", R(4, 30, 80, 30), Font{.Size = 16, .Weight = Weight::Heading}, Color{0xFFD9B56A},
                        Color{0xFF1A0F05}, 1, {.V = Align::Center});
       }},
      {"one text run in two colours", [&](Canvas& k) {
         k.Text("Updates", R(4.25, 3.5, 80, 18), label, translucent, {});
         k.Text("Updates", R(4.25, 40.5, 80, 18), label, Color{0xFFE2584B}, {});
       }},
      {"text under a clip, drawn twice", [&](Canvas& k) {
         k.ClipRect(R(10, 4, 30, 12));
         for (int i = 0; i < 2; ++i) k.Text("Updates", R(4.25, 3.5, 80, 18), label, translucent, {});
       }},
      {"circles and a ring, one cover in two colours", [&](Canvas& k) {
         k.FillCircle(20.3, 20.6, 9.5, translucent);
         k.FillCircle(60.3, 30.6, 9.5, Color{0xFFE2584B});  // the same shape at the same fraction
         k.FillRing(100.5, 40, 20, 16.5, dark);
       }},
      {"polygon with a hole", [&](Canvas& k) {
         const double outline[] = {10, 10, 90, 14.5, 70, 60, 12, 50};
         const double hole[] = {30, 25, 55, 27, 45, 42};
         const Points holes[] = {hole};
         k.FillPolygon(translucent, outline, holes);
       }},
      {"lines, a polyline and an outlined polygon", [&](Canvas& k) {
         k.Line(5, 5, 80.5, 40, Color{0xFFD9B56A}, 1.5);
         const double zig[] = {10, 60, 30, 45, 50, 62, 70, 44};
         k.Polyline(zig, translucent, 2);
         const double tri[] = {90, 10, 130, 20, 100, 50};
         k.StrokePolygon(tri, dark, 1.2);
       }},
      {"shapes under a rounded clip", [&](Canvas& k) {
         k.ClipRound(R(10, 6, 50, 30), 12);
         k.FillCircle(30, 20, 22, translucent);
         k.Line(0, 0, 70, 45, Color{0xFFEFE4C8}, 3);
       }},
      {"reset to the base clip", [&](Canvas& k) {
         k.ClipRect(R(15.5, 10, 30, 14));
         k.ResetClip();
         k.FillRound(R(4, 5, 60, 30), 8, translucent);
       }},
  };
  const Color ground{0xFF071820};
  for (double each : {1.0, 1.5}) {
    scale = each;
    for (const Case& row : cases) {
      SCOPED_TRACE(testing::Message() << row.name << " at " << scale);
      Backbuffer direct = Buffer(140, 80), gdip = Buffer(140, 80);
      Canvas a(direct, scale, fonts_), b(gdip.G(), scale, fonts_);
      for (Canvas* k : {&a, &b}) {
        k->SetBaseClip(1, 1, 138, 78);
        // Under the shapes, something drawn by GDI+ that must be blended over.
        k->FillCircle(30, 25, 18, ground);
        row.draw(*k);
      }
      direct.Flush();
      gdip.Flush();
      // Flat where the direct picture changes by little over the pixel's 3 x 3 block (a
      // shade's step from one row to the next, not an edge).
      auto flat = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = std::clamp(x + dx, 0, 139), ny = std::clamp(y + dy, 0, 79);
            const uint32_t p = At(direct, nx, ny), q = At(direct, x, y);
            for (int shift = 0; shift < 32; shift += 8) {
              if (std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF)) > 6) return false;
            }
          }
        return true;
      };
      double inkDirect = 0, inkGdip = 0;
      int worst = 0;
      for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 140; ++x) {
          const uint32_t p = At(direct, x, y), q = At(gdip, x, y);
          if (x == 0 || y == 0 || x == 139 || y == 79) {
            ASSERT_EQ(p, 0u) << "outside the base clip " << x << "," << y;
          }
          inkDirect += Alpha(direct, x, y) / 255.0;
          inkGdip += Alpha(gdip, x, y) / 255.0;
          if (!flat(x, y)) continue;
          for (int shift = 0; shift < 32; shift += 8) {
            worst = std::max(worst, std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF)));
          }
          if (worst > 3) FAIL() << "flat pixel " << x << "," << y << ": " << std::hex << p << " against " << q;
        }
      }
      EXPECT_NEAR(inkDirect, inkGdip, std::max(8.0, inkGdip * 0.03)) << "ink in pixels";
    }
  }
}

// A label whose colour fades and a shape that slides by fractions of a pixel, as a hover
// animates them, reuse what they drew on the first frame: one text cover for every colour,
// one shape cover for every position within the same eighth of a pixel.
TEST_F(CanvasTest, FadingTextAndSlidingShapesReuseTheirCovers) {
  Backbuffer b = Buffer(120, 60);
  const Font label{.Size = 13, .Weight = Weight::Semibold};
  auto frame = [&](double t) {
    Canvas k(b, 1.5, fonts_);
    k.SetBaseClip(0, 0, 120, 60);
    k.Text("News", R(4, 4, 60, 18), label, Color{0xFFEFE4C8}.A(0.5 + 0.5 * t), {});
    k.FillCircle(40.3 + 0.01 * t, 30, 6, Color{0xFFD9B56A});
    b.Flush();
  };
  frame(0);
  const size_t pictures = fonts_.cache().pictures(), covers = fonts_.cache().covers();
  for (double t : {0.25, 0.5, 1.0}) frame(t);
  EXPECT_EQ(fonts_.cache().pictures(), pictures) << "the text's colour changed, not its cover";
  EXPECT_EQ(fonts_.cache().covers(), covers) << "the circle stayed within an eighth of a pixel";
  Canvas k(b, 1.5, fonts_);
  k.FillCircle(40.5, 30, 6, Color{0xFFD9B56A});
  EXPECT_EQ(fonts_.cache().covers(), covers + 1) << "a circle 0.3 pixels further on";
  fonts_.cache().Clear();
}

// A band whose colour eases keeps its runs: each frame is what a canvas with nothing kept
// paints; a band moved by a fraction of a pixel makes runs of its own.
TEST_F(CanvasTest, AnEasingBandKeepsItsRunsAndAMovedOneMakesNew) {
  auto paint = [&](double x, Color c) {
    Backbuffer b = Buffer(100, 80);
    Canvas k(b, 1.5, fonts_);
    k.SetBaseClip(2, 3, 90, 70);
    k.FillRect(R(0, 0, 70, 50), Color{0x80204060});
    k.FillRoundRing(R(x, 4, 40, 30), 8, R(x + 2.2, 6.2, 35.6, 25.6), 5.8, c);
    b.Flush();
    const std::span<const uint8_t> pix = b.Pixels();
    return std::vector<uint8_t>(pix.begin(), pix.end());
  };
  const Color from{0x30E8C070}, to{0xC0FFF0C0};
  fonts_.cache().Clear();
  (void)paint(4, from);
  ASSERT_EQ(fonts_.cache().shapeRunsKept(), 1u);
  for (double t : {0.4, 1.0}) {
    SCOPED_TRACE(t);
    const std::vector<uint8_t> kept = paint(4, Mix(from, to, t));
    EXPECT_EQ(fonts_.cache().shapeRunsKept(), 1u) << "the colour changed, not the band";
    fonts_.cache().Clear();
    EXPECT_TRUE(paint(4, Mix(from, to, t)) == kept) << "the kept runs fill as fresh ones";
  }
  const std::vector<uint8_t> moved = paint(4.3, to);
  EXPECT_EQ(fonts_.cache().shapeRunsKept(), 2u) << "a band 0.45 pixels further on";
  fonts_.cache().Clear();
  EXPECT_TRUE(paint(4.3, to) == moved);
  fonts_.cache().Clear();
}

// One of everything the views draw with, on a 320 x 200 design sheet.
void PaintSheet(Painter& p) {
  const Color gold{0xFFD9B56A}, ink{0xFFEFE4C8}, field{0xFF0D2A33};
  p.FillRect(R(0, 0, 320, 200), Color{0xFF071820});
  // Shapes.
  p.FillRound(R(8, 8, 56, 28), 8, Danger);
  p.StrokeRound(R(72, 8, 56, 28), 8, gold, 1.5);
  p.FillCircle(150, 22, 13, Success);
  p.FillRing(186, 22, 7, 13, gold);
  const double outline[] = {208, 36, 232, 8, 256, 36};
  const double hole[] = {226, 30, 232, 20, 238, 30};
  const Points holes[] = {hole};
  p.FillPolygon(ink, outline, holes);
  p.Line(264, 10, 312, 34, ink, 0.2);
  const double zigzag[] = {264, 34, 280, 12, 296, 34, 312, 12};
  p.Polyline(zigzag, Danger.A(0.7), 2.5);
  // Gradients and the progress highlight.
  p.FillRoundGradient(R(8, 44, 96, 20), 10, gold, Danger, false);
  p.FillRoundGradient(R(112, 44, 40, 20), 4, field, ink, true);
  const Color stops3[] = {Danger, gold, Success};
  const double at3[] = {0, 0.3, 1};
  p.FillRoundStops(R(160, 44, 72, 20), 6, stops3, at3, false);
  const double diamond[] = {276, 42, 296, 54, 276, 66, 256, 54};
  p.FillPolygonStops(diamond, R(256, 42, 40, 24), stops3, at3);
  p.FillRound(R(8, 70, 304, 10), 5, field);
  p.Shine(R(8, 70, 304, 10), 5, 0.35, 60);
  // The four weights.
  const char* names[] = {"Regular", "Semibold", "Bold", "Heading"};
  const Weight weights[] = {Weight::Regular, Weight::Semibold, Weight::Bold, Weight::Heading};
  for (int i = 0; i < 4; ++i) {
    p.Text(names[i], R(8 + 78 * i, 86, 76, 20), Font{.Size = 15, .Weight = weights[i]}, ink,
           TextOpts{.H = Align::Center, .V = Align::Center});
  }
  // Gradient and outlined text.
  p.TextGradient("Quelmark", R(8, 110, 172, 36), Font{.Size = 28, .Weight = Weight::Heading}, Color{0xFFFFF0C0},
                 Color{0xFFB07A2A}, TextOpts{.V = Align::Center});
  p.TextOutlined("PLAY", R(184, 110, 128, 36), Font{.Size = 28, .Weight = Weight::Bold}, ink, Color{0xFF3A1A0A}, 1.5,
                 TextOpts{.H = Align::Center, .V = Align::Center});
  // Trimming: a path cut in its middle, a sentence cut at a character, wrapped lines whose
  // last ends in an ellipsis after a word.
  p.Text("C:\\Games\\Quelmark\\client\\data\\textures\\terrain.pak", R(8, 150, 150, 16),
         Font{.Size = 12, .Weight = Weight::Regular}, ink, TextOpts{.Path = true});
  p.Text("A line far too long for the box it is given", R(8, 168, 150, 16), Font{.Size = 12, .Weight = Weight::Regular},
         ink, {});
  p.FillRect(R(170, 150, 142, 44), field);
  p.Text("Words wrap over the lines of the box and end in an ellipsis when they run out of room", R(170, 150, 142, 44),
         Font{.Size = 12, .Weight = Weight::Semibold}, gold, TextOpts{.Wrap = true});
}

TEST_F(CanvasTest, ToolkitSheetMatchesItsGoldens) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Backbuffer b = Buffer(320 * scale, 200 * scale);
    Canvas canvas(b, scale, fonts_);
    PaintSheet(canvas);
    b.Flush();
    const std::vector<uint8_t> rgba = testing_support::SwapRedBlue(b.Pixels());
    EXPECT_TRUE(testing_support::MatchesGolden(b.W(), b.H(), rgba,
                                               fmt::format("{}/toolkit_sheet_x{}.png", UI_TESTDATA, scale), 1));
  }
}

}  // namespace
}  // namespace ui
