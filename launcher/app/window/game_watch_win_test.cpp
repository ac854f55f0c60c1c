// What follows a game start, with the real window and the fake game client as the game: the
// ticket's release, the after-start choice and the order of the watch's and the game's ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "base/win_error.h"
#include "launcher/app/core/config.h"
#include "launcher/app/core/crash_report.h"
#include "launcher/app/tovik/ticket.h"
#include "launcher/app/win32/shell.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/window.h"
#include "testing/controller/test_config.h"
#include "testing/controller/controller_fakes.h"
#include "testing/log_capture.h"
#include "testing/matchers.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::IsOk;
using testing_support::LogCapture;

// The fake client's behaviour for one test, undone afterwards.
struct clientEnv {
  clientEnv(const std::wstring& signal, const std::wstring& stay) {
    ::SetEnvironmentVariableW(L"FAKE_CLIENT_SIGNAL", signal.c_str());
    ::SetEnvironmentVariableW(L"FAKE_CLIENT_STAY", stay.c_str());
  }
  ~clientEnv() {
    for (const wchar_t* v : {L"FAKE_CLIENT_SIGNAL", L"FAKE_CLIENT_STAY", L"FAKE_CLIENT_EXIT", L"FAKE_CLIENT_LOGS",
                             L"FAKE_CLIENT_LOG_TEXT"})
      ::SetEnvironmentVariableW(v, nullptr);
  }
  void set(const wchar_t* name, const std::string& value) {
    ::SetEnvironmentVariableW(name, base::Utf8ToWide(value).c_str());
  }
};

bool ticketNamesFree() {
  base::Result<tovik::Handles> open = tovik::OpenByName();
  if (!open) return true;
  open->Close();
  return false;
}

class GameWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunOptions o;
    o.Config = testing_support::TestConfig();
    o.Config.WindowClass = "VelmoraLauncherWatchTestWnd";  // never found by a running launcher
    o.Version = std::string(kVersion);
    o.Config.GameExe = "bin32/Fake_Game_Client.EXE";  // the fake client's name in another case
    Options opts;
    opts.CacheDir = dir.path();
    opts.Tasks = tasks;
    opts.Config = o.Config;
    opts.Version = o.Version;
    opts.ExeDir = dir.Join("game");  // a client folder once a test puts the client's files there
    opts.Crash = crashes;
    w = std::make_unique<window>(o, dir.path(), win32::ModuleHandle());
    w->host().DocumentsDirForTesting = dir.Join("docs");
    w->ctl = NewController(*w, std::move(opts));
    // The watch's minute, shortened.
    w->ticketWaits = 6;
    w->ticketWaitMs = 100;
    ASSERT_THAT(w->create(), IsOk());
    hwnd = w->hwnd;
  }

  GameSpec spec() const {
    return {.Exe = testing_support::SiblingExecutable("fake_game_client"), .Host = "127.0.0.1", .Port = 1237,
            .Locale = "en_us", .Login = "hero", .Password = "secret"};
  }
  // Starts the fake client and applies the after-start choice, as Play does.
  void start(std::string_view mode) {
    ASSERT_THAT(w->LaunchGame(spec()), IsOk());
    w->GameStarted(mode);
  }

  bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
  }
  bool gone() const { return !win32::IsWindow(hwnd); }
  bool watchEnded() const { return !log.Matching("ticket event signalled").empty(); }
  bool gameEnded() const { return !w->host().game(); }

  testing_support::TempDir dir;
  std::shared_ptr<testing_support::ManualTasks> tasks = std::make_shared<testing_support::ManualTasks>();
  std::shared_ptr<testing_support::RecordingCrashSender> crashes =
      std::make_shared<testing_support::RecordingCrashSender>();
  LogCapture log;
  std::unique_ptr<window> w;
  HWND hwnd = nullptr;
};

