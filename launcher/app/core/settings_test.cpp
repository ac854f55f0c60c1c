#include "launcher/app/core/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/json.h"
#include "base/path.h"
#include "launcher/app/core/protect.h"
#include "testing/controller/controller_fakes.h"
#include "testing/matchers.h"
#include "testing/nested_json.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing_support::FailsWith;
using testing_support::FakeProtector;
using testing_support::FileExists;
using testing_support::IsOk;
using testing_support::NestedArrays;
using testing_support::ReadFileOrDie;
using testing_support::WriteFileOrDie;

class SettingsFileTest : public testing::Test {
 protected:
  testing_support::TempDir tmp_;
  std::string path_ = tmp_.Join("launcher.json");
};

TEST(SettingsEncodeTest, DefaultsHoldExactlyTheAlwaysWrittenKeys) {
  EXPECT_EQ(EncodeSettings(DefaultSettings()),
            "{\n"
            "  \"language\": \"\",\n"
            "  \"remember\": true,\n"
            "  \"login\": \"\",\n"
            "  \"afterStart\": \"tray\",\n"
            "  \"trayOnClose\": true,\n"
            "  \"bgAnimation\": true,\n"
            "  \"runAsAdmin\": true,\n"
            "  \"skipIntro\": true,\n"
            "  \"crashReports\": true\n"
            "}");
}

TEST(SettingsEncodeTest, FullRecordByteExact) {
  Settings s = DefaultSettings();
  s.Language = "uk";
  s.Login = "he\"ro<&>";
  s.Password = "U0VBTA==";
  s.AfterStart = "";
  s.TrayHintShown = true;
  s.Autostart = true;
  s.ClientRoot = "C:\\Игры\\Q";
  s.BgAnimation = false;
  s.DisplayMode = "window";
  s.ResW = 1920;
  s.ResH = 1080;
  s.UpdateURL = "https://u.example/";
  s.WindowX = 0;  // present even when zero
  s.WindowY = -20;
  s.ClientVersions = std::map<std::string, std::string>{{"D:\\b", "2"}, {"C:\\a", "1.0.3"}};
  EXPECT_EQ(EncodeSettings(s),
            "{\n"
            "  \"language\": \"uk\",\n"
            "  \"remember\": true,\n"
            "  \"login\": \"he\\\"ro\\u003c\\u0026\\u003e\",\n"
            "  \"password\": \"U0VBTA==\",\n"
            "  \"trayOnClose\": true,\n"
            "  \"trayHintShown\": true,\n"
            "  \"autostart\": true,\n"
            "  \"clientRoot\": \"C:\\\\Игры\\\\Q\",\n"
            "  \"bgAnimation\": false,\n"
            "  \"runAsAdmin\": true,\n"
            "  \"displayMode\": \"window\",\n"
            "  \"resW\": 1920,\n"
            "  \"resH\": 1080,\n"
            "  \"skipIntro\": true,\n"
            "  \"updateURL\": \"https://u.example/\",\n"
            "  \"crashReports\": true,\n"
            "  \"windowX\": 0,\n"
            "  \"windowY\": -20,\n"
            "  \"clientVersions\": {\n"
            "    \"C:\\\\a\": \"1.0.3\",\n"
            "    \"D:\\\\b\": \"2\"\n"
            "  }\n"
            "}");
}

TEST_F(SettingsFileTest, SaveAndLoadRoundTrip) {
  Settings s = DefaultSettings();
  s.Language = "ru";
  s.Login = "Герой";
  s.Password = "U0VBTA==";
  s.ResW = 1280;
  s.WindowX = 10;
  s.WindowY = 0;
  s.SetClientVersion("C:\\Games\\Q", "1.2");
  ASSERT_THAT(SaveSettings(path_, s), IsOk());
  EXPECT_EQ(LoadSettings(path_), s);
  EXPECT_EQ(ReadFileOrDie(path_), EncodeSettings(s));
}

