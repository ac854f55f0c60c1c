#include "launcher/app/core/paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace app {
namespace {

TEST(CleanPathTest, WindowsRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Games\\Q", "C:\\Games\\Q"},
      {"C:\\Games\\Q\\", "C:\\Games\\Q"},
      {"C:/Games//Q/./x/..", "C:\\Games\\Q"},
      {"c:\\games\\q", "c:\\games\\q"},  // letter case kept
      {"C:\\..\\Q", "C:\\Q"},
      {"C:\\", "C:\\"},
      {"C:", "C:."},
      {"..\\a\\..\\..\\b", "..\\..\\b"},
      {"\\\\server\\share\\dir\\..\\x", "\\\\server\\share\\x"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"", "."},
      {"a/./b/", "a\\b"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(CleanPath(in, true), want);
  }
}

TEST(CleanPathTest, PosixRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"/games/q/", "/games/q"},
      {"/games//q/./x/..", "/games/q"},
      {"/../q", "/q"},
      {"a\\b", "a\\b"},  // a backslash is a plain character here
      {"../../x", "../../x"},
      {"", "."},
      {"/", "/"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(CleanPath(in, false), want);
  }
}

TEST(LauncherExeTest, NamesThisTestProgram) {
  std::string exe = launcherExe();
  EXPECT_THAT(exe, testing::HasSubstr("app_core_test"));
  EXPECT_EQ(CleanPath(exe), exe);
}

}  // namespace
}  // namespace app
