// The elevated helper's checks, with its environment checks replaced: what it refuses, in
// which order, with which status and log line. Nothing is published, so a request that gets
// as far as the ticket ends at its missing mapping.
#include "launcher/app/game/helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/path.h"
#include "base/win_error.h"
#include "launcher/app/tovik/handoff.h"
#include "testing/log_capture.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using testing_support::FileExists;
using testing_support::IsOk;
using testing_support::LogCapture;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;

// A request as the launcher makes it for exe.
std::vector<std::string> Request(const std::string& exe) {
  return {exe, "127.0.0.1", "1237", "en_us", std::to_string(GetCurrentProcessId())};
}

Config HelperConfig() {
  Config cfg;
  cfg.GameExe = "bin32/quelmark.exe";
  cfg.LoginHost = "127.0.0.1";
  cfg.LoginPort = 1237;
  cfg.GameLocale = "en_us";
  return cfg;
}

TEST(GameHelper, Requests) {
  TempDir tmp;
  const std::string root = tmp.path() + "\\client";
  const std::string exe = root + "\\bin32\\quelmark.exe";
  std::filesystem::create_directories(base::FsPath(root + "\\bin32"));
  std::ofstream(base::FsPath(exe)) << "MZ";
  std::ofstream(base::FsPath(root + "\\game_pak")) << "pak";
  const std::string elsewhere = tmp.path() + "\\copy\\bin32\\quelmark.exe";
  std::filesystem::create_directories(base::FsPath(tmp.path() + "\\copy\\bin32"));
  std::ofstream(base::FsPath(elsewhere)) << "MZ";
  const std::string parent = std::to_string(GetCurrentProcessId());
  using Args = std::vector<std::string>;

  // A client folder whose executable is gone.
  const std::string bare = tmp.path() + "\\bare";
  std::filesystem::create_directories(base::FsPath(bare + "\\bin32"));
  std::ofstream(base::FsPath(bare + "\\game_pak")) << "pak";

  struct Row {
    const char* name;
    Args args;
    uint32_t want;
    bool asked;          // the environment checks were consulted
    const char* log;     // a refusal line, or nullptr
    std::string folder;  // the client folder the environment reports, when not root
  } rows[] = {
      // The request's form: refused before anything is looked at or opened.
      {"four arguments", {exe, "127.0.0.1", "1237", "en_us"}, kHelperMalformed, false, nullptr},
      {"six arguments", {exe, "127.0.0.1", "1237", "en_us", parent, "x"}, kHelperMalformed, false, nullptr},
      {"port 12a", {exe, "127.0.0.1", "12a", "en_us", parent}, kHelperMalformed, false, nullptr},
      {"relative path", {"client\\bin32\\quelmark.exe", "127.0.0.1", "1237", "en_us", parent}, kHelperMalformed, false,
       nullptr},
      {"drive-relative path", {"C:quelmark.exe", "127.0.0.1", "1237", "en_us", parent}, kHelperMalformed, false, nullptr},
      {"another file name", {root + "\\bin32\\cmd.exe", "127.0.0.1", "1237", "en_us", parent}, kHelperMalformed, false,
       nullptr},
      // Who asks, before anything the request names is looked at: a stranger learns nothing.
      {"not this launcher", {exe, "127.0.0.1", "1237", "en_us", "4"}, kHelperRefused, true, "parent 4 is not this launcher"},
      {"not this launcher, for a missing executable",
       {"C:\\nowhere\\bin32\\quelmark.exe", "127.0.0.1", "1237", "en_us", "4"}, kHelperRefused, true,
       "parent 4 is not this launcher"},
      {"not this launcher, with port 0", {exe, "127.0.0.1", "0", "en_us", "4"}, kHelperRefused, true,
       "parent 4 is not this launcher"},
      {"not this launcher, with a blank in the host", {exe, "127.0.0.1 -x", "1237", "en_us", "4"}, kHelperRefused, true,
       "parent 4 is not this launcher"},
      {"parent pid not a number", {exe, "127.0.0.1", "1237", "en_us", "x"}, kHelperRefused, true,
       "parent 0 is not this launcher"},
      // And for what.
      {"outside the client folder", {elsewhere, "127.0.0.1", "1237", "en_us", parent}, kHelperRefused, true,
       "(client folder \""},
      {"another server", {exe, "10.0.0.9", "1237", "en_us", parent}, kHelperRefused, true, "not the configured one"},
      {"another port", {exe, "127.0.0.1", "1238", "en_us", parent}, kHelperRefused, true, "not the configured one"},
      {"port 0", {exe, "127.0.0.1", "0", "en_us", parent}, kHelperRefused, true, "not the configured one"},
      {"a blank in the host", {exe, "127.0.0.1 -x", "1237", "en_us", parent}, kHelperRefused, true,
       "not the configured one"},
      {"another language", {exe, "127.0.0.1", "1237", "de_de", parent}, kHelperRefused, true, "not the configured one"},
      // Allowed, but nothing to start.
      {"no language, with another one configured", {exe, "127.0.0.1", "1237", "-", parent}, kHelperNotFound, true,
       nullptr},
      {"missing executable", {bare + "\\bin32\\quelmark.exe", "127.0.0.1", "1237", "en_us", parent}, kHelperNotFound,
       true, nullptr, bare},
      {"no ticket published", {exe, "127.0.0.1", "1237", "en_us", parent}, kHelperNotFound, true, nullptr},
  };
  const Config cfg = HelperConfig();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<DWORD> parentsAsked;
    int rootsAsked = 0;
    helperChecks checks{.parentIsLauncher =
                            [&](DWORD pid) {
                              parentsAsked.push_back(pid);
                              return pid == GetCurrentProcessId();
                            },
                        .helperClientRoot =
                            [&](const Config&) {
                              ++rootsAsked;
                              return r.folder.empty() ? root : r.folder;
                            }};
    LogCapture log;
    EXPECT_EQ(RunGameHelper(r.args, cfg, checks), r.want);
    EXPECT_EQ(!parentsAsked.empty(), r.asked);
    if (r.log) {
      EXPECT_THAT(log.Matching("game helper: refused"), SizeIs(1));
      EXPECT_THAT(log.Matching(r.log), SizeIs(1));
    } else {
      EXPECT_THAT(log.Matching("game helper: refused"), IsEmpty());
    }
  }
}

