/*
 * Runs the log setup against real files in a temporary folder and judges it by what is left on
 * disk. The rotation cases call rotateLog alone and compare the files it leaves, while the setup
 * case goes through setupLog, the process-wide logger and the crash log in turn. Both logs stay
 * open after setupLog, so that case closes them before it reads the files and its folder goes.
 */
#include "launcher/app/window/log_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;
using testing_support::FileExists;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

TEST(LogSetupTest, RotationStartsAboveOneMiB) {
  struct Case {
    const char* name;
    int64_t size;
    bool rotated;
  } cases[] = {
      {"exactly 1 MiB stays", kLogRotateBytes, false},
      {"one byte more rotates", kLogRotateBytes + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string log = dir.Join("launcher.log");
    const std::string current(static_cast<size_t>(c.size), 'x');
    WriteFileOrDie(log, current);
    // Three different contents show which file ended up under which name, not just that a file
    // exists.
    WriteFileOrDie(log + ".1", "older");
    WriteFileOrDie(log + ".2", "oldest");

    rotateLog(log);

    if (c.rotated) {
      EXPECT_FALSE(FileExists(log));
      EXPECT_EQ(ReadFileOrDie(log + ".1"), current);
      EXPECT_EQ(ReadFileOrDie(log + ".2"), "older");
    } else {
      EXPECT_EQ(ReadFileOrDie(log), current);
      EXPECT_EQ(ReadFileOrDie(log + ".1"), "older");
      EXPECT_EQ(ReadFileOrDie(log + ".2"), "oldest");
    }
  }
}

// With no ".1" to move on, that rename fails and is ignored, so the log still becomes ".1" and no
// ".2" appears.
TEST(LogSetupTest, RotationWithoutOlderFilesStillMovesTheLogAside) {
  TempDir dir;
  const std::string log = dir.Join("launcher.log");
  WriteFileOrDie(log, std::string(static_cast<size_t>(kLogRotateBytes) + 1, 'x'));
  rotateLog(log);
  EXPECT_FALSE(FileExists(log));
  EXPECT_TRUE(FileExists(log + ".1"));
  EXPECT_FALSE(FileExists(log + ".2"));
}

// setupLog makes the folder, sends the logger there and starts the crash log with a dated
// line; a crash report lands after it.
TEST(LogSetupTest, SetupOpensBothFilesAndTheCrashLogTakesReports) {
  TempDir dir;
  const std::string logs = dir.Join("app/logs");
  setupLog(logs);
  base::Log().Line("hello from the test");
  writeCrashReport("PANIC in wndProc msg 0x201: boom");
  base::Log().Close();
  closeCrashLogForTesting();

  std::string log = ReadFileOrDie(dir.Join("app/logs/launcher.log"));
  // One line: "2006/01/02 15:04:05 " and the text.
  EXPECT_EQ(log.size(), 20 + std::string("hello from the test\n").size()) << log;
  EXPECT_THAT(log, EndsWith(" hello from the test\n"));
  std::string crash = ReadFileOrDie(dir.Join("app/logs/crash.log"));
  // "--- 2006-01-02T15:04:05+03:00 start (pid 42)", then the report.
  EXPECT_THAT(crash, StartsWith("--- 20"));
  // Index 14 follows the 4 characters of "--- " and the 10 of the date, so it holds the T of the
  // RFC 3339 form.
  EXPECT_EQ(crash.substr(14, 1), "T") << crash;
  EXPECT_THAT(crash, HasSubstr(" start (pid "));
  EXPECT_THAT(crash, EndsWith(")\r\nPANIC in wndProc msg 0x201: boom\r\n"));
}

}  // namespace
}  // namespace app
