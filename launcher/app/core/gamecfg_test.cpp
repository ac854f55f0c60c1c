/*
 * Pins the exact bytes the settings rewriter produces, then checks how they reach the disk and how
 * the documents folder is found. The string tests need no files and compare whole outputs. The
 * disk tests run in a temporary folder and take their expected content from RewriteSystemCfg or
 * DefaultSystemCfg, so they mean something only while the string tests hold. The folder tests feed
 * small fake executables to GuessDocumentsFolder, whose one-entry cache lives as long as the
 * process.
 */
#include "launcher/app/core/gamecfg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/path.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"
#include "updates/fsutil/fsutil.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;
using testing_support::FailsWith;
using testing_support::FileExists;
using testing_support::HoldsValue;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// WindowFit differs from the sizes many callers pass, but it has an effect only when
// DefaultSystemCfg gets a spec in game mode. RewriteSystemCfg does not read it.
GameDisplaySpec windowSpec(int w, int h, int x = 160, int y = 70, bool skip = false) {
  GameDisplaySpec s;
  s.Mode = "window";
  s.Res = {w, h};
  s.Pos = {x, y};
  s.SkipIntro = skip;
  s.WindowFit = {1600, 900};
  return s;
}

// Unmatched values are appended in the order cfgValues lists them, with option_sound last and only
// when no line has that key. The expected strings therefore depend on that order, not just on the
// set of keys.
TEST(SystemCfgTest, Rewrites) {
  // The position 160, 70 stays in this spec, yet no expected fullscreen output holds r_windowx or
  // r_windowy, because cfgValues leaves them out in that mode.
  GameDisplaySpec fullscreen = windowSpec(1920, 1080);
  fullscreen.Mode = "fullscreen";
  // In game mode only the intro value is left to write, so the 1920x1080 given here must not show
  // up in any output.
  GameDisplaySpec game = windowSpec(1920, 1080, 0, 0, true);
  game.Mode = "game";
  // The negative x stands for a window left of the origin and must be written with its sign, as
  // "-1920".
  GameDisplaySpec borderless = windowSpec(2560, 1440, -1920, 0);
  borderless.Mode = "borderless";

  struct Case {
    const char* name;
    std::string in;
    GameDisplaySpec spec;
    std::string want;
  };
  // In the last case the lines end in CR, LF, CR LF and nothing. The single CR LF decides the end
  // of added lines, so the unfinished "r_fullscreen = 0" becomes "r_fullscreen = 1", then gets a
  // CR LF of its own before the two missing keys follow. Without that step the first added key
  // would run into the value.
  const Case cases[] = {
      {"case and missing blanks kept", "R_Width=800\r\nr_height = 600\r\noption_sound = 2\r\n", windowSpec(1920, 1080),
       "R_Width=1920\r\nr_height = 1080\r\noption_sound = 2\r\n"
       "r_fullscreen = 0\r\nr_fullscreenwindow = 0\r\nr_windowx = 160\r\nr_windowy = 70\r\n"},
      {"blanks after = kept, rest of the line dropped", "r_width =   800 -- old\noption_sound=1\n",
       windowSpec(1920, 1080),
       "r_width =   1920\noption_sound=1\n"
       "r_fullscreen = 0\nr_fullscreenwindow = 0\nr_height = 1080\nr_windowx = 160\nr_windowy = 70\n"},
      {"tabs after = kept", "r_windowx =\t\t5\r\n", borderless,
       "r_windowx =\t\t-1920\r\nr_fullscreen = 0\r\nr_fullscreenwindow = 1\r\nr_width = 2560\r\nr_height = 1440\r\n"
       "r_windowy = 0\r\noption_sound = 4\r\n"},
      {"comments untouched, value appended", "-- r_width = 800\n; r_height = 600\n   \noption_sound = 3\n",
       fullscreen,
       "-- r_width = 800\n; r_height = 600\n   \noption_sound = 3\n"
       "r_fullscreen = 1\nr_fullscreenwindow = 0\nr_width = 1920\nr_height = 1080\n"},
      {"one CR LF makes appended lines CR LF", "a = 1\nb = 2\r\n", fullscreen,
       "a = 1\nb = 2\r\nr_fullscreen = 1\r\nr_fullscreenwindow = 0\r\nr_width = 1920\r\nr_height = 1080\r\n"
       "option_sound = 4\r\n"},
      {"last line without an end", "option_sound = 0\nr_width = 1", fullscreen,
       "option_sound = 0\nr_width = 1920\nr_fullscreen = 1\nr_fullscreenwindow = 0\nr_height = 1080\n"},
      {"every line of a key rewritten", "r_width = 1\nr_width = 2\nOption_Sound = 0\n", fullscreen,
       "r_width = 1920\nr_width = 1920\nOption_Sound = 0\n"
       "r_fullscreen = 1\nr_fullscreenwindow = 0\nr_height = 1080\n"},
      {"game mode leaves display keys, sets the intro", "r_width = 800\noption_sound = 1\n", game,
       "r_width = 800\noption_sound = 1\nlogin_first_movie = 1\n"},
      {"a line starting with = is no key", "=r_width\noption_sound=1\n", game,
       "=r_width\noption_sound=1\nlogin_first_movie = 1\n"},
      {"empty content gets CR LF", "", game, "login_first_movie = 1\r\noption_sound = 4\r\n"},
      {"nothing to change", "option_sound = 4\r\nlogin_first_movie = 1\r\n", game,
       "option_sound = 4\r\nlogin_first_movie = 1\r\n"},
      {"a byte order mark stays in front, the first key behind it is rewritten in place",
       "\xEF\xBB\xBFr_width = 800\r\nr_height = 600\r\n", windowSpec(1600, 900),
       "\xEF\xBB\xBFr_width = 1600\r\nr_height = 900\r\n"
       "r_fullscreen = 0\r\nr_fullscreenwindow = 0\r\nr_windowx = 160\r\nr_windowy = 70\r\noption_sound = 4\r\n"},
      {"a byte order mark alone", "\xEF\xBB\xBF", game, "\xEF\xBB\xBFlogin_first_movie = 1\r\noption_sound = 4\r\n"},
      {"a lone CR ends a line, and added lines take it", "r_width = 800\rgraphics_quality = 5\rsound_volume = 80\r",
       windowSpec(1600, 900),
       "r_width = 1600\rgraphics_quality = 5\rsound_volume = 80\r"
       "r_fullscreen = 0\rr_fullscreenwindow = 0\rr_height = 900\rr_windowx = 160\rr_windowy = 70\roption_sound = 4\r"},
      {"every line keeps its own end", "r_width = 1\rr_height = 2\nsound_volume = 80\r\nr_fullscreen = 0", fullscreen,
       "r_width = 1920\rr_height = 1080\nsound_volume = 80\r\nr_fullscreen = 1\r\n"
       "r_fullscreenwindow = 0\r\noption_sound = 4\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RewriteSystemCfg(c.in, c.spec), c.want);
  }
}

// The template already holds option_sound, so no second sound line may follow the display keys.
TEST(SystemCfgTest, NewFileFromTheTemplate) {
  // The other expectations are built from the same constant and would follow a change to it
  // unnoticed; only this size check notices one that alters the length.
  EXPECT_EQ(kSystemCfgTemplate.size(), 77u);
  EXPECT_EQ(DefaultSystemCfg(windowSpec(1600, 900, 160, 70, true)),
            std::string(kSystemCfgTemplate) +
                "r_fullscreen = 0\r\nr_fullscreenwindow = 0\r\nr_width = 1600\r\nr_height = 900\r\n"
                "r_windowx = 160\r\nr_windowy = 70\r\nlogin_first_movie = 1\r\n");
  // Left to the game: a new file still gets a window of the screen's default size.
  GameDisplaySpec game;
  // An empty mode has to count as "game" here; otherwise the unset Res would be written instead of
  // WindowFit.
  game.Mode = "";
  game.WindowFit = {1366, 768};
  EXPECT_EQ(DefaultSystemCfg(game), std::string(kSystemCfgTemplate) +
                                        "r_fullscreen = 0\r\nr_fullscreenwindow = 0\r\nr_width = 1366\r\n"
                                        "r_height = 768\r\nr_windowx = 0\r\nr_windowy = 0\r\n");
  // An unset WindowFit is not Valid(), so the fixed 1280x768 takes over.
  game.WindowFit = {};
  EXPECT_THAT(DefaultSystemCfg(game), ::testing::HasSubstr("r_width = 1280\r\nr_height = 768\r\n"));
}

TEST(SystemCfgTest, SplitKeepsLineEnds) {
  using gamecfg_internal::splitKeepEOL;
  EXPECT_THAT(splitKeepEOL("a\r\nb\n\nc"), ::testing::ElementsAre("a\r\n", "b\n", "\n", "c"));
  // A CR pairs only with an LF right behind it. In "b\r\r\n" the first CR therefore ends "b" and
  // the second forms an empty CR LF line, while "\n\r" counts as two separate ends.
  EXPECT_THAT(splitKeepEOL("a\rb\r\r\nc\n\r"), ::testing::ElementsAre("a\r", "b\r", "\r\n", "c\n", "\r"));
  EXPECT_TRUE(splitKeepEOL("").empty());
}

// Lists one level only, in whatever order the file system gives, so callers compare without regard
// to order. Throws when the folder does not exist.
std::vector<std::string> listFolder(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(base::FsPath(dir))) names.push_back(base::Utf8Path(e.path().filename()));
  return names;
}

