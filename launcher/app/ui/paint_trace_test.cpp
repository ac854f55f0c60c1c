/*
 * Checks that a trace changes whenever a call does, and stays the same when nothing does. A table
 * holds one sample of each drawing call that takes arguments, and a nudge alters one number,
 * colour or text in a chosen row; traceOf replays the whole table into a fresh trace and returns
 * its bytes for comparison with an unaltered run. A second test compares hand-picked variants pair
 * by pair, and a third covers Measure and Take.
 */
#include "launcher/app/ui/paint_trace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
namespace {

// What a row changes in its call's arguments: its first number, its first colour, its text.
struct nudge {
  // Added to a coordinate or size of the call, so 0 leaves the arguments as they are.
  double n = 0;
  // Combined with the colour by exclusive or, so 0 keeps the colour and any other value is sure to
  // change it.
  uint32_t c = 0;
  std::string_view text = "News";
};

// Every call the painter has, drawn with the nudge applied; whether it has a colour and a text.
struct call {
  const char* name;
  // These say which nudges the row reacts to. A row marked true whose draw ignores that nudge
  // fails the test, and one wrongly marked false goes unchecked.
  bool colour, text;
  std::function<void(Painter&, const nudge&)> draw;
};

ImageRef picture() {
  // Static, so that the handle is the same address in every run; a fresh address per call could
  // make equal passes compare as different. The trace writes down the handle's value and doesn't
  // read through it.
  static int pixels = 0;
  return {.W = 3, .H = 4, .Handle = reinterpret_cast<ImageHandle*>(&pixels)};
}

const std::vector<call>& calls() {
  // ResetClip has no row because it takes no arguments to nudge; traceOf adds it after the table.
  // Measure has none because it leaves no bytes. A new drawing method needs a row here to be
  // covered.
  static const std::vector<call> all = {
      {"ClipPolygon", false, false,
       [](Painter& p, const nudge& d) {
         const double pts[] = {1 + d.n, 2, 30, 4, 5, 60};
         p.ClipPolygon(pts);
       }},
      {"ClipRect", false, false,
       [](Painter& p, const nudge& d) {
         p.ClipRect({1 + d.n, 2, 3, 4});
       }},
      {"ClipRound", false, false,
       [](Painter& p, const nudge& d) {
         p.ClipRound({1 + d.n, 2, 3, 4}, 5);
       }},
      {"DrawImage", false, false,
       [](Painter& p, const nudge& d) {
         p.DrawImage(picture(), {1 + d.n, 2, 3, 4});
       }},
      {"CopyImage", false, false,
       [](Painter& p, const nudge& d) {
         p.CopyImage(picture(), {1 + d.n, 2, 3, 4});
       }},
      {"CopyImageAround", false, false,
       [](Painter& p, const nudge& d) {
         // The nudge lands in the second hole's width, so the row passes only if the hole list is
         // written beyond its count and its first entry.
         const Rect holes[] = {{1, 2, 1, 1}, {2, 3, 1 + d.n, 1}};
         p.CopyImageAround(picture(), {1, 2, 3, 4}, holes);
       }},
      {"FillCircle", true, false,
       [](Painter& p, const nudge& d) { p.FillCircle(1 + d.n, 2, 3, Color{0xFF000001 ^ d.c}); }},
      {"FillPolygon", true, false,
       [](Painter& p, const nudge& d) {
         const double pts[] = {1 + d.n, 2, 30, 4, 5, 60}, hole[] = {2, 3, 4, 5, 3, 6};
         const Points holes[] = {hole};
         p.FillPolygon(Color{0xFF000001 ^ d.c}, pts, holes);
       }},
      {"FillPolygonStops", true, false,
       [](Painter& p, const nudge& d) {
         const double pts[] = {1 + d.n, 2, 30, 4, 5, 60}, stops[] = {0, 1};
         // Only the first colour is nudged; the second stays fixed.
         const Color cs[] = {Color{0xFF102030 ^ d.c}, Color{0x80405060}};
         p.FillPolygonStops(pts, {1, 2, 3, 4}, cs, stops);
       }},
      {"FillRect", true, false,
       [](Painter& p, const nudge& d) {
         p.FillRect({1 + d.n, 2, 3, 4}, Color{0xFF000001 ^ d.c});
       }},
      {"FillRing", true, false,
       [](Painter& p, const nudge& d) { p.FillRing(1 + d.n, 2, 3, 4, Color{0xFF000001 ^ d.c}); }},
      {"FillRound", true, false,
       [](Painter& p, const nudge& d) {
         p.FillRound({1 + d.n, 2, 3, 4}, 5, Color{0xFF000001 ^ d.c});
       }},
      {"FillRoundGradient", true, false,
       [](Painter& p, const nudge& d) {
         p.FillRoundGradient({1 + d.n, 2, 3, 4}, 5, Color{0xFF000001 ^ d.c}, Color{0xFF000002}, true);
       }},
      {"FillRoundRing", true, false,
       [](Painter& p, const nudge& d) {
         p.FillRoundRing({1 + d.n, 2, 30, 40}, 5, {2, 3, 4, 5}, 1, Color{0xFF000001 ^ d.c});
       }},
      {"FillRoundStops", true, false,
       [](Painter& p, const nudge& d) {
         const double stops[] = {0, 1};
         const Color cs[] = {Color{0xFF102030 ^ d.c}, Color{0x80405060}};
         p.FillRoundStops({1 + d.n, 2, 3, 4}, 5, cs, stops, false);
       }},
      {"Line", true, false, [](Painter& p, const nudge& d) { p.Line(1 + d.n, 2, 3, 4, Color{0xFF000001 ^ d.c}, 1); }},
      {"Polyline", true, false,
       [](Painter& p, const nudge& d) {
         const double pts[] = {1 + d.n, 2, 30, 4};
         p.Polyline(pts, Color{0xFF000001 ^ d.c}, 2);
       }},
      {"Shine", false, false,
       [](Painter& p, const nudge& d) {
         p.Shine({1 + d.n, 2, 3, 4}, 5, 0.5, 8);
       }},
      {"StrokePolygon", true, false,
       [](Painter& p, const nudge& d) {
         const double pts[] = {1 + d.n, 2, 30, 4, 5, 60};
         p.StrokePolygon(pts, Color{0xFF000001 ^ d.c}, 1);
       }},
      {"StrokeRound", true, false,
       [](Painter& p, const nudge& d) {
         p.StrokeRound({1 + d.n, 2, 3, 4}, 5, Color{0xFF000001 ^ d.c}, 1);
       }},
      {"Text", true, true,
       [](Painter& p, const nudge& d) {
         p.Text(d.text, {1 + d.n, 2, 3, 4}, {.Size = 15}, Color{0xFF000001 ^ d.c}, {});
       }},
      {"TextGradient", true, true,
       [](Painter& p, const nudge& d) {
         p.TextGradient(d.text, {1 + d.n, 2, 3, 4}, {.Size = 15}, Color{0xFF000001 ^ d.c}, Color{0xFF000002}, {});
       }},
      {"TextOutlined", true, true,
       [](Painter& p, const nudge& d) {
         p.TextOutlined(d.text, {1 + d.n, 2, 3, 4}, {.Size = 15}, Color{0xFF000001 ^ d.c}, Color{0xFF000002}, 1, {});
       }},
  };
  return all;
}

// Every call in turn, the one at `at` nudged.
std::string traceOf(int at, const nudge& d) {
  PaintTrace t(nullptr);
  // Rows other than `at` get a default nudge, so two traces differ at one call at most. With at =
  // -1 no index matches, which gives the plain reference.
  for (size_t i = 0; i < calls().size(); ++i) calls()[i].draw(t, static_cast<int>(i) == at ? d : nudge{});
  t.ResetClip();
  return t.Bytes();
}

// The same calls give the same bytes; any call with one number, colour or text changed
// gives other bytes, as does a call more.
TEST(PaintTraceTest, EqualOnlyForTheSameCalls) {
  const std::string ref = traceOf(-1, {});
  // A default nudge at a real index must change nothing; otherwise the inequalities below would
  // prove little.
  EXPECT_EQ(traceOf(0, {}), ref);
  for (size_t at = 0; at < calls().size(); ++at) {
    const call& c = calls()[at];
    SCOPED_TRACE(c.name);
    // A quarter is exact in binary, so 1 becomes 1.25 with no rounding that could hide the change.
    EXPECT_NE(traceOf(static_cast<int>(at), {.n = 0.25}), ref) << "a number";
    if (c.colour) {
      // Flips one bit of the top byte: 0xFF000001 becomes 0xFE000001, while the lower three bytes
      // stay equal.
      EXPECT_NE(traceOf(static_cast<int>(at), {.c = 0x01000000}), ref) << "a colour";
    }
    if (c.text) {
      // "Newt" is as long as "News", so the recorded length is the same and only the characters
      // can tell the traces apart.
      EXPECT_NE(traceOf(static_cast<int>(at), {.text = "Newt"}), ref) << "a text";
    }
  }
  PaintTrace longer(nullptr);
  for (const call& c : calls()) c.draw(longer, {});
  longer.ResetClip();
  // The second reset makes the trace one byte longer than the reference, although it would change
  // no pixels.
  longer.ResetClip();
  EXPECT_NE(longer.Bytes(), ref);
}

// Font, text options, the picture and how the arguments split between calls all count:
// calls that would draw differently never share a trace.
TEST(PaintTraceTest, FontsOptionsPicturesAndBoundariesCount) {
  // Two variables that live side by side give two distinct addresses, used as handles of pictures
  // that are otherwise alike.
  int a = 0, b = 0;
  auto* ha = reinterpret_cast<ImageHandle*>(&a);
  auto* hb = reinterpret_cast<ImageHandle*>(&b);
  const std::vector<std::function<void(Painter&)>> variants = {
      [](Painter& p) {
        // The plain call that the next five variants each alter in one font or option field.
        p.Text("ab", {0, 0, 9, 9}, {.Size = 15}, Color{0xFF000000}, {});
      },
      [](Painter& p) {
        p.Text("ab", {0, 0, 9, 9}, {.Size = 15, .Weight = Weight::Bold}, Color{0xFF000000}, {});
      },
      [](Painter& p) {
        p.Text("ab", {0, 0, 9, 9}, {.Size = 15}, Color{0xFF000000}, {.H = Align::Center});
      },
      [](Painter& p) {
        p.Text("ab", {0, 0, 9, 9}, {.Size = 15}, Color{0xFF000000}, {.Wrap = true});
      },
      [](Painter& p) {
        p.Text("ab", {0, 0, 9, 9}, {.Size = 15}, Color{0xFF000000}, {.NoTrim = true});
      },
      [](Painter& p) {
        p.Text("ab", {0, 0, 9, 9}, {.Size = 15}, Color{0xFF000000}, {.Path = true});
      },
      [](Painter& p) {
        // The same letters as "ab", but split over two calls.
        p.Text("a", {0, 0, 9, 9}, {.Size = 15}, Color{0xFF000000}, {});
        p.Text("b", {0, 0, 9, 9}, {.Size = 15}, Color{0xFF000000}, {});
      },
      [=](Painter& p) {
        p.DrawImage({.W = 2, .H = 2, .Handle = ha}, {0, 0, 9, 9});
      },
      [=](Painter& p) {
        p.DrawImage({.W = 2, .H = 2, .Handle = hb}, {0, 0, 9, 9});
      },
      [=](Painter& p) {
        p.DrawImage({.W = 2, .H = 2, .Handle = ha, .Opaque = true}, {0, 0, 9, 9});
      },
      [=](Painter& p) {
        p.CopyImage({.W = 2, .H = 2, .Handle = ha}, {0, 0, 9, 9});
      },
      [](Painter& p) {
        // Eight numbers as one outline. The next variant passes the same eight in the same order,
        // six as the outline and two as a hole, so only the recorded counts separate them.
        const double one[] = {0, 0, 4, 0, 4, 4, 0, 4};
        p.FillPolygon(Color{0xFF000000}, one, {});
      },
      [](Painter& p) {
        const double one[] = {0, 0, 4, 0, 4, 4};
        const double two[] = {0, 4};
        const Points holes[] = {two};
        p.FillPolygon(Color{0xFF000000}, one, holes);
      },
  };
  std::vector<std::string> traces;
  for (const auto& draw : variants) {
    PaintTrace t(nullptr);
    draw(t);
    traces.push_back(t.Bytes());
  }
  // Compares each pair once: 13 variants make 13 * 12 / 2 = 78 pairs.
  for (size_t i = 0; i < traces.size(); ++i)
    for (size_t j = i + 1; j < traces.size(); ++j) EXPECT_NE(traces[i], traces[j]) << i << " and " << j;
}

// Measure is answered by the painter the trace stands in for and leaves no trace; Take
// hands the bytes over and starts anew.
TEST(PaintTraceTest, MeasureIsForwardedAndTakeStartsAnew) {
  std::vector<std::string> asked;
  PaintTrace t([&](std::string_view s, const Font& f) {
    asked.emplace_back(s);
    // A made-up measure that depends on both arguments: three characters at size 10 give a width
    // of 10 * 3 = 30 and a height of 10.
    return SizeF{f.Size * static_cast<double>(s.size()), f.Size};
  });
  EXPECT_EQ(t.Measure("abc", {.Size = 10}), (SizeF{30, 10}));
  EXPECT_EQ(asked, std::vector<std::string>{"abc"});
  EXPECT_TRUE(t.Bytes().empty());
  t.FillRect({0, 0, 1, 1}, Color{0xFF000000});
  const std::string once = t.Bytes();
  // Starts non-empty because Take swaps the two strings: "old" lands in the trace's buffer and
  // must be cleared there, or it would open the next trace.
  std::string kept = "old";
  t.Take(kept);
  EXPECT_EQ(kept, once);
  EXPECT_TRUE(t.Bytes().empty());
  // With no function to ask, the answer is a zero size rather than an exception.
  EXPECT_EQ(PaintTrace(nullptr).Measure("abc", {.Size = 10}), (SizeF{}));
}

}  // namespace
}  // namespace ui
