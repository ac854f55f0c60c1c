/*
 * Runs the notice filter on a clock moved by hand and the autostart functions on an entry held in
 * memory, so neither waiting nor the registry is involved. The filter's rows share one filter and
 * one clock, so their order is part of the test. The autostart tables make a new entry for each
 * row, which keeps those rows independent. Results are checked as returned values, stored text
 * and, in two of the tests, exact log lines.
 */
#include "launcher/app/window/tray_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/log_capture.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using std::chrono::seconds;

TEST(NoticeFilterTest, RepeatsOfTheLastNoticeWaitTenMinutes) {
  // The filter keeps a pointer to this clock, so the clock is declared first and outlives it.
  testing_support::FakeClock clock;
  noticeFilter notices(clock);
  struct row {
    base::Duration after;  // since the previous row
    std::string_view text;
    bool shown;
  };
  // Admission moves both the remembered text and its time. "feed failed" replaces "update failed",
  // which therefore passes 1 s later; the next admission, at 600 s, restarts the count, so 599 s
  // after that is refused again.
  const row rows[] = {
      {seconds(0), "", false},                  // nothing to say
      {seconds(0), "update failed", true},
      {seconds(1), "update failed", false},
      {seconds(598), "update failed", false},   // 599 s after it was shown
      {seconds(0), "feed failed", true},        // another text at once
      {seconds(1), "update failed", true},      // no longer the last one shown
      {seconds(600), "update failed", true},    // exactly 600 s later
      {seconds(599), "update failed", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    clock.Advance(r.after);
    EXPECT_EQ(notices.Admit(r.text), r.shown);
  }
}

// The registry value as a map entry; writes fail while failWrites is set.
class fakeRunEntry final : public runEntry {
 public:
  std::optional<std::string> value;
  bool failWrites = false;
  int writes = 0;

  std::optional<std::string> Read() override { return value; }
  base::Error Write(std::string_view text) override {
    ++writes;
    // The old value stays on failure, which is what the read-only row and the failed switch
    // compare against.
    if (failWrites) return base::NewError("RegSetValueEx: access denied");
    value = std::string(text);
    return {};
  }
  base::Error Delete() override {
    value.reset();
    return {};
  }
};

const autostartTarget kExe{"C:\\Games\\Quelmark\\launcher.exe", ""};

TEST(AutostartTest, SwitchWritesTheQuotedExecutableWithTrayAndOffDeletes) {
  testing_support::LogCapture log;
  fakeRunEntry entry;
  EXPECT_FALSE(applyAutostart(entry, true, kExe).failed());
  EXPECT_EQ(entry.value, "\"C:\\Games\\Quelmark\\launcher.exe\" -tray");
  EXPECT_FALSE(applyAutostart(entry, false, kExe).failed());
  EXPECT_EQ(entry.value, std::nullopt);
  EXPECT_FALSE(applyAutostart(entry, false, kExe).failed());  // already gone
  EXPECT_THAT(log.Lines(), ElementsAre("autostart true", "autostart false", "autostart false"));

  // The value is already gone here, so finding none afterwards shows that the failed write stored
  // nothing.
  entry.failWrites = true;
  base::Error err = applyAutostart(entry, true, kExe);
  EXPECT_EQ(err.text(), "RegSetValueEx: access denied");
  EXPECT_EQ(entry.value, std::nullopt);
  // The capture still holds the three earlier lines; the colon in the pattern leaves them out.
  EXPECT_THAT(log.Matching("autostart: "), ElementsAre("autostart: RegSetValueEx: access denied"));
}

// A launcher run on a data folder of its own keeps it at logon: without it the start
// would find another folder, with no client and another account.
TEST(AutostartTest, TheValueKeepsTheDataFolderOverride) {
  // A folder without spaces stays bare. One with spaces is quoted, and its trailing backslash is
  // doubled, because a single one before the closing quote would be read as escaping that quote.
  struct row {
    std::string_view appDir, want;
  } rows[] = {
      {"", "\"C:\\Games\\Quelmark\\launcher.exe\" -tray"},
      {"D:\\Quelmark\\data", "\"C:\\Games\\Quelmark\\launcher.exe\" -tray -appdir D:\\Quelmark\\data"},
      {"D:\\My Games\\data\\", "\"C:\\Games\\Quelmark\\launcher.exe\" -tray -appdir \"D:\\My Games\\data\\\\\""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.appDir);
    const autostartTarget target{std::string(kExe.exe), std::string(r.appDir)};
    fakeRunEntry entry;
    EXPECT_FALSE(applyAutostart(entry, true, target).failed());
    EXPECT_EQ(entry.value, r.want);
    // The repair at start rewrites a value without the folder to one with it.
    entry.value = autostartCommand(kExe);
    EXPECT_TRUE(syncAutostart(entry, target));
    EXPECT_EQ(entry.value, r.want);
  }
}

TEST(AutostartTest, StartRepairsAValueThatPointsElsewhere) {
  // The expected text comes from the function under test; its literal form is checked by the
  // switch test above.
  const std::string mine = autostartCommand(kExe);
  struct row {
    std::string_view name;
    std::optional<std::string> before;
    bool failWrites;
    bool setting;
    std::optional<std::string> after;
    std::vector<std::string> logged;
  };
  const row rows[] = {
      {"missing", std::nullopt, false, false, std::nullopt, {}},
      {"empty", "", false, false, "", {}},
      {"this launcher", mine, false, true, mine, {}},
      {"letter case only", "\"c:\\games\\QUELMARK\\Launcher.EXE\" -TRAY", false, true,
       "\"c:\\games\\QUELMARK\\Launcher.EXE\" -TRAY", {}},
      {"moved", "\"D:\\Old\\launcher.exe\" -tray", false, true, mine, {"autostart path updated: " + mine}},
      {"moved, read-only", "\"D:\\Old\\launcher.exe\" -tray", true, true, "\"D:\\Old\\launcher.exe\" -tray",
       {"autostart: RegSetValueEx: access denied"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    testing_support::LogCapture log;
    fakeRunEntry entry;
    entry.value = r.before;
    entry.failWrites = r.failWrites;
    EXPECT_EQ(syncAutostart(entry, kExe), r.setting);
    // Comparing optionals keeps a missing value apart from an empty one: both mean off, and
    // neither may be changed by the repair.
    EXPECT_EQ(entry.value, r.after);
    EXPECT_EQ(log.Lines(), r.logged);
  }
}

}  // namespace
}  // namespace app