TEST_F(SettingsFileTest, SaveCreatesTheFolderAndReplacesTheOldFile) {
  const std::string nested = tmp_.Join("a/b/launcher.json");
  Settings s = DefaultSettings();
  ASSERT_THAT(SaveSettings(nested, s), IsOk());
  s.Login = "second";
  ASSERT_THAT(SaveSettings(nested, s), IsOk());
  EXPECT_EQ(LoadSettings(nested).Login, "second");
}

TEST_F(SettingsFileTest, SaveWithRememberOffDropsThePassword) {
  Settings s = DefaultSettings();
  s.Remember = false;
  s.Password = "U0VBTA==";
  ASSERT_THAT(SaveSettings(path_, s), IsOk());
  EXPECT_THAT(ReadFileOrDie(path_), Not(HasSubstr("password")));
  EXPECT_EQ(s.Password, "U0VBTA==");  // the caller's record is left alone
}

TEST_F(SettingsFileTest, LoadReadsOverDefaults) {
  struct Case {
    std::string name;
    std::string file;
    std::function<void(Settings&)> want;
  };
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"login\": \"hero\"}", [](Settings& s) { s.Login = "hero"; }},
      {"key in capitals", R"({"REMEMBER": false})", [](Settings& s) { s.Remember = false; }},
      {"remember off drops password", R"({"remember": false, "password": "U0VBTA=="})",
       [](Settings& s) { s.Remember = false; }},
      {"ftp update server dropped", R"({"updateURL": "ftp://u.example/"})", [](Settings&) {}},
      {"good update server kept", R"({"updateURL": " https://u.example/x "})",
       [](Settings& s) { s.UpdateURL = " https://u.example/x "; }},
      {"nulls and unknown keys", R"({"login": null, "resW": null, "future": {"a": 1}})", [](Settings&) {}},
      {"window position", R"({"windowX": 0, "windowY": 5})", [](Settings& s) {
         s.WindowX = 0;
         s.WindowY = 5;
       }},
      {"JSON null", "null", [](Settings&) {}},
      {"nested up to the limit", R"({"x": )" + NestedArrays(base::json::kMaxDepth - 1) + R"(, "login": "hero"})",
       [](Settings& s) { s.Login = "hero"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(path_, c.file);
    Settings want = DefaultSettings();
    c.want(want);
    EXPECT_EQ(LoadSettingsReadOnly(path_), want);
    EXPECT_EQ(LoadSettings(path_), want);
    EXPECT_FALSE(FileExists(path_ + ".bad"));
  }
}

TEST_F(SettingsFileTest, DamagedFileIsSetAsideAsBad) {
  const std::string cases[] = {
      R"({"bgAnimation": "yes", "login": "x"})",
      R"({"login": "x", "resW": 1.5})",
      R"({"clientVersions": {"C:\\a": 1}})",
      R"({"login": "x")",
      "[]",
      "",
      R"({"x": )" + NestedArrays(20000) + R"(, "login": "hero"})",  // nested too deep
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    WriteFileOrDie(path_ + ".bad", "older damage");
    WriteFileOrDie(path_, c);
    // The read-only loader leaves both files as they are.
    EXPECT_EQ(LoadSettingsReadOnly(path_), DefaultSettings());
    EXPECT_EQ(ReadFileOrDie(path_), c);
    EXPECT_EQ(ReadFileOrDie(path_ + ".bad"), "older damage");
    EXPECT_EQ(LoadSettings(path_), DefaultSettings());
    EXPECT_FALSE(FileExists(path_));
    EXPECT_EQ(ReadFileOrDie(path_ + ".bad"), c);  // replaced the older one
  }
  // The next save writes a fresh file.
  ASSERT_THAT(SaveSettings(path_, DefaultSettings()), IsOk());
  EXPECT_EQ(LoadSettings(path_), DefaultSettings());
}

// A file larger than any the launcher writes is damaged however well it parses: it is set
// aside unread, before it can use up the memory of the 32-bit process.
TEST_F(SettingsFileTest, AFileOverTheLimitIsSetAsideAsBad) {
  const std::string good = R"({"login": "hero"})";
  const std::string atLimit = good + std::string(static_cast<size_t>(kMaxSettingsFile) - good.size(), ' ');
  WriteFileOrDie(path_, atLimit);
  EXPECT_EQ(LoadSettings(path_).Login, "hero");
  EXPECT_FALSE(FileExists(path_ + ".bad"));

  WriteFileOrDie(path_, atLimit + " ");
  EXPECT_EQ(LoadSettings(path_), DefaultSettings());
  EXPECT_FALSE(FileExists(path_));
  EXPECT_EQ(std::filesystem::file_size(base::FsPath(path_ + ".bad")), static_cast<uintmax_t>(kMaxSettingsFile) + 1);
}

TEST_F(SettingsFileTest, MissingOrUnreadableFileGivesDefaults) {
  EXPECT_EQ(LoadSettings(path_), DefaultSettings());
  std::filesystem::create_directory(base::FsPath(path_));  // not a file at all
  EXPECT_EQ(LoadSettings(path_), DefaultSettings());
  EXPECT_FALSE(FileExists(path_ + ".bad"));
  EXPECT_TRUE(std::filesystem::is_directory(base::FsPath(path_)));
}

TEST(SettingsPasswordTest, SealedNotClear) {
  FakeProtector p;
  Settings s = DefaultSettings();
  ASSERT_THAT(s.SetPassword(&p, "hunter2"), IsOk());
  EXPECT_EQ(s.Password, "UzEycmV0bnVo");  // Base64 of "S1" + "2retnuh"
  EXPECT_EQ(s.GetPassword(&p), "hunter2");
  EXPECT_THAT(EncodeSettings(s), Not(HasSubstr("hunter2")));
}

TEST(SettingsPasswordTest, Refusals) {
  FakeProtector p;
  Settings s = DefaultSettings();
  ASSERT_THAT(s.SetPassword(&p, "x"), IsOk());

  EXPECT_THAT(s.SetPassword(nullptr, "x"), FailsWith(ErrNoProtector));
  EXPECT_EQ(s.Password, "");

  ASSERT_THAT(s.SetPassword(&p, "x"), IsOk());
  p.fail = base::NewError("dpapi: refused");
  EXPECT_THAT(s.SetPassword(&p, "y"), FailsWith(p.fail));
  EXPECT_EQ(s.Password, "");

  p.fail = {};
  ASSERT_THAT(s.SetPassword(&p, "x"), IsOk());
  EXPECT_THAT(s.SetPassword(&p, ""), IsOk());  // an empty password clears
  EXPECT_EQ(s.Password, "");

  s.Remember = false;
  EXPECT_THAT(s.SetPassword(nullptr, "x"), IsOk());  // nothing to keep: no error
  EXPECT_EQ(s.Password, "");
}

TEST(SettingsPasswordTest, UnreadableSealReadsAsEmpty) {
  FakeProtector p;
  Settings s = DefaultSettings();
  ASSERT_THAT(s.SetPassword(&p, "x"), IsOk());
  EXPECT_EQ(s.GetPassword(nullptr), "");
  Settings off = s;
  off.Remember = false;
  EXPECT_EQ(off.GetPassword(&p), "");
  s.Password = "not base64!";
  EXPECT_EQ(s.GetPassword(&p), "");
  s.Password = "QUJD";  // "ABC": decodes, but was not sealed
  EXPECT_EQ(s.GetPassword(&p), "");
}

TEST(SettingsClientVersionTest, FoldersAreCleaned) {
  Settings s = DefaultSettings();
  s.SetClientVersion("", "9");
  EXPECT_FALSE(s.ClientVersions);
#ifdef _WIN32
  s.SetClientVersion("C:\\Games\\Q", "1");
  s.SetClientVersion("C:\\Games\\Q\\", "2");
  s.SetClientVersion("C:\\games\\q", "3");
  EXPECT_EQ(s.ClientVersion("C:/Games/./Q"), "2");
#else
  s.SetClientVersion("/games/Q", "1");
  s.SetClientVersion("/games/Q/", "2");
  s.SetClientVersion("/games/q", "3");
  EXPECT_EQ(s.ClientVersion("/games/./Q"), "2");
#endif
  EXPECT_EQ(s.ClientVersions->size(), 2u);
  EXPECT_EQ(s.ClientVersion("/nowhere"), "");
}

}  // namespace
}  // namespace app
