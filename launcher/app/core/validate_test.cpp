#include "launcher/app/core/validate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/path.h"
#include "launcher/app/core/paths.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using testing_support::TempDir;
using testing_support::WriteFileOrDie;

constexpr std::string_view kGameExe = "bin32/quelmark.exe";

TEST(ValidateTest, Logins) {
  struct Case {
    std::string login;
    const char* key;  // null: valid
  };
  const Case cases[] = {
      {"", "err.login_empty"},
      {"ab", "err.login_invalid"},  // 2 bytes
      {"abc", nullptr},
      {std::string(32, 'a'), nullptr},
      {std::string(33, 'a'), "err.login_invalid"},
      {"@.-_", nullptr},
      {"a.b-c_d@e", nullptr},
      {"Sailor99", nullptr},
      {"two words", "err.login_invalid"},
      {"a+b", "err.login_invalid"},
      {"капитан", "err.login_invalid"},
      {"abc\n", "err.login_invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login);
    auto err = ValidateLogin(c.login);
    if (c.key == nullptr) {
      EXPECT_FALSE(err.has_value());
      continue;
    }
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->Field, "login");
    EXPECT_EQ(err->Key(), c.key);
  }
}

TEST(ValidateTest, Passwords) {
  std::string cyr128;
  for (int i = 0; i < 128; ++i) cyr128 += "ж";
  struct Case {
    std::string password;
    const char* key;
  };
  const Case cases[] = {
      {"", "err.password_empty"},
      {"x", nullptr},
      {cyr128, nullptr},  // 128 characters in 256 bytes
      {cyr128 + "ж", "err.password_invalid"},
      {std::string(128, 'a'), nullptr},
      {"with space and ümlaut", nullptr},
      {"tab\there", "err.password_invalid"},
      {"line\nfeed", "err.password_invalid"},
      {"del\x7f", "err.password_invalid"},
      {"bad\xff\xfe", "err.password_invalid"},
      {"cut\xd0", "err.password_invalid"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    auto err = ValidatePassword(c.password);
    if (c.key == nullptr) {
      EXPECT_FALSE(err.has_value());
      continue;
    }
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->Field, "password");
    EXPECT_EQ(err->Key(), c.key);
  }
  ValidationError e{"login", "err.login_empty"};
  EXPECT_EQ(e.Text(), "login: err.login_empty");
  base::Error asErr = e.AsError();
  EXPECT_EQ(asErr.text(), "login: err.login_empty");
  ASSERT_NE(base::FindPayload<ValidationError>(asErr), nullptr);
  EXPECT_EQ(*base::FindPayload<ValidationError>(asErr), e);
}

// A client folder: <root>/bin32/quelmark.exe and <root>/game_pak.
void makeClient(const TempDir& t, std::string_view rel, bool withBin32 = true) {
  std::string root = t.Join(std::string(rel));
  std::filesystem::create_directories(base::FsPath(root));
  if (withBin32) {
    std::filesystem::create_directories(base::FsPath(t.Join(std::string(rel) + "/bin32")));
    WriteFileOrDie(t.Join(std::string(rel) + "/bin32/quelmark.exe"), "MZ");
  }
  WriteFileOrDie(t.Join(std::string(rel) + "/game_pak"), "pak");
}

TEST(ClientFolderTest, ChecksWhatTheFolderHolds) {
  TempDir t;
  makeClient(t, "full");
  ClientCheck c = CheckClient(t.Join("full"), kGameExe);
  EXPECT_TRUE(c.Exe && c.GamePak && c.Bin32 && c.OK());

  // The executable may live elsewhere; "bin32" is reported but not required.
  std::filesystem::create_directories(base::FsPath(t.Join("flat")));
  WriteFileOrDie(t.Join("flat/game.exe"), "MZ");
  WriteFileOrDie(t.Join("flat/game_pak"), "pak");
  c = CheckClient(t.Join("flat"), "game.exe");
  EXPECT_TRUE(c.OK());
  EXPECT_FALSE(c.Bin32);

  // A folder named game_pak is not the game's data file.
  std::filesystem::create_directories(base::FsPath(t.Join("dirpak/game_pak")));
  std::filesystem::create_directories(base::FsPath(t.Join("dirpak/bin32")));
  WriteFileOrDie(t.Join("dirpak/bin32/quelmark.exe"), "MZ");
  c = CheckClient(t.Join("dirpak"), kGameExe);
  EXPECT_TRUE(c.Exe);
  EXPECT_FALSE(c.GamePak);
  EXPECT_FALSE(IsClientRoot(t.Join("dirpak"), kGameExe));

  c = CheckClient("", kGameExe);
  EXPECT_FALSE(c.Exe || c.GamePak || c.Bin32);
  EXPECT_FALSE(IsClientRoot(t.Join("missing"), kGameExe));
}

