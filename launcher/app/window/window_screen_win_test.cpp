// The window as it shows on the screen: copies of the screen under the window (PrintWindow
// gives black under Wine) compared with reference pictures, and what the screen shows after
// a restore from the taskbar. The window is topmost on the Xvfb display, the pointer kept
// off it unless a test hovers something.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/core/config.h"
#include "launcher/app/core/controller_test_access.h"
#include "launcher/app/win32/gdi.h"
#include "launcher/app/win32/shell.h"
#include "launcher/app/win32/window.h"
#include "launcher/app/window/shot_script.h"
#include "launcher/app/window/window.h"
#include "testing/controller/test_config.h"
#include "testing/controller/controller_fakes.h"
#include "testing/golden.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing_support::IsOk;
using testing_support::MatchesGolden;
using testing_support::WriteFileOrDie;

// Fonts and antialiasing pass through the X server: a channel may be off by a little.
constexpr int kTolerance = 3;

std::string golden(std::string_view name) { return fmt::format("{}/screen_{}.png", WINDOW_TESTDATA, name); }

class WindowScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A still background and fixed paths and language, so that the pictures do not change
    // from run to run.
    WriteFileOrDie(dir.Join("launcher.json"), R"({"bgAnimation": false})");
    RunOptions o;
    o.Config = testing_support::TestConfig();
    // The update server the settings page names, as the references show it; there is no
    // updater here, and nothing connects there.
    o.Config.UpdateURL = "http://127.0.0.1:8162/";
    o.Config.WindowClass = "VelmoraLauncherScreenTestWnd";
    o.Version = std::string(kVersion);
    o.ForceScale = 1;
    Options opts;
    opts.SettingsPath = dir.Join("launcher.json");
    opts.CacheDir = dir.path();
    opts.ExeDir = "C:\\Games\\Quelmark";
    opts.DefaultLang = Lang::en;
    opts.Tasks = tasks;
    opts.Protector = std::make_shared<testing_support::FakeProtector>();
    opts.Config = o.Config;
    opts.Version = o.Version;
    w = std::make_unique<window>(o, dir.path(), win32::ModuleHandle());
    w->ctl = NewController(*w, std::move(opts));
    ASSERT_THAT(w->create(), IsOk());
    // Ready to play: the play button takes a hover.
    ControllerTestAccess::SetPhase(*w->ctl, PhaseReady);
    w->Changed();
    pointerAt(-1, -1);
    win32::SetWindowPos(w->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    win32::SetForegroundWindow(w->hwnd);
    settle();
  }
  void TearDown() override {
    if (w && w->hwnd && win32::IsWindow(w->hwnd)) win32::DestroyWindow(w->hwnd);
  }

  // Runs the window's message loop, frames included, for d (a quit does not end it).
  void pumpFor(std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (w->pumpMessages(end) == 0) {
    }
  }
  // Runs the frame clock until nothing moves any more (the clock stops itself), then lets
  // the last paint reach the screen.
  void settle() {
    w->ensureTimer();
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (w->clockRunning() && std::chrono::steady_clock::now() < end) pumpFor(10ms);
    EXPECT_FALSE(w->clockRunning()) << "still moving after 5 s";
    w->flushRender();
    win32::UpdateWindow(w->hwnd);
    pumpFor(150ms);
  }
  // The mouse pointer at a client point; (-1, -1) is off the window, at the screen's corner.
  void pointerAt(int x, int y) {
    if (x < 0) {
      ::SetCursorPos(0, 0);
      return;
    }
    const RECT wr = win32::GetWindowRect(w->hwnd);
    ::SetCursorPos(wr.left + x, wr.top + y);
  }
  // What the screen shows of the window, as opaque RGBA.
  std::vector<uint8_t> screenCopy(int& width, int& height) {
    const RECT wr = win32::GetWindowRect(w->hwnd);
    width = wr.right - wr.left;
    height = wr.bottom - wr.top;
    base::Result<std::shared_ptr<win32::DIB>> dib = win32::NewDIB(width, height);
    EXPECT_THAT(dib, IsOk());
    if (!dib) return {};
    HDC screen = win32::GetDC(nullptr);
    EXPECT_TRUE(screen && (*dib)->BitBltFrom(screen, wr.left, wr.top)) << "screen copy";
    if (screen) win32::ReleaseDC(nullptr, screen);
    win32::GdiFlush();
    return dibImage((*dib)->Pixels(), width, height);
  }
  ::testing::AssertionResult matchesScreen(const std::string& name) {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba = screenCopy(width, height);
    return MatchesGolden(width, height, rgba, golden(name), kTolerance);
  }
  // The window's back buffer, the frame it last composed, as opaque RGBA.
  std::vector<uint8_t> backBuffer() const {
    win32::GdiFlush();
    return dibImage(w->rendering.bb.Pixels(), w->rendering.bb.W(), w->rendering.bb.H());
  }

  testing_support::TempDir dir;
  std::shared_ptr<testing_support::ManualTasks> tasks = std::make_shared<testing_support::ManualTasks>();
  std::unique_ptr<window> w;
};

