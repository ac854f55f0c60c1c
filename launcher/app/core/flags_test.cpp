/*
 * Checks the launcher's command line handling, first each function alone and then PlanStart, which
 * chains them. Most tests are tables of arguments with the expected flags, message or remaining
 * arguments, and SCOPED_TRACE names the row that fails. The paths differ between Windows and other
 * systems, so the tests that depend on the executable's name choose theirs when they are compiled.
 * Nothing here starts a process or opens a window; only returned values are compared.
 */
#include "launcher/app/core/flags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace app {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

TEST(ParseFlagsTest, Values) {
  struct Case {
    std::vector<std::string> args;
    Flags want;
  };
  // Builds the expected result from a default Flags, so a row names only the fields it changes and
  // the others are checked against their defaults.
  auto flags = [](auto set) {
    Flags f;
    set(f);
    return f;
  };
  const Case cases[] = {
      {{}, Flags{}},
      {{"-tray"}, flags([](Flags& f) { f.Tray = true; })},
      {{"--minimized", "-fake-update=true"}, flags([](Flags& f) { f.Minimized = f.FakeUpdate = true; })},
      {{"-tray=false"}, Flags{}},
      {{"-tray=0", "-minimized=T"}, flags([](Flags& f) { f.Minimized = true; })},
      {{"-shot", "C:\\out", "-shot-lang=ru"}, flags([](Flags& f) {
         f.Shot = "C:\\out";
         f.ShotLang = "ru";
       })},
      {{"--appdir", "-weird-folder"}, flags([](Flags& f) { f.AppDir = "-weird-folder"; })},  // value taken as is
      {{"-dpi-scale=1.5"}, flags([](Flags& f) { f.DpiScale = 1.5; })},
      {{"-dpi-scale", "+2"}, flags([](Flags& f) { f.DpiScale = 2; })},
      {{"-appdir="}, Flags{}},
      // The first non-flag ends parsing; "--" ends it and is dropped.
      {{"-tray", "file.txt", "-minimized"}, flags([](Flags& f) { f.Tray = true; })},
      {{"--", "-tray"}, Flags{}},
      {{"-", "-tray"}, Flags{}},
      // A boolean takes no separate value: "false" is the first non-flag.
      {{"-tray", "false", "-minimized"}, flags([](Flags& f) { f.Tray = true; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FlagsResult r = ParseFlags("launcher.exe", c.args);
    // Asks whether a status is present, not what it is: kExitHelp is 0 and would still count as
    // set, which would end this test.
    ASSERT_FALSE(r.exit_status) << r.output;
    // Flags declares no equality operator, so the fields are compared one by one; a new field
    // needs its own line here to be covered.
    EXPECT_EQ(r.flags.FakeUpdate, c.want.FakeUpdate);
    EXPECT_EQ(r.flags.Shot, c.want.Shot);
    EXPECT_EQ(r.flags.ShotLang, c.want.ShotLang);
    EXPECT_EQ(r.flags.DpiScale, c.want.DpiScale);
    EXPECT_EQ(r.flags.Minimized, c.want.Minimized);
    EXPECT_EQ(r.flags.Tray, c.want.Tray);
    EXPECT_EQ(r.flags.AppDir, c.want.AppDir);
  }
}

// The first argument that decides ends the parsing: in "-tray -help -bogus" the help comes before
// the unknown flag and wins. An unknown flag is reported with one dash however it was typed, while
// bad syntax quotes the argument as it came.
TEST(ParseFlagsTest, ExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // first line of the output; empty for help
  };
  const Case cases[] = {
      {{"-h"}, kExitHelp, ""},
      {{"--help"}, kExitHelp, ""},
      {{"-tray", "-help", "-bogus"}, kExitHelp, ""},
      {{"-bogus"}, kExitBadFlag, "flag provided but not defined: -bogus"},
      {{"--game-helper"}, kExitBadFlag, "flag provided but not defined: -game-helper"},
      {{"-tray", "-game-helper"}, kExitBadFlag, "flag provided but not defined: -game-helper"},
      {{"---tray"}, kExitBadFlag, "bad flag syntax: ---tray"},
      {{"-=x"}, kExitBadFlag, "bad flag syntax: -=x"},
      {{"-tray=yes"}, kExitBadFlag, "invalid boolean value \"yes\" for -tray: parse error"},
      {{"-shot"}, kExitBadFlag, "flag needs an argument: -shot"},
      {{"-dpi-scale=big"}, kExitBadFlag, "invalid value \"big\" for flag -dpi-scale: parse error"},
      {{"-dpi-scale", "inf"}, kExitBadFlag, "invalid value \"inf\" for flag -dpi-scale: parse error"},
      {{"-dpi-scale=nan"}, kExitBadFlag, "invalid value \"nan\" for flag -dpi-scale: parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FlagsResult r = ParseFlags("launcher.exe", c.args);
    ASSERT_TRUE(r.exit_status);
    EXPECT_EQ(*r.exit_status, c.status);
    // Help prints the usage text alone; an error puts its message on a line before it.
    if (c.message.empty())
      EXPECT_THAT(r.output, StartsWith("Usage of launcher.exe:\n"));
    else
      EXPECT_THAT(r.output, StartsWith(c.message + "\nUsage of launcher.exe:\n"));
  }
}

// Compares the whole text, so adding, moving or rewording a row of the flag table has to be
// repeated here.
TEST(ParseFlagsTest, UsageListsEveryFlagInOrder) {
  EXPECT_EQ(Usage("l.exe"),
            "Usage of l.exe:\n"
            "  -fake-update\n    \tsimulate the client update channel\n"
            "  -shot string\n    \tself-test: capture a scripted sequence of UI states as PNGs into this folder, "
            "then exit\n"
            "  -shot-lang string\n    \tself-test: only this language (ru, uk, en)\n"
            "  -dpi-scale float\n    \tforce the UI scale factor (e.g. 1.5) instead of the monitor DPI\n"
            "  -minimized\n    \tstart minimised\n"
            "  -tray\n    \tstart hidden in the system tray (autostart)\n"
            "  -appdir string\n    \tsettings / cache / logs folder instead of %APPDATA%\n");
}

TEST(StripUpdatedFromTest, Table) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> rest;
    std::string value;
  };
  const Case cases[] = {
      {{"--updated-from=1.1.1"}, {}, "1.1.1"},
      {{"-updated-from=1.1.1"}, {}, "1.1.1"},
      {{"updated-from=1.1.1"}, {}, "1.1.1"},
      {{"----updated-from=1.1.1"}, {}, "1.1.1"},
      {{"-tray", "--updated-from="}, {"-tray"}, ""},
      {{"--updated-from=1.0", "x", "-updated-from=1.1", "-tray"}, {"x", "-tray"}, "1.1"},
      {{"file", "--updated-from=1.0"}, {"file"}, "1.0"},  // also after a non-flag
      {{"--updated-from"}, {"--updated-from"}, ""},  // no "=": an ordinary argument
      {{"-tray", "-minimized"}, {"-tray", "-minimized"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // StripUpdatedFrom changes the list it is given, and the table is constant, so it works on a
    // copy.
    std::vector<std::string> args = c.args;
    EXPECT_EQ(StripUpdatedFrom(args), c.value);
    EXPECT_EQ(args, c.rest);
  }
}

// The marker must match exactly, with one dash and in lower case. A list that holds nothing else
// gives false, because its first entry stands for the program's path.
TEST(EntryTest, GameHelperOnlyAsFirstArgument) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(IsGameHelper(V{"l.exe", "-game-helper", "\"c.exe\""}));
  EXPECT_TRUE(IsGameHelper(V{"l.exe", "-game-helper"}));
  EXPECT_FALSE(IsGameHelper(V{"l.exe", "--game-helper"}));
  EXPECT_FALSE(IsGameHelper(V{"l.exe", "-Game-Helper"}));
  EXPECT_FALSE(IsGameHelper(V{"l.exe", "-tray", "-game-helper"}));
  EXPECT_FALSE(IsGameHelper(V{"-game-helper"}));
}

// The preset shot_flag shows the precedence: "mine" stays although the file name contains "-shot",
// while "-fake" has no such condition. "launchershot.exe" selects nothing because the dash is part
// of what is searched for.
TEST(EntryTest, ExeNameModes) {
#ifdef _WIN32
  const std::string dir = "C:\\Games\\V";
  const std::string sep = "\\";
#else
  const std::string dir = "/games/v";
  const std::string sep = "/";
#endif
  struct Case {
    std::string name;
    std::string shot_flag;
    std::string want_shot;
    bool want_fake;
  };
  const Case cases[] = {
      {"launcher.exe", "", "", false},
      {"launcher-Shot.exe", "", dir + sep + "shots", false},
      {"LAUNCHER-SHOT-FAKE.EXE", "", dir + sep + "shots", true},
      {"launcher-shot.exe", "mine", "mine", false},
      {"launcher-fake.exe", "", "", true},
      {"launchershot.exe", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flags f;
    f.Shot = c.shot_flag;
    ApplyExeNameModes(dir + sep + c.name, f);
    EXPECT_EQ(f.Shot, c.want_shot);
    EXPECT_EQ(f.FakeUpdate, c.want_fake);
  }
  // A folder name does not count, and an unknown path selects nothing.
  Flags f;
  // f is used for both calls, so it must still hold its defaults after the first for the second to
  // mean anything.
  ApplyExeNameModes(dir + "-shot-fake" + sep + "launcher.exe", f);
  EXPECT_EQ(f.Shot, "");
  EXPECT_FALSE(f.FakeUpdate);
  ApplyExeNameModes("", f);
  EXPECT_EQ(f.Shot, "");
}

TEST(EntryTest, RunOptionsCarryFlagsAndVersion) {
  // Each value differs from the field's default, so an assignment forgotten in MakeRunOptions
  // shows up as a mismatch.
  Flags f;
  f.Shot = "s";
  f.ShotLang = "uk";
  f.DpiScale = 1.25;
  f.Minimized = true;
  f.Tray = true;
  f.AppDir = "d";
  RunOptions o = MakeRunOptions(DefaultConfig(), f, "1.1.1");
  EXPECT_EQ(o.Config, DefaultConfig());
  // Spelled out here, so this line has to change together with kVersion.
  EXPECT_EQ(o.Version, "1.1.2");
  EXPECT_EQ(o.ShotDir, "s");
  EXPECT_EQ(o.ShotLang, "uk");
  EXPECT_EQ(o.ForceScale, 1.25);
  EXPECT_EQ(o.UpdatedFrom, "1.1.1");
  EXPECT_TRUE(o.StartMinimized);
  EXPECT_TRUE(o.StartTray);
  EXPECT_EQ(o.AppDirOverride, "d");
  // MakeRunOptions leaves both updaters unset for the caller to fill in.
  EXPECT_FALSE(o.Updater);
  EXPECT_FALSE(o.SelfUpdater);
}

TEST(PlanStartTest, Modes) {
  using V = std::vector<std::string>;
  // The helper takes everything after its marker, flags or not.
  StartPlan p = PlanStart(V{"l.exe", "-game-helper", "\"c.exe\"", "-bogus"}, "");
  EXPECT_EQ(p.mode, StartPlan::Mode::kGameHelper);
  EXPECT_EQ(p.helper_args, (V{"\"c.exe\"", "-bogus"}));
  EXPECT_EQ(p.Config, BuiltinConfig());

  // Behind another argument the marker is no longer the helper's; it is read as a flag and refused
  // as unknown.
  p = PlanStart(V{"l.exe", "-tray", "-game-helper"}, "");
  EXPECT_EQ(p.mode, StartPlan::Mode::kExit);
  EXPECT_EQ(p.exit_status, kExitBadFlag);
  EXPECT_THAT(p.output, StartsWith("flag provided but not defined: -game-helper\nUsage of l.exe:"));

  p = PlanStart(V{"l.exe", "-help"}, "");
  EXPECT_EQ(p.mode, StartPlan::Mode::kExit);
  EXPECT_EQ(p.exit_status, kExitHelp);

  // The marker goes before the flags are read, wherever it stands.
  p = PlanStart(V{"l.exe", "file", "--updated-from=1.1.1", "-x"}, "");
  // "file" is no flag and ends the parsing, so the unknown "-x" behind it is not refused. The
  // marker between them is still found, because StripUpdatedFrom goes through the whole list
  // first.
  EXPECT_EQ(p.mode, StartPlan::Mode::kRun);
  EXPECT_EQ(p.options.UpdatedFrom, "1.1.1");
  p = PlanStart(V{"l.exe", "-tray", "--updated-from=1.1.0"}, "");
  ASSERT_EQ(p.mode, StartPlan::Mode::kRun);
  EXPECT_TRUE(p.options.StartTray);
  EXPECT_EQ(p.options.UpdatedFrom, "1.1.0");
  EXPECT_FALSE(p.fake_update);

#ifdef _WIN32
  const std::string exe = "C:\\V\\launcher-fake.exe";
#else
  const std::string exe = "/v/launcher-fake.exe";
#endif
  // The modes come from exe and not from the first argument, which is plain "l.exe" here, so
  // "-fake" takes effect. The folder comes from the flag, which shows that both sources end up in
  // one plan.
  p = PlanStart(V{"l.exe", "-shot=out"}, exe);
  ASSERT_EQ(p.mode, StartPlan::Mode::kRun);
  EXPECT_TRUE(p.fake_update);
  EXPECT_EQ(p.options.ShotDir, "out");
  EXPECT_EQ(p.options.Config, BuiltinConfig());
}

}  // namespace
}  // namespace app
