// launcher.exe as a process: the exit statuses of its start, the second instance, and a
// whole self-test run started by the executable's name.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "launcher/app/core/config.h"
#include "launcher/app/ui/image.h"
#include "launcher/app/win32/bind.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/shot_script.h"
#include "testing/controller/test_config.h"
#include "testing/golden.h"
#include "testing/http/test_server.h"
#include "testing/matchers.h"
#include "testing/nested_json.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "updates/fsutil/fsutil.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing_support::ChildProcess;
using testing_support::FileExists;
using testing_support::IsOk;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

std::string launcherExe() { return testing_support::SiblingExecutable("launcher"); }

// Waits until pred holds, for at most limit.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(LauncherExeTest, StartsThatEndWhileReadingTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"-h"}, 0},
      {{"-help"}, 0},
      {{"-no-such-flag"}, 2},
      {{"--game-helper"}, 2},   // two dashes: an unknown flag
      {{"-game-helper", "x"}, static_cast<int>(0xA0000000u)},  // the helper: a malformed request
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ChildProcess child;
    ASSERT_THAT(child.Start(launcherExe(), c.args), IsOk());
    EXPECT_EQ(child.WaitFor(30s), c.status);
  }
}

TEST(LauncherExeTest, AShotFolderThatCannotBeMadeEndsWithStatus1) {
  TempDir dir;
  WriteFileOrDie(dir.Join("file"), "not a folder");
  ChildProcess child;
  ASSERT_THAT(child.Start(launcherExe(), {"-shot", dir.Join("file/shots")}), IsOk());
  EXPECT_EQ(child.WaitFor(30s), 1);
}