// With "close" the launcher ends when the watch ends, whichever of the two ends comes first;
// when the game ended first, only after its end was reported.
TEST_F(GameWatchTest, CloseEndsTheLauncherWhenTheWatchEndsInEitherOrder) {
  struct Row {
    const char* name;
    std::wstring signal, stay;
    const char* wantWatchLine;
  } rows[] = {
      {"the client signals after a short delay", L"200", L"3000", "ticket event signalled true"},
      {"the game ends before it signals", L"never", L"0", "ticket event signalled false"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (gone()) SetUp();
    log.Clear();
    // Two seconds for the client to start and signal (Wine may take most of a second to
    // start it on a busy machine); still well before the game's end.
    w->ticketWaits = 20;
    clientEnv env(r.signal, r.stay);
    const auto begin = std::chrono::steady_clock::now();
    start("close");
    EXPECT_FALSE(win32::IsWindowVisible(hwnd)) << "hidden while the game takes the ticket";
    ASSERT_TRUE(pumpUntil([&] { return gone(); }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s) << "ends with the watch, not the game";
    EXPECT_THAT(log.Matching("ticket event signalled"), testing::ElementsAre(HasSubstr(r.wantWatchLine)));
    EXPECT_TRUE(ticketNamesFree());
    if (r.signal == L"never") {
      EXPECT_TRUE(gameEnded()) << "the game's end was reported before the exit";
    }
  }
}

// A client that never signals and goes on running: the watch gives up at its limit and
// releases the ticket; with "tray" the launcher stays.
TEST_F(GameWatchTest, AClientThatNeverSignalsEndsTheWatchAtTheLimit) {
  clientEnv env(L"never", L"3000");
  const auto begin = std::chrono::steady_clock::now();
  start("tray");
  ASSERT_TRUE(pumpUntil([&] { return watchEnded(); }, 5s));
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, 500ms) << "six waits of 100 ms";
  EXPECT_LT(took, 2500ms) << "before the game ends";
  EXPECT_THAT(log.Matching("ticket event signalled"), testing::ElementsAre(HasSubstr("signalled false")));
  EXPECT_TRUE(ticketNamesFree());
  EXPECT_FALSE(gone());
}

// A newer start wakes the old watch at once, and the new ticket takes the names.
TEST_F(GameWatchTest, ANewerStartWakesTheOldWatchAtOnce) {
  w->ticketWaits = 100;  // ten seconds: only a wake-up ends it in time
  clientEnv env(L"never", L"4000");
  start("tray");
  pumpUntil([] { return false; }, 1500ms);  // the client has started and let go of its handles
  ASSERT_TRUE(log.Matching("ticket event signalled").empty());
  const auto begin = std::chrono::steady_clock::now();
  start("tray");  // the first client still runs and never signalled
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s) << "the old watch let go at once";
  EXPECT_TRUE(pumpUntil([&] { return !log.Matching("ticket event signalled").empty(); }, 1s));
  EXPECT_THAT(log.Matching("ticket event signalled"), testing::ElementsAre(HasSubstr("signalled false")));
  EXPECT_FALSE(ticketNamesFree()) << "the new run's ticket holds them";
  EXPECT_FALSE(gone());
}

// A game that ended between two waits of its watch leaves its ticket holding the names
// until the watch wakes again: a start right after that end releases them and takes them.
TEST_F(GameWatchTest, AStartRightAfterTheGameEndedTakesTheNamesBeforeTheOldWatchWakes) {
  w->ticketWaitMs = 10000;  // the old watch looks at the game's end only every ten seconds
  clientEnv env(L"never", L"0");  // a client that exits at once without signalling
  start("tray");
  ASSERT_TRUE(pumpUntil([&] { return gameEnded(); }, 5s));
  ASSERT_TRUE(log.Matching("ticket event signalled").empty()) << "the old watch still waits";
  const auto begin = std::chrono::steady_clock::now();
  start("tray");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s) << "the old watch let go at once";
  EXPECT_TRUE(pumpUntil([&] { return !log.Matching("ticket event signalled").empty(); }, 1s));
  EXPECT_THAT(log.Matching("ticket event signalled"), testing::ElementsAre(HasSubstr("signalled false")));
  EXPECT_FALSE(gone());
}

// "close" belongs to the run it was chosen for: a newer start takes it back, so neither
// the end of that run's watch nor that of the newer "tray" run ends the launcher.
TEST_F(GameWatchTest, ALaterTrayRunKeepsTheLauncherAfterAnEarlierClose) {
  w->ticketWaits = 100;  // ten seconds: the first watch ends when the newer start wakes it
  clientEnv env(L"never", L"2000");
  start("close");
  EXPECT_FALSE(win32::IsWindowVisible(hwnd));
  pumpUntil([] { return false; }, 1500ms);  // the client has started and let go of its handles
  ASSERT_TRUE(log.Matching("ticket event signalled").empty());
  env.set(L"FAKE_CLIENT_SIGNAL", "200");
  env.set(L"FAKE_CLIENT_STAY", "0");
  start("tray");
  ASSERT_TRUE(pumpUntil([&] { return gone() || (gameEnded() && log.Matching("ticket event signalled").size() == 2); },
                        10s));
  pumpUntil([&] { return gone(); }, 300ms);  // an exit would close the window by now
  EXPECT_FALSE(gone());
  EXPECT_THAT(log.Matching("ticket event signalled"),
              testing::ElementsAre(HasSubstr("signalled false"), HasSubstr("signalled true")));
}

