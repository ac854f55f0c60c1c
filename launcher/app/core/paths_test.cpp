/*
 * Checks that the path found for the running test names its binary and is already clean.
 */
#include "launcher/app/core/paths.h"
#include "base/path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace app {
namespace {

TEST(LauncherExeTest, NamesThisTestProgram) {
  std::string exe = launcherExe();
  EXPECT_THAT(exe, testing::HasSubstr("app_core_test"));
  EXPECT_EQ(base::filepath::Clean(exe), exe);
}

}  // namespace
}  // namespace app