// The executable's icon 1, version block and manifest, read back as the shell reads them.
TEST(LauncherExeTest, ResourcesReadBack) {
  const std::wstring exe = base::Utf8ToWide(launcherExe());
  HMODULE image = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  EXPECT_NE(::FindResourceW(image, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
  for (int size : {16, 32, 48}) {
    HICON icon = static_cast<HICON>(::LoadImageW(image, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    EXPECT_NE(icon, nullptr) << size;
    if (icon) ::DestroyIcon(icon);
  }
  HRSRC manifestRes = ::FindResourceW(image, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(manifestRes, nullptr);
  const char* data = static_cast<const char*>(::LockResource(::LoadResource(image, manifestRes)));
  std::string manifest(data, ::SizeofResource(image, manifestRes));
  EXPECT_THAT(manifest, HasSubstr("PerMonitorV2"));
  EXPECT_THAT(manifest, HasSubstr(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"));
  EXPECT_THAT(manifest, HasSubstr(R"(level="asInvoker")"));
  ::FreeLibrary(image);

  // version.dll is no known DLL: looked up from the system folder like the product's.
  static win32::Optional<decltype(&::GetFileVersionInfoSizeW)> infoSize(L"version.dll", "GetFileVersionInfoSizeW");
  static win32::Optional<decltype(&::GetFileVersionInfoW)> info(L"version.dll", "GetFileVersionInfoW");
  static win32::Optional<decltype(&::VerQueryValueW)> query(L"version.dll", "VerQueryValueW");
  ASSERT_THAT(infoSize.Lookup(), IsOk());
  ASSERT_THAT(info.Lookup(), IsOk());
  ASSERT_THAT(query.Lookup(), IsOk());
  DWORD ignored = 0;
  DWORD size = infoSize.Get()(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(info.Get()(exe.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedLen = 0;
  ASSERT_TRUE(query.Get()(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLen));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010001u);  // 1.1
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00020000u);  // .2.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00020000u);
}

// A second start brings the first window forward and ends with status 0, writing nothing;
// with "-tray" it leaves the first one alone. The first ends with 0 when it is closed, and
// its log names the build's architecture and configuration pair.
TEST(LauncherExeTest, ASecondInstanceBringsTheFirstForwardAndEnds) {
  const std::string windowClass = app::BuiltinConfig().WindowClass;
  ASSERT_EQ(win32::FindWindow(windowClass), nullptr) << "a launcher already runs";
  TempDir bin, firstDir, secondDir;
  // Its feed, status probe and crash reports go to the refusing port, not to the
  // development servers.
  const std::string exe = bin.Join("launcher.exe");
  ASSERT_THAT(testing_support::CopyLauncherWithAddresses(launcherExe(), exe, testing_support::TestConfig()), IsOk());
  // A close ends the first one instead of hiding it to the tray.
  WriteFileOrDie(firstDir.Join("launcher.json"), R"({"trayOnClose": false})");
  ChildProcess first;
  ASSERT_THAT(first.Start(exe, {"-fake-update", "-appdir", firstDir.path()}), IsOk());
  HWND hwnd = nullptr;
  ASSERT_TRUE(eventually([&] { return (hwnd = win32::FindWindow(windowClass)) != nullptr; }, 60s));
  ASSERT_TRUE(eventually([&] { return win32::IsWindowVisible(hwnd); }, 10s));
  ::ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(eventually([&] { return win32::IsIconic(hwnd); }, 10s));

  {
    ChildProcess second;
    ASSERT_THAT(second.Start(exe, {"-tray", "-appdir", secondDir.path()}), IsOk());
    EXPECT_EQ(second.WaitFor(30s), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(win32::IsIconic(hwnd)) << "-tray must leave the first window alone";
  }
  {
    ChildProcess second;
    ASSERT_THAT(second.Start(exe, {"-appdir", secondDir.path()}), IsOk());
    EXPECT_EQ(second.WaitFor(30s), 0);
    EXPECT_TRUE(eventually([&] { return !win32::IsIconic(hwnd); }, 10s)) << "the first window stays minimised";
  }
  EXPECT_FALSE(FileExists(secondDir.Join("logs"))) << "a second instance writes no log";

  ASSERT_TRUE(::PostMessageW(hwnd, WM_CLOSE, 0, 0));
  EXPECT_EQ(first.WaitFor(30s), 0);
  std::string log = ReadFileOrDie(firstDir.Join("logs/launcher.log"));
  EXPECT_THAT(log, HasSubstr(" launcher 1.1.2 starting (windows/amd64, Windows "));
  EXPECT_THAT(log, HasSubstr(" built-in config: " + app::BuiltinPairName() + "\n"));
  EXPECT_THAT(log, HasSubstr("WM_CLOSE received: external"));
  EXPECT_THAT(log, HasSubstr(" exit\n"));
}

// A feed and a settings file nested 15,000 levels deep before a member of their own (some
// 30 KB each; building a tree of either used to exhaust a thread's stack): the launcher
// starts and stays up, logs the feed's refusal, and sets the settings file aside as ".bad"
// with its bytes as they were.
TEST(LauncherExeTest, ADeeplyNestedFeedAndSettingsFileAreRefusedNotFatal) {
  const app::Config builtin = app::BuiltinConfig();
  ASSERT_EQ(win32::FindWindow(builtin.WindowClass), nullptr) << "a launcher already runs";
  const std::string deep = testing_support::NestedArrays(15000);
  testing_support::TestServer site;
  site.Serve("/" + builtin.FeedPath, {.body = R"({"x":)" + deep + R"(,"server":{"name":"ok"}})"});
  app::Config cfg = testing_support::TestConfig();
  cfg.SiteURL = site.URL("/");
  TempDir bin, appdir;
  const std::string exe = bin.Join("launcher.exe");
  ASSERT_THAT(testing_support::CopyLauncherWithAddresses(launcherExe(), exe, cfg), IsOk());
  const std::string settings = R"({"x":)" + deep + R"(,"login":"hero"})";
  WriteFileOrDie(appdir.Join("launcher.json"), settings);

  ChildProcess launcher;
  ASSERT_THAT(launcher.Start(exe, {"-fake-update", "-appdir", appdir.path()}), IsOk());
  HWND hwnd = nullptr;
  ASSERT_TRUE(eventually([&] { return (hwnd = win32::FindWindow(builtin.WindowClass)) != nullptr; }, 60s));
  const std::string log = appdir.Join("logs/launcher.log");
  auto logText = [&] { return FileExists(log) ? ReadFileOrDie(log) : std::string(); };
  ASSERT_TRUE(eventually([&] { return logText().find("more than 64 levels of nesting") != std::string::npos; }, 30s))
      << logText();
  EXPECT_THAT(logText(), HasSubstr("feed: "));
  EXPECT_GE(site.Requests("/" + builtin.FeedPath), 1);
  EXPECT_TRUE(launcher.Running());
  EXPECT_TRUE(win32::IsWindowVisible(hwnd));
  ASSERT_TRUE(FileExists(appdir.Join("launcher.json.bad")));
  EXPECT_EQ(ReadFileOrDie(appdir.Join("launcher.json.bad")), settings);
}

// The screens whose captures are compared with references, at half their size (all 43 at
// full size would put some 11 MB of pictures in the tree): home, two inner pages, the
// sign-in dialog and an error banner, across the three languages. None shows a progress
// bar: its sweep keeps moving while the rest of the window is frozen for the captures.
constexpr std::string_view kShotGoldens[] = {
    "01-ru-home", "16-uk-settings", "21-en-login", "35-ru-x-no-client", "41-ru-x-self-update",
};
constexpr int kShotTolerance = 8;

// A copy named "x-Shot.exe" runs the whole self-test into "shots" beside itself and ends by
// itself: a capture per step at the window's size, in a log that names each step in order.
TEST(LauncherExeTest, ACopyNamedShotCapturesEveryScreenAndEnds) {
  TempDir tmp;
  const std::string exe = tmp.Join("x-Shot.exe");
  ASSERT_THAT(updates::fsutil::CopyFile(launcherExe(), exe), IsOk());
  {
    ChildProcess child;
    ASSERT_THAT(child.Start(exe, {}), IsOk());
    // The run takes 3 s of warm-up and 0.6 s a step, about 30 s.
    ASSERT_EQ(child.WaitFor(120s), 0);
  }
  const std::string dir = tmp.Join("shots");
  const std::string log = ReadFileOrDie(base::filepath::Join(dir, "shot.log"));
  EXPECT_THAT(log, Not(HasSubstr("PANIC")));
  std::smatch size;
  ASSERT_TRUE(std::regex_search(log, size, std::regex(R"(window rect [-\d]+,[-\d]+ - [-\d]+,[-\d]+ \((\d+)x(\d+)\))")))
      << log;
  const int width = std::stoi(size[1]), height = std::stoi(size[2]);

  // Each capture is the window's own print of itself (PrintWindow), also under Wine.
  const std::vector<app::shotStep> steps = app::shotScript("");
  ASSERT_EQ(steps.size(), 43u);
  size_t at = 0;
  std::vector<std::string> files;
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string name = fmt::format("{:02d}-{}", i + 1, steps[i].name);
    SCOPED_TRACE(name);
    const size_t begin = log.find("] " + name + ": begin\r\n", at);
    EXPECT_NE(begin, std::string::npos) << "not logged, or out of order";
    if (begin != std::string::npos) at = begin;
    const std::string file = base::filepath::Join(dir, name + ".png");
    files.push_back(file);
    ASSERT_TRUE(FileExists(file));
    base::Result<testing_support::PngPixels> png = testing_support::LoadPng(file);
    ASSERT_THAT(png, IsOk());
    EXPECT_EQ(png->W, width);
    EXPECT_EQ(png->H, height);
    if (std::find(std::begin(kShotGoldens), std::end(kShotGoldens), name) != std::end(kShotGoldens)) {
      const ui::Picture half = ui::ResizeTo(ui::Picture{png->W, png->H, png->RGBA}, png->W / 2, png->H / 2);
      EXPECT_TRUE(testing_support::MatchesGolden(half.W, half.H, half.Pix,
                                                 std::string(LAUNCHER_TESTDATA "/shot-") + name + ".png",
                                                 kShotTolerance));
    }
  }
  EXPECT_GT(log.find("] sequence finished, exiting (DestroyWindow by self-test)\r\n"), at) << log;
  EXPECT_TRUE(log.ends_with("] Run returning, process exits\r\n")) << log;

  // The background is renewed for animation times 0 and 20: far more than the motes move.
  base::Result<testing_support::PngPixels> t0 = testing_support::LoadPng(files[41]);
  base::Result<testing_support::PngPixels> t20 = testing_support::LoadPng(files[42]);
  ASSERT_THAT(t0, IsOk());
  ASSERT_THAT(t20, IsOk());
  ASSERT_EQ(t0->RGBA.size(), t20->RGBA.size());
  size_t differing = 0;
  for (size_t p = 0; p < t0->RGBA.size(); p += 4)
    differing += !std::equal(&t0->RGBA[p], &t0->RGBA[p] + 3, &t20->RGBA[p]);
  EXPECT_GT(differing, t0->RGBA.size() / 4 / 10) << "anim-t0 and anim-t20 show the same background";

  // The sign-in steps type the sample password; no log of the run holds it.
  for (const char* name : {"shot.log", "launcher.log", "crash.log", "stderr.log"}) {
    SCOPED_TRACE(name);
    const std::string path = base::filepath::Join(dir, name);
    ASSERT_TRUE(FileExists(path));
    EXPECT_THAT(ReadFileOrDie(path), Not(HasSubstr(std::string(app::kShotPassword))));
  }
}

}  // namespace
