// What follows a game start, with the real window and the fake game client as the game: the
// ticket's release, the after-start choice and the order of the watch's and the game's ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/text.h"
#include "launcher/app/core/config.h"
#include "launcher/app/tovik/ticket.h"
#include "launcher/app/win32/shell.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/window.h"
#include "testing/controller/controller_fakes.h"
#include "testing/log_capture.h"
#include "testing/matchers.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing_support::IsOk;
using testing_support::LogCapture;

// The fake client's behaviour for one test, undone afterwards.
struct clientEnv {
  clientEnv(const std::wstring& signal, const std::wstring& stay) {
    ::SetEnvironmentVariableW(L"FAKE_CLIENT_SIGNAL", signal.c_str());
    ::SetEnvironmentVariableW(L"FAKE_CLIENT_STAY", stay.c_str());
  }
  ~clientEnv() {
    for (const wchar_t* v : {L"FAKE_CLIENT_SIGNAL", L"FAKE_CLIENT_STAY", L"FAKE_CLIENT_EXIT"})
      ::SetEnvironmentVariableW(v, nullptr);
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
    o.Config = BuiltinConfig();
    o.Config.WindowClass = "VelmoraLauncherWatchTestWnd";  // never found by a running launcher
    o.Version = std::string(kVersion);
    o.Config.GameExe = "bin32/Fake_Game_Client.EXE";  // the fake client's name in another case
    Options opts;
    opts.CacheDir = dir.path();
    opts.Tasks = tasks;
    opts.Config = o.Config;
    opts.Version = o.Version;
    w = std::make_unique<window>(o, dir.path(), win32::ModuleHandle());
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
