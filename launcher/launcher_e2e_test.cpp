// launcher.exe end to end, as a player meets it: a local update server publishes a signed
// release whose game executable is the fake game client, a local website serves the feed,
// and the launcher, started as a process with its own data folder, installs the release,
// takes a sign-in through synthetic clicks and keys, and hands the login ticket to the game.
// The servers listen on ports the system chose; the launcher that runs is a copy of
// launcher.exe whose built-in configuration names them.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "base/text.h"
#include "launcher/app/core/config.h"
#include "launcher/app/tovik/ticket.h"
#include "launcher/app/ui/layout.h"
#include "launcher/app/win32/window.h"
#include "testing/controller/test_config.h"
#include "testing/http/test_server.h"
#include "testing/matchers.h"
#include "testing/process.h"
#include "testing/release/release_builder.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing_support::ChildProcess;
using testing_support::IsOk;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;
using testing_support::TestServer;
using testing_support::WriteFileOrDie;

// The edit boxes' control ids in the launcher's window.
constexpr int kLoginBoxId = 101;
constexpr int kPasswordBoxId = 102;

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The text of a file another process may be writing; empty while it cannot be read.
std::string readShared(const std::string& path) {
  std::ifstream in(std::filesystem::path(base::Utf8ToWide(path)), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A left click on the launcher's window at a point in design units, as the mouse would
// deliver it.
void click(HWND hwnd, double x, double y) {
  RECT client{};
  ::GetClientRect(hwnd, &client);
  const double scale = (client.right - client.left) / 1280.0;
  const LPARAM at = MAKELPARAM(static_cast<int>(x * scale), static_cast<int>(y * scale));
  ::PostMessageW(hwnd, WM_MOUSEMOVE, 0, at);
  ::PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

void type(HWND box, std::string_view text) {
  for (char c : text) ::PostMessageW(box, WM_CHAR, static_cast<unsigned char>(c), 1);
}

TEST(LauncherE2ETest, InstallsTheReleaseSignsInAndHandsTheTicketToTheGame) {
  const app::Config cfg = app::BuiltinConfig();
  ASSERT_EQ(win32::FindWindow(cfg.WindowClass), nullptr) << "a launcher already runs";
  TestServer updates, site, loginServer;  // the login server only has to accept the status probe

  // The release: the fake game client as the game executable.
  TempDir work;
  const std::string game = ReadFileOrDie(testing_support::SiblingExecutable("fake_game_client"));
  WriteFileOrDie(work.Join("src/" + cfg.GameExe), game);
  WriteFileOrDie(work.Join("src/game_pak"), "game archive, release 1.0.0\n");
  std::string channel = cfg.ClientChan;
  if (channel.ends_with('/')) channel.pop_back();
  ASSERT_THAT(testing_support::BuildRelease({.source = work.Join("src"),
                                             .out = work.Join("server/" + channel),
                                             .channel = channel,
                                             .version = "1.0.0"}),
              IsOk());
  updates.ServeFolder(work.Join("server"));
  const std::string feed = ReadFileOrDie(SAMPLE_FEED);
  site.Serve("/" + cfg.FeedPath, {.body = feed});

  // The saved client folder holds an older stand-in with no installed release: a first
  // install, which the player confirms.
  WriteFileOrDie(work.Join("client/" + cfg.GameExe), "stand-in of an older client\n");
  WriteFileOrDie(work.Join("client/game_pak"), "release 0.9\n");
  const nlohmann::json settings = {
      {"clientRoot", work.Join("client")}, {"afterStart", "close"}, {"trayOnClose", false}, {"bgAnimation", false}};
  WriteFileOrDie(work.Join("appdir/launcher.json"), settings.dump());
  const std::string log = work.Join("appdir/logs/launcher.log");
  const std::string record = work.Join("record.txt");
  auto logHas = [&](std::string_view text) { return readShared(log).find(text) != std::string::npos; };

  app::Config served = cfg;
  served.SiteURL = site.URL("/");
  served.UpdateURL = updates.URL("/");
  served.LoginHost = "127.0.0.1";
  served.LoginPort = loginServer.port();
  const std::string exe = work.Join("bin/launcher.exe");
  ASSERT_THAT(
      testing_support::CopyLauncherWithAddresses(testing_support::SiblingExecutable("launcher"), exe, served),
      IsOk());
  ChildProcess launcher;
  ASSERT_THAT(launcher.Start(exe, {"-appdir", work.Join("appdir")},
                             {"FAKE_CLIENT_RECORD=" + record}),
              IsOk());
  HWND hwnd = nullptr;
  ASSERT_TRUE(eventually([&] { return (hwnd = win32::FindWindow(cfg.WindowClass)) != nullptr; }, 30s));
  ASSERT_TRUE(eventually([&] { return logHas("update needs confirmation: release "); }, 30s)) << readShared(log);

  // The banner's action link ends 40 units in from the banner's right edge, whatever the
  // width of its label.
  const ui::MainLayout lay = ui::Main();
  ASSERT_TRUE(eventually(
      [&] {
        click(hwnd, lay.Notice.Right() - 44, lay.Notice.CY());
        return eventually([&] { return logHas("update confirmed by the player"); }, 1s);
      },
      20s))
      << readShared(log);
  ASSERT_TRUE(eventually([&] { return logHas("update finished (repair=false"); }, 30s)) << readShared(log);
  EXPECT_EQ(ReadFileOrDie(work.Join("client/" + cfg.GameExe)), game);

  // Play opens the sign-in dialog; the keys go to its boxes, Enter submits.
  HWND loginBox = ::GetDlgItem(hwnd, kLoginBoxId), passwordBox = ::GetDlgItem(hwnd, kPasswordBoxId);
  ASSERT_NE(loginBox, nullptr);
  ASSERT_NE(passwordBox, nullptr);
  ASSERT_TRUE(eventually(
      [&] {
        click(hwnd, lay.PlayBox.CX(), lay.PlayBox.CY());
        return eventually([&] { return win32::IsWindowVisible(loginBox); }, 1s);
      },
      20s))
      << readShared(log);
  const std::string login = "hero42", password = "Opal-Lantern-9";
  type(loginBox, login);
  type(passwordBox, password);
  ::PostMessageW(passwordBox, WM_KEYDOWN, VK_RETURN, 1);

  // After-start "close": the launcher ends once the game has taken the ticket.
  EXPECT_EQ(launcher.WaitFor(40s), 0) << readShared(log);
  const std::string logText = readShared(log);
  EXPECT_THAT(logText, HasSubstr("starting game as \"hero42\""));
  EXPECT_THAT(logText, HasSubstr("ticket event signalled true"));
  EXPECT_THAT(logText, HasSubstr("close-after-start is on (ticket handed over)"));
  EXPECT_EQ(readShared(record), "decoy: none\nticket:\n" + tovik::TicketText(login, password));
  for (const std::string& file : {logText, readShared(record), readShared(work.Join("appdir/launcher.json"))})
    EXPECT_THAT(file, Not(HasSubstr(password))) << "the password in clear";

  // The feed was fetched, read and cached as served.
  EXPECT_GE(site.Requests("/" + cfg.FeedPath), 1);
  EXPECT_THAT(logText, Not(HasSubstr("feed: ")));
  bool cached = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(base::Utf8ToWide(work.Join("appdir"))))
    if (entry.path().filename().wstring().starts_with(L"feed_")) cached = ReadFileOrDie(base::WideToUtf8(entry.path().wstring())) == feed;
  EXPECT_TRUE(cached) << "no cached copy of the feed";
  EXPECT_GE(loginServer.Connections(), 1) << "the status probe";
}

}  // namespace
