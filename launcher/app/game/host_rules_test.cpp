/*
 * Checks the portable rules with tables of inputs and expected results, without a window or the
 * registry. Each loop puts its row's name or input into the trace, so a failure tells which row
 * broke. The display tests build on MeasuredDisplay: its result is checked field by field first,
 * then serves as the starting point for the change and log-line checks.
 */
#include "launcher/app/game/host_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace app {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

TEST(HostRules, DPIAwareLayers) {
  struct Row {
    const char* old;
    // nullopt means that the value needs no write, which is not the same as an empty text.
    std::optional<std::string> want;
  } rows[] = {
      {"", "~ HIGHDPIAWARE"},
      {"   ", "~ HIGHDPIAWARE"},  // blanks only count as empty
      {"~ RUNASADMIN", "~ RUNASADMIN HIGHDPIAWARE"},
      {" ~ RUNASADMIN  ", "~ RUNASADMIN HIGHDPIAWARE"},
      {"~ HIGHDPIAWARE", std::nullopt},
      {"~ RUNASADMIN highDpiAware", std::nullopt},  // any letter case: left alone
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.old);
    EXPECT_EQ(DPIAwareLayers(r.old), r.want);
  }
}

TEST(HostRules, FrameAllowance) {
  struct Row {
    int dpi;
    Res want;
  } rows[] = {
      {96, {16, 39}},
      {120, {20, 49}},  // 39 x 1.25 = 48.75
      {144, {24, 59}},  // 39 x 1.5 = 58.5, half away from zero
      {0, {16, 39}},
      {-5, {16, 39}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dpi);
    EXPECT_EQ(FrameAllowance(r.dpi), r.want);
  }
}

TEST(HostRules, RestartArgsDropTheOldStateAndMarkerAndAddTheNew) {
  // Single and double dashes are mixed, since both spellings have to be recognised. "-dpi-scale"
  // and the folder with its trailing backslash must come through unchanged.
  const std::vector<std::string> args = {"-tray",          "-appdir", R"(C:\Launcher data\)", "--minimized",
                                         "-updated-from=1.0", "--updated-from=1.1", "-dpi-scale", "1.5"};
  const std::vector<std::string> kept = {"-appdir", R"(C:\Launcher data\)", "-dpi-scale", "1.5"};
  struct Row {
    const char* name;
    restartState state;
    std::vector<std::string> added;
  } rows[] = {
      {"visible", {}, {"--updated-from=1.1.2"}},
      {"minimised", {.Minimized = true}, {"-minimized", "--updated-from=1.1.2"}},
      {"hidden in the tray wins", {.HiddenInTray = true, .Minimized = true}, {"-tray", "--updated-from=1.1.2"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> want = kept;
    // The kept arguments come first in their old order, then the new state, then the marker;
    // ElementsAreArray checks that order too.
    want.insert(want.end(), r.added.begin(), r.added.end());
    EXPECT_THAT(RestartArgs(args, r.state, "1.1.2"), ElementsAreArray(want));
  }
  // Only whole words are dropped.
  EXPECT_THAT(RestartArgs({"-trayicon", "minimized-x"}, {}, "2"),
              ElementsAre("-trayicon", "minimized-x", "--updated-from=2"));
}

TEST(HostRules, MeasuredDisplay) {
  // A monitor that starts to the right of and above the virtual screen's origin, with 40 pixels
  // taken at its left and at its bottom. The work area is 3840 - 1960 = 1880 wide and 840 + 200 =
  // 1040 high, offset by 1960 - 1920 = 40 and 0.
  const measuredMonitor second{.Monitor = {1920, -200, 3840, 880},
                               .Work = {1960, -200, 3840, 840},
                               .Modes = {{1920, 1080}, {1280, 720}, {1920, 1080}},
                               .Current = {1920, 1080},
                               .DPI = 120};
  DisplayInfo d = MeasuredDisplay(second);
  EXPECT_EQ(d.Origin, (Point{1920, -200}));
  EXPECT_EQ(d.WorkOff, (Point{40, 0}));
  EXPECT_EQ(d.Native, (Res{1920, 1080}));
  EXPECT_EQ(d.Work, (Res{1880, 1040}));
  // The repeated mode stays: nothing is sorted or removed on the way.
  EXPECT_THAT(d.Modes, ElementsAre(Res{1920, 1080}, Res{1280, 720}, Res{1920, 1080}));
  EXPECT_EQ(d.Chrome, (Res{20, 49}));

  measuredMonitor unknownMode = second;
  // With no valid current mode the size must come from the rectangle, which is made unlike the
  // listed modes so that the source is evident.
  unknownMode.Current = {0, 0};
  unknownMode.Monitor = {0, 0, 2560, 1440};
  EXPECT_EQ(MeasuredDisplay(unknownMode).Native, (Res{2560, 1440}));
}

TEST(HostRules, OnlyANewSizeOrModeCountWorthALogLine) {
  // DPI keeps its default of 96, so Chrome starts as {16, 39} and the row that sets {24, 59}
  // really differs.
  const DisplayInfo before = MeasuredDisplay({.Monitor = {0, 0, 1920, 1080},
                                              .Work = {0, 0, 1920, 1040},
                                              .Modes = {{1920, 1080}, {1280, 720}},
                                              .Current = {1920, 1080}});
  struct Row {
    const char* name;
    std::function<void(DisplayInfo&)> change;
    bool changed;
  } rows[] = {
      {"the same", [](DisplayInfo&) {}, false},
      {"moved to another origin", [](DisplayInfo& d) { d.Origin = {1920, 0}; }, false},
      {"another DPI", [](DisplayInfo& d) { d.Chrome = {24, 59}; }, false},
      {"same number of other modes", [](DisplayInfo& d) { d.Modes = {{800, 600}, {1024, 768}}; }, false},
      {"native size", [](DisplayInfo& d) { d.Native = {2560, 1440}; }, true},
      {"work area", [](DisplayInfo& d) { d.Work = {1920, 1080}; }, true},
      {"a mode more", [](DisplayInfo& d) { d.Modes.push_back({800, 600}); }, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row changes its own copy, so before stays the same reference for all of them.
    DisplayInfo after = before;
    r.change(after);
    EXPECT_EQ(DisplayChanged(before, after), r.changed);
  }
  EXPECT_TRUE(DisplayChanged(DisplayInfo{}, before)) << "the first measurement";
  // This mode text prints as "game". The DPI is the argument's 144, although before was measured
  // at 96.
  EXPECT_EQ(DisplayLogLine(R"(\\.\DISPLAY1)", before, 144, "borderlessx", {1600, 900}),
            R"(display \\.\DISPLAY1: native 1920x1080, work area 1920x1040 at {0 0}, 2 modes, DPI 144; game: game {1600 900})");
}

}  // namespace
}  // namespace app
