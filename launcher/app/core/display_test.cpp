/*
 * Checks the size lists, the size in force and the changes to a saved choice against two made-up
 * monitors and an unmeasured DisplayInfo. The first tests call DisplayInfo directly: the sorted
 * list, the fit with a window frame, then Effective, which builds on both. The DisplayChoice tests
 * go through the free functions, with the same monitors and texts as settings would hold them.
 * Nothing is shared between tests, since the helpers build a fresh DisplayInfo for each call.
 */
#include "launcher/app/core/display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace app {

// Stands in the namespace of Res and outside the unnamed one, so that argument-dependent lookup
// finds it and a failed check prints "1600x900" instead of raw bytes.
void PrintTo(const Res& r, std::ostream* os) { *os << r.W << "x" << r.H; }

namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

// A 2560x1440 monitor with a few duplicate and too small modes, and a roomy work area.
DisplayInfo bigMonitor() {
  DisplayInfo d;
  d.Modes = {{1920, 1080}, {1920, 1080}, {1280, 720}, {800, 600}, {640, 480}, {2560, 1440}, {1920, 1200}};
  d.Native = {2560, 1440};
  // The native size does not fit as a window here: with the frame it needs 2576x1479. 1920x1200
  // needs 1936x1239 and does fit.
  d.Work = {2560, 1400};
  d.Chrome = {16, 39};
  return d;
}

// A 1920x1080 monitor whose taskbar leaves a 1920x1040 work area.
DisplayInfo fullHd() {
  DisplayInfo d;
  d.Modes = {{1920, 1080}, {1600, 900}, {1366, 768}, {1280, 720}, {1024, 768}, {800, 600}};
  d.Native = {1920, 1080};
  d.Work = {1920, 1040};
  d.Chrome = {16, 39};
  return d;
}

TEST(DisplayInfoTest, AllModesAreDistinctLargeEnoughAndSorted) {
  DisplayInfo d;
  d.Modes = {{1920, 1080}, {1920, 1080}, {1280, 720}, {800, 600}, {640, 480}};
  d.Native = {2560, 1440};
  // 640x480 falls below the minimum, the repeated 1920x1080 appears once, and the native size
  // joins although no mode lists it.
  EXPECT_THAT(d.all(), ElementsAre(Res{2560, 1440}, Res{1920, 1080}, Res{1280, 720}, Res{800, 600}));
  // Equal widths: the taller first; a too small native size is not added.
  d.Modes = {{1920, 1080}, {1920, 1200}, {1024, 600}};
  d.Native = {640, 480};
  // 1024x600 stays because the minimum is inclusive: its height is exactly 600.
  EXPECT_THAT(d.all(), ElementsAre(Res{1920, 1200}, Res{1920, 1080}, Res{1024, 600}));
}

TEST(DisplayInfoTest, WindowSizesLeaveRoomForTheFrame) {
  DisplayInfo d = fullHd();
  // The exact limit: 1904 + 16 = 1920 and 1001 + 39 = 1040. One pixel more in either direction
  // must fail, as the next two checks show.
  EXPECT_TRUE(d.fitsWindow({1904, 1001}));
  EXPECT_FALSE(d.fitsWindow({1905, 1001}));
  EXPECT_FALSE(d.fitsWindow({1904, 1002}));
  // 1920x1080 would need 1936x1119 with its frame; 1600x900 needs 1616x939 and is the first in the
  // list to fit.
  EXPECT_EQ(d.DefaultRes(), (Res{1600, 900}));
  EXPECT_THAT(d.Resolutions(kModeWindow),
              ElementsAre(Res{1600, 900}, Res{1366, 768}, Res{1280, 720}, Res{1024, 768}, Res{800, 600}));
  EXPECT_EQ(d.Resolutions(kModeWindow), d.Resolutions("anything else"));
  EXPECT_EQ(d.Resolutions(kModeFullscreen), d.all());
  EXPECT_THAT(d.Resolutions(kModeBorderless), ElementsAre(Res{1920, 1080}));

  // An unknown work area lets every size fit.
  DisplayInfo unknown = fullHd();
  unknown.Work = {};
  EXPECT_EQ(unknown.DefaultRes(), (Res{1920, 1080}));
  EXPECT_EQ(unknown.Resolutions(kModeGame), unknown.all());
}

TEST(DisplayInfoTest, TinyWorkAreaOffersTheSmallestMode) {
  DisplayInfo d;
  d.Modes = {{1280, 1024}, {1024, 768}};
  d.Native = {1280, 1024};
  d.Work = {900, 700};
  d.Chrome = {16, 39};
  // Neither mode fits 900x700, so the last of the sorted list is offered and the player still has
  // a choice. DefaultRes ends at the same size by its own fixed fallback, not by looking at the
  // modes.
  EXPECT_THAT(d.Resolutions(kModeWindow), ElementsAre(Res{1024, 768}));
  EXPECT_EQ(d.DefaultRes(), (Res{1024, 768}));
  DisplayInfo none;
  // With no modes and no native size there is no smallest mode to fall back on, so the list stays
  // empty.
  EXPECT_THAT(none.Resolutions(kModeWindow), IsEmpty());
  EXPECT_THAT(none.Resolutions(kModeBorderless), IsEmpty());
}

