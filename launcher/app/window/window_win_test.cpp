// The real window in the test process, messages sent to it (under Xvfb, one at a time).
#include "launcher/app/window/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "launcher/app/core/config.h"
#include "launcher/app/win32/shell.h"
#include "launcher/app/win32/window.h"
#include "testing/controller/controller_fakes.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using testing_support::FileExists;
using testing_support::IsOk;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunOptions o;
    o.Config = BuiltinConfig();
    o.Config.WindowClass = "VelmoraLauncherTestWnd";  // never found by a running launcher
    o.Version = std::string(kVersion);
    w = std::make_unique<window>(o, dir.path(), win32::ModuleHandle());
    Options opts;
    opts.Config = o.Config;
    opts.SettingsPath = settingsPath();
    opts.CacheDir = dir.path();
    opts.Version = o.Version;
    opts.Tasks = std::make_shared<testing_support::ManualTasks>();
    w->ctl = NewController(*w, std::move(opts));
  }

  // Runs what is waiting in this thread's message queue.
  static void pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  std::string settingsPath() const { return dir.Join("launcher.json"); }
  LRESULT send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return win32::SendMessage(w->hwnd, msg, wp, lp); }

  testing_support::TempDir dir;
  std::unique_ptr<window> w;
};

// A task's reply that arrives while the controller starts, before the window exists, still
// runs, and runs once the window is there.
TEST_F(WindowTest, APostBeforeTheWindowExistsRunsAfterCreate) {
  int ran = 0;
  w->Post([&] { ++ran; });
  pump();
  EXPECT_EQ(ran, 0);
  ASSERT_THAT(w->create(), IsOk());
  pump();
  EXPECT_EQ(ran, 1);
  w->Post([&] { ++ran; });
  pump();
  EXPECT_EQ(ran, 2);
}

TEST_F(WindowTest, EndSessionSavesTheSettingsOnlyWhenTheSessionEnds) {
  ASSERT_THAT(w->create(), IsOk());
  EXPECT_EQ(send(WM_ENDSESSION, 0), 0);  // the end was cancelled
  EXPECT_FALSE(FileExists(settingsPath()));
  EXPECT_EQ(send(WM_ENDSESSION, 1), 0);
  EXPECT_TRUE(FileExists(settingsPath()));
}

TEST_F(WindowTest, MessageResults) {
  ASSERT_THAT(w->create(), IsOk());
  NCCALCSIZE_PARAMS sizes{};
  struct Case {
    const char* name;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT want;
  } cases[] = {
      {"unknown command", WM_COMMAND, 0x4321, 0, 0},
      {"accelerator command", WM_COMMAND, MAKEWPARAM(IDCANCEL, 1), 0, 0},
      {"nothing is erased", WM_ERASEBKGND, 0, 0, 1},
      {"no frame", WM_NCCALCSIZE, 1, reinterpret_cast<LPARAM>(&sizes), 0},
      {"drain with an empty queue", kMsgDrain, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send(c.msg, c.wp, c.lp), c.want);
  }
  EXPECT_TRUE(win32::IsWindow(w->hwnd));
}

// A close with nothing running saves and destroys the window; replies that come later are
// dropped with what they hold.
TEST_F(WindowTest, CloseDestroysTheWindowAndLaterPostsAreDropped) {
  ASSERT_THAT(w->create(), IsOk());
  HWND hwnd = w->hwnd;
  EXPECT_EQ(send(WM_CLOSE), 0);
  EXPECT_FALSE(win32::IsWindow(hwnd));
  EXPECT_TRUE(w->destroyed);
  EXPECT_TRUE(FileExists(settingsPath()));

  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> heldRef = held;
  bool ran = false;
  w->Post([held = std::move(held), &ran] { ran = true; });
  EXPECT_TRUE(heldRef.expired());
  pump();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace app