#ifndef _WIN32
// The client's files as the start sees them: a link counts as what it points to.
TEST(ClientFolderTest, LinksCountAsWhatTheyPointTo) {
  TempDir t;
  makeClient(t, "real");
  std::filesystem::create_directories(base::FsPath(t.Join("linked/bin32")));
  WriteFileOrDie(t.Join("linked/game_pak"), "pak");
  struct Row {
    const char* name;
    std::string target;
    bool regular;
  } rows[] = {
      {"a link to a file", t.Join("real/bin32/quelmark.exe"), true},
      {"a link to nothing", t.Join("real/bin32/gone.exe"), false},
      {"a link to a folder", t.Join("real/bin32"), false},
  };
  const std::string exe = t.Join("linked/bin32/quelmark.exe");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove(base::FsPath(exe));
    std::filesystem::create_symlink(base::FsPath(r.target), base::FsPath(exe));
    EXPECT_EQ(IsRegularFile(exe), r.regular);
    EXPECT_EQ(CheckClient(t.Join("linked"), kGameExe).Exe, r.regular);
  }
}
#endif

TEST(ClientFolderTest, GameExePathUsesTheSystemSeparator) {
  std::string p = GameExePath("root", kGameExe);
#ifdef _WIN32
  EXPECT_EQ(p, "root\\bin32\\quelmark.exe");
#else
  EXPECT_EQ(p, "root/bin32/quelmark.exe");
#endif
}

TEST(ClientFolderTest, PickedFolders) {
  TempDir t;
  makeClient(t, "game");
  std::filesystem::create_directories(base::FsPath(t.Join("other/bin32")));
  const std::string root = base::filepath::Clean(t.Join("game"));
  const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));

  EXPECT_EQ(NormalizePickedFolder(t.Join("game"), kGameExe), root);
  EXPECT_EQ(NormalizePickedFolder(t.Join("game") + sep + "." + sep, kGameExe), root);
  EXPECT_EQ(NormalizePickedFolder(t.Join("game/bin32"), kGameExe), root);
  EXPECT_EQ(NormalizePickedFolder(t.Join("game/bin32") + sep, kGameExe), root);
  EXPECT_EQ(NormalizePickedFolder(t.Join("game/bin32/../bin32"), kGameExe), root);
  // Not a client: the cleaned folder comes back for the caller to report.
  EXPECT_EQ(NormalizePickedFolder(t.Join("other/bin32"), kGameExe), base::filepath::Clean(t.Join("other/bin32")));
  EXPECT_EQ(NormalizePickedFolder(t.Join("other") + sep + sep, kGameExe), base::filepath::Clean(t.Join("other")));
}

TEST(ClientFolderTest, DetectsTheFolderAtStart) {
  TempDir t;
  makeClient(t, "a");
  makeClient(t, "b");
  const std::string a = base::filepath::Clean(t.Join("a")), b = base::filepath::Clean(t.Join("b"));
  // The saved folder wins over the launcher's own.
  EXPECT_EQ(DetectClientRoot(t.Join("b"), t.Join("a"), kGameExe), a);
  // A launcher in the client folder, or in its bin32 folder.
  EXPECT_EQ(DetectClientRoot(t.Join("b"), t.Join("gone"), kGameExe), b);
  EXPECT_EQ(DetectClientRoot(t.Join("b/bin32"), "", kGameExe), b);
  // Unknown launcher folder: only the saved one is tried.
  EXPECT_EQ(DetectClientRoot("", t.Join("a"), kGameExe), a);
  EXPECT_EQ(DetectClientRoot("", t.Join("b/bin32"), kGameExe), "");
  EXPECT_EQ(DetectClientRoot(t.Join("nothing"), "", kGameExe), "");
}

}  // namespace
}  // namespace app