// "tray" hides the window to the tray icon; without an icon, that would leave no way back,
// so the window is minimised instead.
TEST_F(GameWatchTest, TrayHidesToTheIconOrElseMinimises) {
  for (bool icon : {false, true}) {
    SCOPED_TRACE(icon ? "with a tray icon" : "without one");
    if (icon) {
      w->addTray();
      if (!w->trayArea.trayOK) {
        std::cout << "no notification area: the case with an icon is not run\n";
        continue;
      }
    }
    win32::ShowWindow(hwnd, SW_SHOWNORMAL);
    clientEnv env(L"0", L"0");
    start("tray");
    EXPECT_EQ(win32::IsWindowVisible(hwnd), !icon);
    EXPECT_EQ(win32::IsIconic(hwnd), !icon);
    EXPECT_EQ(w->trayArea.hiddenInTray, icon);
    ASSERT_TRUE(pumpUntil([&] { return gameEnded(); }, 10s));
    EXPECT_FALSE(gone());
  }
}

// After a crash the monitor collects the logs of the game's settings-file folder, with the
// player's login and password masked in every form the client may write them; a clean exit
// sends no report.
TEST_F(GameWatchTest, ACrashReportsTheSettingsFolderLogsMasked) {
  testing_support::WriteFileOrDie(dir.Join("game/bin32/Fake_Game_Client.EXE"), "exe");
  testing_support::WriteFileOrDie(dir.Join("game/game_pak"), "pak");
  w->ctl->Start();
  const std::string cfgDir = base::filepath::Dir(w->ctl->SystemCfgPath());
  ASSERT_THAT(cfgDir, HasSubstr("docs"));
  std::filesystem::create_directories(base::FsPath(cfgDir));
  // "secret" as itself, as its SHA-256 in lower and upper case hex and as the digest's
  // Base64 (from Python's hashlib), and the login "hero".
  const std::string text =
      "login hero password secret\r\n"
      "digest 2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b\r\n"
      "DIGEST 2BB80D537B1DA3E38BD30361AA855686BDE0EACD7162FEF6A25FE97BF527A25B\r\n"
      "b64 K7gNU3sdo+OL0wNhqoVWhr3g6s1xYv72ol/pe/Unols=\r\n";
  const std::string masked = "login *** password ***\r\ndigest ***\r\nDIGEST ***\r\nb64 ***\r\n";
  struct Row {
    const char* exit;
    bool reported;
  } rows[] = {{"1", true}, {"0", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("exit code ") + r.exit);
    crashes->sent.clear();
    clientEnv env(L"0", L"0");
    env.set(L"FAKE_CLIENT_EXIT", r.exit);
    env.set(L"FAKE_CLIENT_LOGS", cfgDir);
    env.set(L"FAKE_CLIENT_LOG_TEXT", text);
    start("nothing");
    ASSERT_TRUE(pumpUntil([&] { return gameEnded(); }, 10s));
    EXPECT_EQ(w->ctlSystemCfgDir(), cfgDir);
    if (!r.reported) {
      EXPECT_THAT(crashes->sent, IsEmpty());
      continue;
    }
    ASSERT_EQ(crashes->sent.size(), 1u);
    const CrashReport& report = crashes->sent[0];
    EXPECT_EQ(report.ExitCode, "0x00000001");
    EXPECT_THAT(report.Logs, testing::UnorderedElementsAre(CrashLog{"game.log", "game.log: started\r\n" + masked},
                                                           CrashLog{"net.log", "net.log: started\r\n" + masked}));
    base::Result<std::string> json = CrashReportJSON(report);
    ASSERT_THAT(json, IsOk());
    EXPECT_THAT(*json, testing::Not(HasSubstr("secret")));
  }
}

// How the helper's client is opened for waiting, as the game start gets it.
using processOpener = std::function<base::Result<tovik::Process>(DWORD pid)>;

base::Result<tovik::Process> cannotOpen(DWORD) { return base::WinError(ERROR_ACCESS_DENIED); }

// A handle that reads the process but may not wait on it: its wait fails.
base::Result<tovik::Process> openWithoutWaiting(DWORD pid) {
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return base::WinError(::GetLastError());
  return tovik::Process{h, pid};
}

