/*
 * Checks the lexical path helpers against tables of input and exact expected text. The tables
 * carry the rules in each row, so both the Windows and the POSIX behaviour are tested on whatever
 * platform runs them. Since results are compared as whole strings, a row also pins which
 * separators are rewritten and which are kept as given. The last test alone leaves the rules out
 * and so depends on the platform.
 */
#include "base/path.h"

#include <gtest/gtest.h>

namespace base::filepath {
namespace {

constexpr Rules kW = Rules::kWindows;
constexpr Rules kP = Rules::kPosix;

// One row feeds three functions because they have to agree on where the volume ends: in
// "\\host\share\x" it is 12 characters long, Dir keeps the separator after it as the root, and
// Base looks only at what follows.
TEST(PathText, DirBaseAndVolumes) {
  struct Row {
    Rules rules;
    std::string path, dir, base;
    // Rows that leave this out expect no volume; that covers all the POSIX rows, "C:/x" included.
    size_t volume = 0;
  };
  const Row rows[] = {
      {kP, "b.txt", ".", "b.txt"},
      {kP, "", ".", "."},
      {kP, "a/b.txt", "a", "b.txt"},
      {kP, "a//b.txt", "a", "b.txt"},
      {kP, "/a/b/", "/a/b", "b"},
      {kP, "/a", "/", "a"},
      {kP, "/", "/", "/"},
      {kP, "a\\b", ".", "a\\b"},  // a backslash is a plain character
      {kP, "C:/x", "C:", "x"},    // and a drive is a plain name
      {kW, "b.txt", ".", "b.txt"},
      {kW, "a/b.txt", "a", "b.txt"},
      {kW, "C:\\game\\bin32\\a.dll", "C:\\game\\bin32", "a.dll", 2},
      {kW, "C:\\game", "C:\\", "game", 2},
      {kW, "C:\\", "C:\\", "\\", 2},
      {kW, "C:", "C:", ".", 2},
      {kW, "C:a.txt", "C:", "a.txt", 2},  // relative to the drive's current folder
      {kW, "C:/game/x", "C:/game", "x", 2},
      {kW, "a\\b/c", "a\\b", "c"},
      {kW, "\\\\host\\share\\x", "\\\\host\\share\\", "x", 12},
      {kW, "\\\\host\\share", "\\\\host\\share", ".", 12},
      {kW, "//host/share/x/y", "//host/share/x", "y", 12},
      {kW, "\\\\?\\C:\\a\\b", "\\\\?\\C:\\a", "b", 6},
      {kW, "\\\\?\\UNC\\host\\share\\a", "\\\\?\\UNC\\host\\share\\", "a", 18},
      {kW, "\\\\.\\pipe\\x", "\\\\.\\pipe", "x", 4},
      {kW, "\\a\\b", "\\a", "b"},  // rooted on the current drive
  };
  for (const Row& r : rows) {
    SCOPED_TRACE((r.rules == kW ? "windows: " : "posix: ") + r.path);
    EXPECT_EQ(Dir(r.path, r.rules), r.dir);
    EXPECT_EQ(Base(r.path, r.rules), r.base);
    EXPECT_EQ(VolumeLen(r.path, r.rules), r.volume);
  }
}

TEST(PathText, Join) {
  struct Row {
    Rules rules;
    std::string a, b, want;
  };
  // Join converts nothing: "C:/a/" with "\b/c" keeps its slashes and only loses the separator at
  // the start of b.
  const Row rows[] = {
      {kP, "/a", "b", "/a/b"},      {kP, "/a/", "/b", "/a/b"},    {kP, "", "b", "b"},
      {kP, "a", "", "a"},           {kP, "a\\", "b", "a\\/b"},    {kW, "C:\\a", "b", "C:\\a\\b"},
      {kW, "C:\\a\\", "b", "C:\\a\\b"}, {kW, "C:/a/", "\\b/c", "C:/a/b/c"}, {kW, "a", "b/c", "a\\b/c"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.a + " + " + r.b);
    EXPECT_EQ(Join(r.a, r.b, r.rules), r.want);
  }
}

TEST(PathText, Clean) {
  struct Row {
    Rules rules;
    std::string in, want;
  };
  // A ".." cancels the name before it, vanishes at a root, and stays where nothing is left to
  // cancel: in "..\a\..\..\b" the second one removes "a" and the third is kept, which gives
  // "..\..\b".
  const Row rows[] = {
      {kW, "C:\\Games\\Q", "C:\\Games\\Q"},
      {kW, "C:\\Games\\Q\\", "C:\\Games\\Q"},
      {kW, "C:/Games//Q/./x/..", "C:\\Games\\Q"},
      {kW, "c:\\games\\q", "c:\\games\\q"},  // letter case kept
      {kW, "C:\\..\\Q", "C:\\Q"},
      {kW, "C:\\", "C:\\"},
      {kW, "C:", "C:."},
      {kW, "..\\a\\..\\..\\b", "..\\..\\b"},
      {kW, "\\\\server\\share\\dir\\..\\x", "\\\\server\\share\\x"},
      {kW, "\\\\server\\share", "\\\\server\\share"},
      {kW, "//server/share/..", "\\\\server\\share\\"},
      {kW, "\\\\?\\C:\\a\\..\\b\\", "\\\\?\\C:\\b"},
      {kW, "", "."},
      {kW, "a/./b/", "a\\b"},
      {kW, "a/..", "."},
      {kW, ".../a", "...\\a"},  // "..." is a name
      {kP, "/games/q/", "/games/q"},
      {kP, "/games//q/./x/..", "/games/q"},
      {kP, "/../q", "/q"},
      {kP, "a\\b", "a\\b"},  // a backslash is a plain character here
      {kP, "../../x", "../../x"},
      {kP, "C:/x/..", "C:"},
      {kP, "", "."},
      {kP, "/", "/"},
      {kP, "//a", "/a"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE((r.rules == kW ? "windows: " : "posix: ") + r.in);
    EXPECT_EQ(Clean(r.in, r.rules), r.want);
  }
}

// The calls omit the rules, so they show that kNative follows _WIN32.
TEST(PathText, NativeRules) {
#ifdef _WIN32
  EXPECT_TRUE(IsSep('\\'));
  EXPECT_EQ(Join("a", "b"), "a\\b");
#else
  EXPECT_FALSE(IsSep('\\'));
  EXPECT_EQ(Join("a", "b"), "a/b");
#endif
  EXPECT_TRUE(IsSep('/'));
}

}  // namespace
}  // namespace base::filepath