TEST(WriteSystemCfgTest, CreatesAMissingFileAndItsFolder) {
  TempDir t;
  std::string path = t.Join("Quelmark/system.cfg");
  EXPECT_THAT(WriteSystemCfg(path, windowSpec(1600, 900, 160, 70, true)), HoldsValue(true));
  EXPECT_EQ(ReadFileOrDie(path), DefaultSystemCfg(windowSpec(1600, 900, 160, 70, true)));
  // No backup of a file that did not exist, and no temporary file left behind.
  EXPECT_THAT(listFolder(t.Join("Quelmark")), UnorderedElementsAre("system.cfg"));
}

TEST(WriteSystemCfgTest, BacksUpOnceAndSkipsWritesThatChangeNothing) {
  TempDir t;
  std::string path = t.Join("system.cfg");
  const std::string original = "-- mine\nr_width = 800\noption_sound = 1\n";
  WriteFileOrDie(path, original);

  EXPECT_THAT(WriteSystemCfg(path, windowSpec(1280, 720)), HoldsValue(true));
  std::string first = ReadFileOrDie(path);
  EXPECT_EQ(first, RewriteSystemCfg(original, windowSpec(1280, 720)));
  EXPECT_EQ(ReadFileOrDie(path + ".before-launcher"), original);
  EXPECT_THAT(listFolder(t.path()), UnorderedElementsAre("system.cfg", "system.cfg.before-launcher"));

  // The same settings again: nothing is written, not even the file's time changes.
  fs::last_write_time(base::FsPath(path), fs::file_time_type::clock::now() - std::chrono::hours(24));
  const auto before = fs::last_write_time(base::FsPath(path));  // as the file system keeps it
  // Every key is present with its value after the first write, so rewriting gives identical bytes
  // and WriteSystemCfg returns before the backup and write steps.
  EXPECT_THAT(WriteSystemCfg(path, windowSpec(1280, 720)), HoldsValue(false));
  // With the time set a day back, even a write of identical bytes would show up as a newer time.
  EXPECT_EQ(fs::last_write_time(base::FsPath(path)), before);

  // Later changes keep the first backup.
  EXPECT_THAT(WriteSystemCfg(path, windowSpec(1920, 1080)), HoldsValue(true));
  EXPECT_THAT(WriteSystemCfg(path, windowSpec(1024, 768)), HoldsValue(true));
  EXPECT_EQ(ReadFileOrDie(path + ".before-launcher"), original);
  // Three rewrites in a row must equal a single one from the original: the first adds the missing
  // keys, and later ones change their values in place without adding lines.
  EXPECT_EQ(ReadFileOrDie(path), RewriteSystemCfg(original, windowSpec(1024, 768)));
}