TEST(DisplayInfoTest, EffectiveSize) {
  struct Case {
    const char* name;
    DisplayInfo info;
    std::string mode;
    Res saved;
    Res want;
  };
  // 1700x950 is not offered, so the first size no larger in both directions wins: 1600x900.
  // 640x480 is below every offered size, so the last one, 800x600, is used. With an empty
  // DisplayInfo nothing is offered and the wanted size passes through; unsaved, that is 1920x1080,
  // because an unknown work area lets the first default fit.
  const Case cases[] = {
      {"offered size kept", fullHd(), "window", {1366, 768}, {1366, 768}},
      {"largest not exceeding", fullHd(), "window", {1700, 950}, {1600, 900}},
      {"too large for a window", fullHd(), "window", {1920, 1080}, {1600, 900}},
      {"fullscreen may use the whole monitor", fullHd(), "fullscreen", {1920, 1080}, {1920, 1080}},
      {"smaller than every mode", fullHd(), "fullscreen", {640, 480}, {800, 600}},
      {"nothing saved: default window", fullHd(), "window", {}, {1600, 900}},
      {"borderless is always native", fullHd(), "borderless", {800, 600}, {1920, 1080}},
      {"unknown mode acts as game", fullHd(), "", {1700, 950}, {1600, 900}},
      {"nothing offered: the saved size stands", DisplayInfo{}, "window", {1234, 567}, {1234, 567}},
      {"nothing offered or saved: default", DisplayInfo{}, "fullscreen", {}, {1920, 1080}},
      {"wide saved, short offered", bigMonitor(), "window", {2000, 800}, {1280, 720}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.info.Effective(c.mode, c.saved), c.want);
  }
}

TEST(DisplayChoiceTest, CurrentResolution) {
  // An unmeasured monitor gives the fixed 1280x720 here, whereas Effective alone would answer
  // 1920x1080.
  EXPECT_EQ(CurrentRes(DisplayInfo{}, {"window", {}}), (Res{1280, 720}));
  EXPECT_EQ(CurrentRes(DisplayInfo{}, {"window", {1111, 666}}), (Res{1111, 666}));
  EXPECT_EQ(CurrentRes(fullHd(), {"window", {1700, 950}}), (Res{1600, 900}));
  EXPECT_EQ(CurrentRes(fullHd(), {"borderless", {1700, 950}}), (Res{1920, 1080}));
  EXPECT_EQ(ResolutionChoices(fullHd(), {"borderless", {}}), (std::vector<Res>{Res{1920, 1080}}));
}

TEST(DisplayChoiceTest, LabelsMarkTheNativeSize) {
  DisplayInfo d = fullHd();
  EXPECT_EQ(ResLabel(Lang::en, d, {1600, 900}), "1600 \u00D7 900");
  EXPECT_EQ(ResLabel(Lang::en, d, {1920, 1080}), "1920 \u00D7 1080 (native)");
  EXPECT_THAT(ResLabel(Lang::ru, d, {1920, 1080}), EndsWith(" " + T(Lang::ru, "display.native")));
  // The size equals the unset native size, 0x0, so only the Valid() test keeps the mark away.
  EXPECT_EQ(ResLabel(Lang::en, DisplayInfo{}, {0, 0}), "0 \u00D7 0");  // unknown native: no mark
}

TEST(DisplayChoiceTest, ChangingTheModeSavesASizeOnce) {
  DisplayInfo d = fullHd();
  // No size saved yet: the one in force is saved with the new mode.
  DisplayChoice c = WithDisplayMode(d, {"fullscreen", {}}, "window");
  EXPECT_EQ(c.Mode, "window");
  // Fullscreen with no saved size already runs at the default 1600x900, and that is what gets
  // saved.
  EXPECT_EQ(c.Size, (Res{1600, 900}));
  c = WithDisplayMode(DisplayInfo{}, {"", {}}, "fullscreen");
  EXPECT_EQ(c.Size, (Res{1280, 720}));
  // Leaving borderless saves the default window size, not the whole monitor.
  c = WithDisplayMode(d, {"borderless", {}}, "window");
  // The size in force was 1920x1080, so copying it as in the fullscreen case would give another
  // answer.
  EXPECT_EQ(c.Size, (Res{1600, 900}));
  // A saved size is kept; the mode text is stored as given.
  c = WithDisplayMode(d, {"window", {1024, 768}}, "Weird");
  EXPECT_EQ(c.Mode, "Weird");
  EXPECT_EQ(c.Size, (Res{1024, 768}));

  EXPECT_FALSE(WithResolution(c, {0, 768}));
  EXPECT_EQ(c.Size, (Res{1024, 768}));
  EXPECT_TRUE(WithResolution(c, {1280, 720}));
  EXPECT_EQ(c.Size, (Res{1280, 720}));
  // "Weird" was stored unchanged above; it turns into "game" only when read.
  EXPECT_EQ(ParseDisplayMode("Weird"), kModeGame);
  EXPECT_EQ(ParseDisplayMode("fullscreen"), kModeFullscreen);
}

}  // namespace
}  // namespace app