TEST_F(WindowScreenTest, Home) { EXPECT_TRUE(matchesScreen("home")); }

// The real pointer over the play button (a sent mouse move would be undone by the leave
// tracking, which asks where the pointer really is).
TEST_F(WindowScreenTest, PlayHovered) {
  const ui::PxRect play = w->views->widgetRect(wid::kMain)->ToPx(w->scale);
  pointerAt(play.X + play.W / 2, play.Y + play.H / 2);
  for (int i = 0; i < 100 && w->views->hover != wid::kMain; ++i) pumpFor(10ms);
  ASSERT_EQ(w->views->hover, wid::kMain);
  settle();
  ASSERT_EQ(w->views->hv(wid::kMain), 1);
  EXPECT_TRUE(matchesScreen("play_hovered"));
}

// The sign-in dialog with both boxes empty and unfocused shows their placeholders; with a
// remembered password the password box holds the mask (as dots) under the login.
TEST_F(WindowScreenTest, SignInDialog) {
  struct Case {
    const char* name;
    bool remembered;
  } cases[] = {{"signin_placeholders", false}, {"signin_mask", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.remembered) {
      // A sign-in before the start only stores the login and the password.
      ControllerTestAccess::SetPhase(*w->ctl, PhaseIdle);
      ASSERT_TRUE(w->ctl->Play("hero", "secret1"));
      ASSERT_TRUE(w->ctl->HasSavedPassword());
      ControllerTestAccess::SetPhase(*w->ctl, PhaseReady);
    }
    w->userInput->openModal();
    // The focus on the main window, and kept there: no caret blinks in a box, and both
    // empty boxes show their placeholders.
    w->userInput->lastFocus = box::none;
    ::SetFocus(w->hwnd);
    settle();
    ASSERT_TRUE(w->views->modalOpen);
    EXPECT_EQ(w->views->modalSaved, c.remembered);
    EXPECT_EQ(win32::GetWindowText(w->edits.editPass), c.remembered ? std::string(kPasswordMask) : "");
    EXPECT_TRUE(matchesScreen(c.name));
    w->userInput->closeModal();
    settle();
  }
}

// An address the settings page refuses stays in the box, marked.
TEST_F(WindowScreenTest, SettingsWithARefusedServerAddress) {
  w->userInput->setPage(ui::Page::Settings);
  settle();
  ASSERT_TRUE(win32::IsWindowVisible(w->edits.editServer));
  win32::SetWindowText(w->edits.editServer, "not an address");
  win32::SendMessage(w->hwnd, kMsgApplyServer, 0, 0);
  w->userInput->lastFocus = box::none;
  ::SetFocus(w->hwnd);
  settle();
  ASSERT_TRUE(w->views->serverErr);
  EXPECT_TRUE(matchesScreen("settings_refused_server"));
}

// Minimised, a change is not composed; the restore's first paint composes it before it
// copies, so the screen shows the new page at once.
TEST_F(WindowScreenTest, NothingIsComposedWhileMinimisedAndTheRestorePaintsTheNewFrame) {
  const std::vector<uint8_t> home = backBuffer();
  win32::ShowWindow(w->hwnd, SW_MINIMIZE);
  pumpFor(100ms);
  ASSERT_TRUE(w->minimized);
  const int renders = w->renderStats.renders;
  w->userInput->setPage(ui::Page::Settings);
  w->onFrame();
  pumpFor(200ms);
  EXPECT_EQ(w->renderStats.renders, renders);
  EXPECT_TRUE(w->rendering.needCompose);
  EXPECT_EQ(backBuffer(), home) << "composed while minimised";

  win32::ShowWindow(w->hwnd, SW_RESTORE);
  win32::SetWindowPos(w->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // The restore's own paint, before any render message is handled.
  MSG msg;
  bool painted = false;
  for (int i = 0; i < 200 && !painted; ++i) {
    if (::PeekMessageW(&msg, w->hwnd, WM_PAINT, WM_PAINT, PM_REMOVE)) {
      ::DispatchMessageW(&msg);
      painted = true;
    } else {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  ASSERT_TRUE(painted);
  EXPECT_FALSE(w->rendering.needCompose);
  EXPECT_NE(backBuffer(), home);
  pumpFor(150ms);
  int width = 0, height = 0;
  const std::vector<uint8_t> shown = screenCopy(width, height);
  ASSERT_EQ(width, w->rendering.bb.W());
  ASSERT_EQ(height, w->rendering.bb.H());
  EXPECT_TRUE(MatchesGolden(width, height, shown, golden("settings"), kTolerance));
}

}  // namespace
}  // namespace app
