/*
 * Checks the text rules without GDI+: one test runs a table of options through FormatFor and
 * compares whole specs, the other picks families through fake probes built from sets of names. The
 * tests share no state.
 */
#include "launcher/app/ui/text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ui {
namespace {

TEST(Text, FormatFromOptions) {
  // Fields a row does not name keep their defaults, so a row without alignments also demands Near
  // for both.
  struct Case {
    TextOpts opts;
    StringFormatSpec want;
  } cases[] = {
      {{}, {.Flags = kFormatNoWrap, .Trim = Trimming::EllipsisCharacter}},
      {{.Wrap = true}, {.Flags = kFormatLineLimit, .Trim = Trimming::EllipsisWord}},
      {{.Wrap = true, .NoTrim = true}, {.Flags = 0x6000, .Trim = Trimming::None}},
      {{.Path = true}, {.Flags = 0x1000, .Trim = Trimming::EllipsisPath}},
      {{.NoTrim = true, .Path = true}, {.Flags = 0x5000, .Trim = Trimming::None}},  // NoTrim wins over Path
      {{.H = Align::Center, .V = Align::Far}, {.H = Align::Center, .V = Align::Far, .Flags = 0x1000,
                                               .Trim = Trimming::EllipsisCharacter}},
      {{.H = Align(7), .V = Align(-1)}, {.Flags = 0x1000, .Trim = Trimming::EllipsisCharacter}},  // unknown: near
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "H " << int(c.opts.H) << " V " << int(c.opts.V) << " wrap " << c.opts.Wrap
                                    << " notrim " << c.opts.NoTrim << " path " << c.opts.Path);
    EXPECT_EQ(FormatFor(c.opts), c.want);
  }
  // No-wrap and no-clip together: 0x1000 | 0x4000 = 0x5000.
  EXPECT_EQ(FormatFor(kMeasureOpts), (StringFormatSpec{.Flags = 0x5000, .Trim = Trimming::None}));
}

TEST(Text, FamilyOfEachWeight) {
  // The probe captures the set by value because the parameter is gone once this lambda returns.
  auto only = [](std::set<std::string> names) {
    return FamilyProbe([names](std::string_view n) { return names.count(std::string(n)) > 0; });
  };
  FamilyProbe all = only({"Palatino Linotype", "Cambria", "Georgia"});
  // Lacks the first name in the list, so the search has to go on to the second.
  FamilyProbe cambria = only({"Cambria"});
  FamilyProbe none = only({});

  EXPECT_EQ(FamilyFor(Weight::Heading, all), "Palatino Linotype");
  EXPECT_EQ(FamilyFor(Weight::Heading, cambria), "Cambria");
  EXPECT_EQ(FamilyFor(Weight::Heading, none), "Segoe UI");
  EXPECT_EQ(SerifName(cambria), "Cambria");
  EXPECT_EQ(SerifName(none), "");
  // Holds with nothing installed, since this weight never asks the probe.
  EXPECT_EQ(FamilyFor(Weight::Semibold, none), "Segoe UI Semibold");
  EXPECT_EQ(FamilyFor(Weight::Bold, all), "Segoe UI");
  EXPECT_EQ(FamilyFor(Weight(9), all), "Segoe UI");  // unknown weights draw as regular
  EXPECT_FALSE(IsBold(Weight::Semibold));
  EXPECT_TRUE(IsBold(Weight::Heading));
  EXPECT_FALSE(IsBold(Weight(9)));
}

}  // namespace
}  // namespace ui