// The executable as the normal start sees it: a link counts as what it points to. With a
// ticket published and every start failing with a code of its own, a request that gets past
// the executable's check ends at the start.
TEST(GameHelper, TheExecutableMayBeALink) {
  TempDir tmp;
  const std::string file = tmp.path() + "\\real\\quelmark.exe";
  std::filesystem::create_directories(base::FsPath(tmp.path() + "\\real\\folder"));
  std::ofstream(base::FsPath(file)) << "MZ";
  struct Row {
    const char* name;
    std::string target;
    uint32_t want;
  } rows[] = {
      {"a link to the client", file, kHelperFailed + ERROR_BAD_EXE_FORMAT},
      {"a link to nothing", tmp.path() + "\\real\\gone.exe", kHelperNotFound},
      {"a link to a folder", tmp.path() + "\\real\\folder", kHelperNotFound},
  };
  // One client folder per row, its executable the row's link.
  auto rootOf = [&](const Row& r) { return tmp.path() + "\\" + r.name; };
  for (const Row& r : rows) {
    const std::string root = rootOf(r);
    std::filesystem::create_directories(base::FsPath(root + "\\bin32"));
    std::ofstream(base::FsPath(root + "\\game_pak")) << "pak";
    const std::wstring link = base::Utf8ToWide(root + "\\bin32\\quelmark.exe");
    const DWORD flags = std::filesystem::is_directory(base::FsPath(r.target)) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    // Wine 8 answers success and makes nothing; Windows wants a privilege or developer mode.
    const BOOL made = CreateSymbolicLinkW(link.c_str(), base::Utf8ToWide(r.target).c_str(), flags);
    const DWORD attrs = GetFileAttributesW(link.c_str());
    if (!made || attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
      GTEST_SKIP() << "this system makes no symbolic links here";
  }
  base::Result<tovik::Handles> ticket = tovik::Create("hero", "secret");
  ASSERT_THAT(ticket, IsOk());
  tovik::FailCreateProcessForTesting(ERROR_BAD_EXE_FORMAT);
  const Config cfg = HelperConfig();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string root = rootOf(r);
    helperChecks checks{.parentIsLauncher = [](DWORD) { return true; },
                        .helperClientRoot = [&](const Config&) { return root; }};
    EXPECT_EQ(RunGameHelper(Request(root + "\\bin32\\quelmark.exe"), cfg, checks), r.want);
  }
  tovik::FailCreateProcessForTesting(0);
  ticket->Close();
}

// The helper reads the saved client folder but writes nothing in the player's folders: a
// damaged settings file stays as it is, with no ".bad" copy beside it.
TEST(GameHelper, LeavesADamagedSettingsFileAlone) {
  TempDir tmp;
  Config cfg = HelperConfig();
  cfg.AppDir = "Velmora";
  const std::string settings = tmp.path() + "\\Velmora\\launcher.json";
  std::filesystem::create_directories(base::FsPath(tmp.path() + "\\Velmora"));
  std::ofstream(base::FsPath(settings)) << "{\"clientRoot\": ";
  std::wstring appData(32768, L'\0');
  appData.resize(GetEnvironmentVariableW(L"APPDATA", appData.data(), static_cast<DWORD>(appData.size())));
  SetEnvironmentVariableW(L"APPDATA", base::Utf8ToWide(tmp.path()).c_str());
  helperChecks checks{.parentIsLauncher = [](DWORD) { return true; }};
  LogCapture log;
  const uint32_t status = RunGameHelper(Request(tmp.path() + "\\client\\bin32\\quelmark.exe"), cfg, checks);
  SetEnvironmentVariableW(L"APPDATA", appData.empty() ? nullptr : appData.c_str());
  EXPECT_EQ(status, kHelperRefused) << "no client folder found";
  EXPECT_THAT(log.Matching("(client folder \"\")"), SizeIs(1));
  EXPECT_EQ(ReadFileOrDie(settings), "{\"clientRoot\": ");
  EXPECT_FALSE(FileExists(settings + ".bad"));
}

TEST(GameHelper, StatusFromTheFirstSystemCodeOfTheChain) {
  EXPECT_EQ(helperStatus(base::NewError("invalid server port")), kHelperFailed);
  EXPECT_EQ(helperStatus(base::Prefix("OpenFileMapping", base::WinError(2))), kHelperFailed + 2);
  EXPECT_EQ(helperStatus(base::Prefix("CreateProcess", base::Both(base::NewError("x"), base::WinError(0x12345)))),
            kHelperFailed + 0x2345) << "only the low 16 bits";
}

}  // namespace
}  // namespace app