TEST(WriteSystemCfgTest, ReplacesAReadOnlyFile) {
  TempDir t;
  std::string path = t.Join("system.cfg");
  WriteFileOrDie(path, "r_width = 800\r\noption_sound = 4\r\n");
  fs::permissions(base::FsPath(path), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Makes sure the file really is read-only, as the test would prove nothing on a file system that
  // ignored the change.
  ASSERT_EQ(fs::status(base::FsPath(path)).permissions() & fs::perms::owner_write, fs::perms::none);

  EXPECT_THAT(WriteSystemCfg(path, windowSpec(1920, 1080)), HoldsValue(true));
  EXPECT_EQ(ReadFileOrDie(path), RewriteSystemCfg("r_width = 800\r\noption_sound = 4\r\n", windowSpec(1920, 1080)));
  EXPECT_THAT(listFolder(t.path()), UnorderedElementsAre("system.cfg", "system.cfg.before-launcher"));
}

// A file far larger than any the game writes is no settings file of the game's: it is not
// read into memory, and not touched.
TEST(WriteSystemCfgTest, AFileOverTheLimitIsLeftAlone) {
  TempDir t;
  std::string path = t.Join("system.cfg");
  const std::string head = "r_width = 800\r\n";
  // Exactly 4194304 bytes: 15 for the head and the rest blanks. The blanks form one last line
  // without an end, which counts as a comment and is copied as it is.
  const std::string atLimit = head + std::string(static_cast<size_t>(kMaxSystemCfg) - head.size(), ' ');
  WriteFileOrDie(path, atLimit);
  EXPECT_THAT(WriteSystemCfg(path, windowSpec(1920, 1080)), HoldsValue(true));
  EXPECT_THAT(ReadFileOrDie(path), ::testing::StartsWith("r_width = 1920\r\n"));

  // Removes the backup of the first write, so the final listing can show that the refused file
  // gets none.
  fs::remove(base::FsPath(path + std::string(kBackupSuffix)));
  const std::string over = atLimit + " ";
  WriteFileOrDie(path, over);
  EXPECT_THAT(WriteSystemCfg(path, windowSpec(1920, 1080)), FailsWith(updates::fsutil::ErrTooLarge));
  // Compares inside EXPECT_TRUE so that a failure does not print two strings of 4 MiB.
  EXPECT_TRUE(ReadFileOrDie(path) == over);
  EXPECT_THAT(listFolder(t.path()), UnorderedElementsAre("system.cfg"));
}

TEST(WriteSystemCfgTest, ReadErrorsOtherThanMissingAreReturned) {
  TempDir t;
  std::string path = t.Join("system.cfg");
  fs::create_directories(base::FsPath(path));  // a folder where the file should be
  // Only a missing file may lead to a new one from the template; this error must come back to the
  // caller instead.
  auto r = WriteSystemCfg(path, windowSpec(1920, 1080));
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(base::HasKind(r.error(), base::ErrorKind::kNotExist)) << r.error().text();
  EXPECT_TRUE(r.error().code().has_value()) << r.error().text();
}

TEST(DocumentsFolderTest, FindsTheNameStoredInTheExecutable) {
  TempDir t;
  const std::vector<std::string> names = {"quelmark", "drennivale", "zemro"};
  std::string exe = t.Join("quelmark.exe");
  // The explicit length keeps the zero byte inside the string. The hits at offsets 4 and 16 are
  // followed by '_' and '.' and skipped; the one at 30 is followed by the zero byte and accepted,
  // in its stored upper case.
  WriteFileOrDie(exe, std::string("MZ..quelmark_x..Quelmark.dll..QUELMARK\0tail", 42));
  EXPECT_EQ(GuessDocumentsFolder(exe, names), "QUELMARK");

  // A new version of the executable is read again.
  WriteFileOrDie(exe, std::string("MZ..zemro-1..Zemro\0\0", 20));
  // The file shrinks from 42 to 20 bytes, so the cached entry cannot match even if both writes got
  // the same time.
  EXPECT_EQ(GuessDocumentsFolder(exe, names), "Zemro");

  // No name in it, or no file at all: the executable's own name.
  std::string other = t.Join("Drennivale.Client.exe");
  WriteFileOrDie(other, "MZ nothing here");
  // Only the part after the last dot is cut off, so ".Client" stays.
  EXPECT_EQ(GuessDocumentsFolder(other, names), "Drennivale.Client");
  EXPECT_EQ(GuessDocumentsFolder(t.Join("gone.exe"), names), "gone");

  // Configured names are trimmed and lower-cased; unusable ones are skipped.
  const std::vector<std::string> odd = {"  ", "a/b", " DrenniVale "};
  WriteFileOrDie(other, "xx a/b yy DRENNIVALE");
  // "a/b" does occur in the file but cannot be a folder name, so the search moves on. The accepted
  // hit ends at the very end of the file, where no following character needs checking.
  EXPECT_EQ(GuessDocumentsFolder(other, odd), "DRENNIVALE");
}

TEST(DocumentsFolderTest, SettingsPath) {
  TempDir t;
  const std::vector<std::string> names = {"quelmark"};
  fs::create_directories(base::FsPath(t.Join("client/bin32")));
  WriteFileOrDie(t.Join("client/bin32/quelmark.exe"), std::string("..Quelmark\0..", 12));
  EXPECT_EQ(SystemCfgPath("", t.Join("client"), "bin32/quelmark.exe", names), "");
  EXPECT_EQ(SystemCfgPath(t.Join("docs"), "", "bin32/quelmark.exe", names), "");
  // The capital Q shows that the folder name comes from the bytes of the executable, not from its
  // lower-case file name. The path is only put together, so the docs folder need not exist.
  EXPECT_EQ(SystemCfgPath(t.Join("docs"), t.Join("client"), "bin32/quelmark.exe", names),
            base::Utf8Path(base::FsPath(t.Join("docs")) / "Quelmark" / "system.cfg"));
}

TEST(DocumentsFolderTest, ValidFolderNames) {
  using gamecfg_internal::validFolderName;
  struct Case {
    std::string name;
    bool valid;
  };
  // The reserved characters are looked up only for code points below 128, which lets the Cyrillic
  // name pass. The stray byte 0xFF and an encoded U+FFFD are both refused by the same test for
  // 0xFFFD.
  const Case cases[] = {
      {"Quelmark", true}, {"My Games", true}, {"Кельмарк", true}, {"", false},       {" lead", false},
      {"trail ", false},  {".", false},       {"..", false},      {"a<b", false},    {"a:b", false},
      {"a\"b", false},    {"a/b", false},     {"a\\b", false},    {"a|b", false},    {"a?b", false},
      {"a*b", false},     {"a\x01", false},   {"a\x7f", false},   {"a\xff", false},  {"a\xef\xbf\xbd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validFolderName(c.name), c.valid);
  }
}

}  // namespace
}  // namespace app
