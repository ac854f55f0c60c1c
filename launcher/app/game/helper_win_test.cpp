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
#include "testing/temp_dir.h"

namespace app {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using testing_support::LogCapture;
using testing_support::TempDir;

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

  struct Row {
    const char* name;
    Args args;
    uint32_t want;
    bool asked;       // the environment checks were consulted
    const char* log;  // a refusal line, or nullptr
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
      {"port 0", {exe, "127.0.0.1", "0", "en_us", parent}, kHelperMalformed, false, nullptr},
      {"a blank in the host", {exe, "127.0.0.1 -x", "1237", "en_us", parent}, kHelperMalformed, false, nullptr},
      // Who asks and for what.
      {"not this launcher", {exe, "127.0.0.1", "1237", "en_us", "4"}, kHelperRefused, true, "parent 4 is not this launcher"},
      {"parent pid not a number", {exe, "127.0.0.1", "1237", "en_us", "x"}, kHelperRefused, true,
       "parent 0 is not this launcher"},
      {"outside the client folder", {elsewhere, "127.0.0.1", "1237", "en_us", parent}, kHelperRefused, true,
       "(client folder \""},
      {"another server", {exe, "10.0.0.9", "1237", "en_us", parent}, kHelperRefused, true, "not the configured one"},
      {"another port", {exe, "127.0.0.1", "1238", "en_us", parent}, kHelperRefused, true, "not the configured one"},
      {"another language", {exe, "127.0.0.1", "1237", "-", parent}, kHelperRefused, true, "not the configured one"},
      // Allowed, but nothing to start.
      {"missing executable", {tmp.path() + "\\gone\\bin32\\quelmark.exe", "127.0.0.1", "1237", "en_us", parent},
       kHelperNotFound, false, nullptr},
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
                              return root;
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

TEST(GameHelper, StatusFromTheFirstSystemCodeOfTheChain) {
  EXPECT_EQ(helperStatus(base::NewError("invalid server port")), kHelperFailed);
  EXPECT_EQ(helperStatus(base::Prefix("OpenFileMapping", base::WinError(2))), kHelperFailed + 2);
  EXPECT_EQ(helperStatus(base::Prefix("CreateProcess", base::Both(base::NewError("x"), base::WinError(0x12345)))),
            kHelperFailed + 0x2345) << "only the low 16 bits";
}

}  // namespace
}  // namespace app