class HelperStartTest : public GameWatchTest {
 protected:
  // The next starts go through the elevated route, with a stand-in for the helper that does
  // its part: it starts the client with the published ticket and answers with its pid (the
  // exit status of a second fake client). open stands in for the opening of that client.
  void throughHelper(processOpener open) {
    hostServices& host = w->host();
    host.IsElevatedForTesting = [] { return false; };
    host.OpenProcessForTesting = std::move(open);
    host.RunElevatedForTesting = [exe = spec().Exe](HWND, std::string_view, std::string_view,
                                                    std::string_view) -> base::Result<HANDLE> {
      base::Result<tovik::Handles> ticket = tovik::OpenByName();
      if (!ticket) return ticket.error();
      base::Result<tovik::Process> client = ticket->Launch(exe, "127.0.0.1", 1237, "en_us");
      if (!client) {
        ticket->Close();
        return client.error();
      }
      client->Close();
      // The answer ends at once with the pid as its status; the client's own settings
      // come back for the next start.
      wchar_t stay[32] = {};
      ::GetEnvironmentVariableW(L"FAKE_CLIENT_STAY", stay, 32);
      ::SetEnvironmentVariableW(L"FAKE_CLIENT_STAY", L"0");
      ::SetEnvironmentVariableW(L"FAKE_CLIENT_EXIT", std::to_wstring(client->Pid).c_str());
      base::Result<tovik::Process> answer = ticket->Launch(exe, "127.0.0.1", 1237, "en_us");
      ::SetEnvironmentVariableW(L"FAKE_CLIENT_EXIT", nullptr);
      ::SetEnvironmentVariableW(L"FAKE_CLIENT_STAY", stay);
      ticket->Close();
      if (!answer) return answer.error();
      return answer->Handle;
    };
  }
  // Starts the game through the helper and applies the after-start choice; when the start
  // succeeded (the helper's processes take a while under Wine).
  std::chrono::steady_clock::time_point startAsAdmin(std::string_view mode) {
    GameSpec s = spec();
    s.RunAsAdmin = true;
    EXPECT_THAT(w->LaunchGame(s), IsOk());
    const auto started = std::chrono::steady_clock::now();
    w->GameStarted(mode);
    return started;
  }

  struct Row {
    const char* name;
    processOpener open;
    bool waitFails;  // else the run has no process at all
  };
  const std::vector<Row> rows = {
      {"the client cannot be opened for waiting", cannotOpen, false},
      {"the wait for the client fails", openWithoutWaiting, true},
  };
};

// With nothing to wait on, the run counts as done at once: its watch ends after the first
// wait and releases the ticket while the game still runs. A run without a process reports
// nothing; after a failed wait the game's end is still found by its process id and reported.
TEST_F(HelperStartTest, WithNothingToWaitOnTheWatchEndsAfterItsFirstWait) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    log.Clear();
    w->ticketWaits = 100;  // ten seconds: only the game's end counted at once ends it in time
    throughHelper(r.open);
    clientEnv env(L"never", L"6000");
    const auto started = startAsAdmin("tray");
    ASSERT_TRUE(pumpUntil([&] { return watchEnded(); }, 15s));
    EXPECT_TRUE(w->GameRunning()) << "the watch ended while the game runs";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "after its first wait of 100 ms";
    EXPECT_TRUE(ticketNamesFree());
    EXPECT_EQ(log.Matching("wait failed").size(), r.waitFails ? 1u : 0u);
    ASSERT_TRUE(pumpUntil([&] { return !w->GameRunning(); }, 10s));
    pumpUntil([&] { return gameEnded(); }, 3s);  // the process list is read every 2 s
    EXPECT_EQ(gameEnded(), r.waitFails) << "reported only when followed";
    EXPECT_FALSE(gone());
  }
}

// With "close" the launcher then ends with that first wait, while the game runs.
TEST_F(HelperStartTest, WithNothingToWaitOnCloseEndsTheLauncherAfterTheFirstWait) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (gone()) SetUp();
    w->ticketWaits = 100;
    throughHelper(r.open);
    clientEnv env(L"never", L"6000");
    const auto started = startAsAdmin("close");
    ASSERT_TRUE(pumpUntil([&] { return gone(); }, 15s));
    EXPECT_TRUE(w->GameRunning()) << "the launcher ended while the game runs";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "after the watch's first wait of 100 ms";
    EXPECT_TRUE(ticketNamesFree());
    // The next row's clients find no leftover of this one.
    ASSERT_TRUE(pumpUntil([&] { return !w->GameRunning(); }, 10s));
  }
}

// The configured client's name finds the running game in any letter case.
TEST_F(GameWatchTest, GameRunningMatchesTheNameInAnyCase) {
  // Clients of earlier tests may still be running.
  ASSERT_TRUE(pumpUntil([&] { return !w->GameRunning(); }, 10s));
  clientEnv env(L"0", L"1500");
  start("tray");
  EXPECT_TRUE(w->GameRunning());
  ASSERT_TRUE(pumpUntil([&] { return gameEnded(); }, 10s));
  EXPECT_FALSE(w->GameRunning());
}

}  // namespace
}  // namespace app
