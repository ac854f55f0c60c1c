// The game start with real ticket objects: the routes with the elevation seams, the elevated
// start's answers, and real processes (the fake game client, the driver as both launcher and
// elevated helper).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "base/win_error.h"
#include "launcher/app/core/settings.h"
#include "launcher/app/core/validate.h"
#include "launcher/app/game/host.h"
#include "launcher/app/tovik/handoff.h"
#include "launcher/app/win32/process.h"
#include "testing/log_capture.h"
#include "testing/matchers.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using testing_support::FailsWith;
using testing_support::FailsWithText;
using testing_support::HoldsValue;
using testing_support::IsOk;
using testing_support::LogCapture;
using testing_support::SiblingExecutable;
using testing_support::TempDir;
using namespace std::chrono_literals;

class testWindow final : public hostWindow {
 public:
  HWND Handle() const override { return nullptr; }
  UINT DPI() const override { return 96; }
  bool HiddenInTray() const override { return false; }
  bool Minimized() const override { return false; }
  Controller* Ctl() const override { return nullptr; }
  bool SelfTest() const override { return selfTest; }
  void Destroy(std::string_view) override {}
  void GameLaunched(const std::shared_ptr<gameRun>& run) override { launched.push_back(run); }

  bool selfTest = false;
  std::vector<std::shared_ptr<gameRun>> launched;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(base::Utf8ToWide(path)), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The driver started with these arguments, as the shell's elevated start would hand it back.
base::Result<HANDLE> StartDriver(const std::string& args) {
  std::wstring line = base::Utf8ToWide(base::QuoteCommandLine(SiblingExecutable("game_launch_test_helper"), {})) +
                      L" " + base::Utf8ToWide(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return base::WinError(GetLastError());
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

bool TicketNamesFree() {
  base::Result<tovik::Handles> open = tovik::OpenByName();
  if (!open) return true;
  open->Close();
  return false;
}

class LaunchTest : public testing::Test {
 protected:
  LaunchTest() {
    host.IsElevatedForTesting = [this] { return elevated; };
    host.RunElevatedForTesting = [this](HWND, std::string_view file, std::string_view parameters,
                                        std::string_view folder) -> base::Result<HANDLE> {
      calls.push_back({std::string(file), std::string(parameters), std::string(folder)});
      if (declined) return win32::ErrUACDeclined;
      // No answer set: the driver runs as the helper with the parameters given.
      return StartDriver(answer.empty() ? std::string(parameters) : answer);
    };
    std::filesystem::create_directories(base::FsPath(clientDir));
    std::filesystem::copy_file(base::FsPath(SiblingExecutable("fake_game_client")), base::FsPath(exe));
    SetEnvironmentVariableW(L"FAKE_CLIENT_RECORD", base::Utf8ToWide(recordPath).c_str());
  }
  ~LaunchTest() override {
    // The fake clients end on their own; a helper's answer may name a stranger's process.
    for (const auto& run : window.launched) {
      run->close();
      if (run->proc) run->proc->Close();
    }
    tovik::FailCreateProcessForTesting(0);
    SetEnvironmentVariableW(L"FAKE_CLIENT_RECORD", nullptr);
  }

  GameSpec Spec(bool admin) const {
    return {.Exe = exe, .Host = "127.0.0.1", .Port = 1237, .Locale = "en_us", .Login = "hero", .Password = "secret",
            .RunAsAdmin = admin};
  }

  struct call {
    std::string file, parameters, folder;
  };
  TempDir tmp;
  std::string clientDir = tmp.path() + "\\client\\bin32";
  std::string exe = clientDir + "\\quelmark.exe";
  std::string recordPath = tmp.path() + "\\client-record.txt";
  testWindow window;
  hostServices host{window, {.LauncherExe = "C:\\Games\\Q\\launcher.exe"}};
  bool elevated = false;
  bool declined = false;
  std::string answer = "exit 0x1234";  // the driver's arguments; empty: the parameters
  std::vector<call> calls;
};

// Every way of starting the game, with elevation and the system's 740 faked.
TEST_F(LaunchTest, Routes) {
  struct Row {
    const char* name;
    bool admin;      // the player asked for administrator rights
    bool elevated;   // the launcher runs elevated
    DWORD failWith;  // the direct start fails with this system error (0: it starts)
    const char* way;
    int helperCalls;
  } rows[] = {
      {"asked and elevated: direct", true, true, 0, "inherited handles", 0},
      {"asked, not elevated: helper at once", true, false, 0, "elevated helper", 1},
      {"not asked: direct", false, false, 0, "inherited handles", 0},
      {"740 unelevated: one retry through the helper", false, false, 740, "elevated helper", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    calls.clear();
    std::filesystem::remove(base::FsPath(recordPath));
    elevated = r.elevated;
    tovik::FailCreateProcessForTesting(r.failWith);
    LogCapture log;
    ASSERT_THAT(host.LaunchGame(Spec(r.admin)), IsOk());
    ASSERT_NE(host.game(), nullptr);
    const gameRun& run = *host.game();
    EXPECT_EQ(window.launched.back().get(), &run);
    EXPECT_THAT(calls, SizeIs(r.helperCalls));
    EXPECT_TRUE(run.ticket.has_value()) << "held until the watch releases it";
    EXPECT_EQ(run.exeName, "quelmark.exe");
    EXPECT_THAT(log.Matching("game started: pid " + std::to_string(run.pid) + " via " + r.way),
                SizeIs(1));
    EXPECT_THAT(log.Matching("elevation required (740), retrying"), SizeIs(r.failWith == 740 ? 1 : 0));
    if (r.helperCalls) {
      EXPECT_EQ(run.pid, 0x1234u) << "the helper's answer";
      EXPECT_EQ(calls[0].file, "C:\\Games\\Q\\launcher.exe");
      EXPECT_EQ(calls[0].folder, "C:\\Games\\Q");
      EXPECT_FALSE(std::filesystem::exists(base::FsPath(recordPath))) << "no direct start";
    } else {
      ASSERT_TRUE(run.proc.has_value());
      EXPECT_EQ(run.proc->Pid, run.pid);
      base::IgnoreError(run.proc->Wait());
      EXPECT_THAT(ReadFile(recordPath), HasSubstr("<username>hero</username>"));
    }
    // The next row's start releases this run's ticket first.
  }
  ASSERT_THAT(window.launched, SizeIs(4));
  for (size_t i = 0; i + 1 < window.launched.size(); ++i) EXPECT_FALSE(window.launched[i]->ticket.has_value());
}

// Every refusal leaves the ticket's names free and records no run; a previous run keeps its
// process but loses its ticket.
TEST_F(LaunchTest, FailuresReleaseTheNewTicket) {
  ASSERT_THAT(host.LaunchGame(Spec(false)), IsOk());
  const std::shared_ptr<gameRun> first = host.game();
  ASSERT_TRUE(first->proc.has_value());
  // Its client holds the inherited handles until it ends.
  base::IgnoreError(first->proc->Wait());

  tovik::FailCreateProcessForTesting(740);
  elevated = true;
  EXPECT_THAT(host.LaunchGame(Spec(true)),
              FailsWith(errNeedsAdmin, "the game requires administrator rights: the game requires administrator rights"));
  EXPECT_THAT(calls, IsEmpty());
  EXPECT_TRUE(TicketNamesFree());
  EXPECT_EQ(host.game(), first) << "no new run";
  EXPECT_FALSE(first->ticket.has_value());

  tovik::FailCreateProcessForTesting(5);
  EXPECT_THAT(host.LaunchGame(Spec(false)), FailsWithText(HasSubstr("CreateProcess: ")));
  EXPECT_TRUE(TicketNamesFree());

  tovik::FailCreateProcessForTesting(0);
  elevated = false;
  declined = true;
  EXPECT_THAT(host.LaunchGame(Spec(true)), FailsWith(errAdminNotGranted));
  EXPECT_TRUE(TicketNamesFree());

  // Another launcher's ticket.
  base::Result<tovik::Handles> other = tovik::Create("x", "y");
  ASSERT_THAT(other, IsOk());
  EXPECT_THAT(host.LaunchGame(Spec(false)), FailsWith(errLoginSessionOpen));
  EXPECT_FALSE(TicketNamesFree()) << "the other launcher's stays";
  other->Close();

  window.selfTest = true;
  EXPECT_THAT(host.LaunchGame(Spec(false)), FailsWithText("self-test mode: game start disabled"));
  EXPECT_TRUE(TicketNamesFree());
}

// The helper's exit status, the prompt and the wait, through the elevated-start seam.
TEST_F(LaunchTest, ElevatedStartAnswers) {
  struct Row {
    const char* answer;
    base::Error sentinel;
    std::string text;  // empty: it succeeds with pid 4660
  } rows[] = {
      {"exit 0x1234", {}, ""},
      {"exit 0xA00002E4", errNeedsAdmin, "the game requires administrator rights: " + base::WinErrorText(740)},
      {"exit 0xA0000005", {}, "elevated start: " + base::WinErrorText(5)},
      {"exit 0xA0000000", {}, "the elevated helper could not start the game"},
      {"sleep 8000", {}, "the elevated helper did not answer within 30 s"},
  };
  // Long enough for a helper process to start and answer on a busy machine.
  host.HelperWaitMsForTesting = 3000;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    answer = r.answer;
    base::Result<DWORD> got = host.launchElevated(Spec(true));
    if (r.text.empty()) {
      EXPECT_THAT(got, HoldsValue(4660u));
    } else if (r.sentinel) {
      EXPECT_THAT(got, FailsWith(r.sentinel, r.text));
    } else {
      EXPECT_THAT(got, FailsWithText(r.text));
    }
  }
  declined = true;
  EXPECT_THAT(host.launchElevated(Spec(true)), FailsWith(errAdminNotGranted));
}

TEST_F(LaunchTest, ElevatedParametersAreQuotedAndReachTheHelper) {
  GameSpec spec = Spec(true);
  spec.Exe = "C:\\Program Files\\Q\\bin32\\quelmark.exe";
  spec.Locale = "";
  ASSERT_THAT(host.launchElevated(spec), IsOk());
  ASSERT_THAT(calls, SizeIs(1));
  EXPECT_EQ(calls[0].parameters, "-game-helper \"C:\\Program Files\\Q\\bin32\\quelmark.exe\" 127.0.0.1 1237 - " +
                                     std::to_string(GetCurrentProcessId()));
  // Quoted even without blanks.
  spec.Exe = "C:\\Q\\quelmark.exe";
  spec.Locale = "en_us";
  calls.clear();
  ASSERT_THAT(host.launchElevated(spec), IsOk());
  ASSERT_THAT(calls, SizeIs(1));
  EXPECT_EQ(calls[0].parameters, "-game-helper \"C:\\Q\\quelmark.exe\" 127.0.0.1 1237 en_us " +
                                     std::to_string(GetCurrentProcessId()));

  // The values go in unchecked and in the same form; the elevated copy (here the real helper,
  // reading exactly these parameters) answers a bad one.
  const std::string pid = std::to_string(GetCurrentProcessId());
  answer = "";
  struct Row {
    GameSpec spec;
    std::string parameters;
    std::string text;
  } rows[] = {
      {{.Exe = "C:\\Q\\quelmark.exe", .Host = "127.0.0.1 -evil", .Port = 1237},
       "-game-helper \"C:\\Q\\quelmark.exe\" 127.0.0.1 -evil 1237 - " + pid,  // one argument too many
       "the elevated helper could not start the game"},
      {{.Exe = "C:\\Q\\quelmark.exe", .Host = "127.0.0.1", .Port = 1237, .Locale = "en us"},
       "-game-helper \"C:\\Q\\quelmark.exe\" 127.0.0.1 1237 en us " + pid,  // one argument too many
       "the elevated helper could not start the game"},
      {{.Exe = "C:\\Q\\x\" -evil \"y.exe", .Host = "127.0.0.1", .Port = 1237},
       "-game-helper \"C:\\Q\\x\" -evil \"y.exe\" 127.0.0.1 1237 - " + pid,  // the quote ends the path
       "the elevated helper could not start the game"},
      {{.Exe = "C:\\Q\\quelmark.exe", .Host = "127.0.0.1", .Port = 0},
       "-game-helper \"C:\\Q\\quelmark.exe\" 127.0.0.1 0 - " + pid,  // this test is no launcher:
       "elevated start: " + base::WinErrorText(5)},                           // refused before the port
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.parameters);
    calls.clear();
    EXPECT_THAT(host.launchElevated(r.spec), FailsWithText(r.text));
    ASSERT_THAT(calls, SizeIs(1)) << "the prompt comes first";
    EXPECT_EQ(calls[0].parameters, r.parameters);
  }
}

TEST_F(LaunchTest, PidWatchSeesTheEnd) {
  base::Result<HANDLE> child = StartDriver("sleep 400");
  ASSERT_THAT(child, IsOk());
  const DWORD pid = GetProcessId(*child);
  const auto start = std::chrono::steady_clock::now();
  // Another name under the same id is not the game.
  EXPECT_THAT(watchGamePid(pid, "quelmark.exe", base::Context::Background(), 20ms), IsOk());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_THAT(watchGamePid(pid, "GAME_LAUNCH_TEST_HELPER.EXE", base::Context::Background(), 20ms), IsOk());
  EXPECT_EQ(WaitForSingleObject(*child, 0), WAIT_OBJECT_0) << "it returned only after the end";
  CloseHandle(*child);

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  EXPECT_THAT(watchGamePid(GetCurrentProcessId(), "app_game_launch_test.exe", ctx, 20ms), FailsWith(base::ErrCanceled));
}

// Real processes: the driver asks as the launcher, runs itself elevated as the helper, which
// opens the ticket by name and starts the client; the client decodes the ticket, the pid
// comes back and the run's pid watch sees the client's end.
TEST_F(LaunchTest, ElevatedRouteEndToEnd) {
  const std::string root = tmp.path() + "\\client";
  const std::string appData = tmp.path() + "\\appdata";
  std::ofstream(base::FsPath(root + "\\game_pak")) << "pak";
  std::filesystem::create_directories(base::FsPath(appData + "\\Velmora"));
  Settings settings = DefaultSettings();
  settings.ClientRoot = root;
  ASSERT_THAT(SaveSettings(appData + "\\Velmora\\launcher.json", settings), IsOk());
  const std::string driverRecord = tmp.path() + "\\driver-record.txt";
  SetEnvironmentVariableW(L"APPDATA", base::Utf8ToWide(appData).c_str());
  SetEnvironmentVariableW(L"GAME_DRIVER_RECORD", base::Utf8ToWide(driverRecord).c_str());
  SetEnvironmentVariableW(L"FAKE_CLIENT_STAY", L"300");

  base::Result<int> code =
      testing_support::RunProcess(SiblingExecutable("game_launch_test_helper"), {"launch", GameExePath(root, "bin32/quelmark.exe")});
  SetEnvironmentVariableW(L"GAME_DRIVER_RECORD", nullptr);
  SetEnvironmentVariableW(L"FAKE_CLIENT_STAY", nullptr);
  ASSERT_THAT(code, IsOk());
  const std::string got = ReadFile(driverRecord);
  EXPECT_EQ(*code, 0) << got;
  EXPECT_THAT(got, testing::MatchesRegex("pid \\d+\nended\n"));
  EXPECT_THAT(got, testing::Not(testing::StartsWith("pid 0\n")));
  EXPECT_THAT(ReadFile(recordPath), HasSubstr("<username>hero</username>"));
  EXPECT_TRUE(TicketNamesFree());
}

}  // namespace
}  // namespace app
