// Tests that need the one display or named objects: display modes, the single-instance
// mutex across processes, and the folder dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "launcher/app/win32/bind.h"
#include "launcher/app/win32/process.h"
#include "launcher/app/win32/shell.h"
#include "launcher/app/win32/test_util.h"
#include "testing/matchers.h"

namespace win32 {
namespace {

using ::testing::Contains;
using ::testing::StartsWith;
using testing_support::FailsWith;

TEST(DisplayModeTest, ListsModesAndTheCurrentOne) {
  DisplayModeList list = DisplayModes("");
  ASSERT_FALSE(list.modes.empty());
  EXPECT_LE(list.modes.size(), 4096u);
  // These metrics describe the primary display. The system scales them for a process that is not
  // DPI aware, so they match the mode's pixels when the test process is aware or the display is
  // unscaled.
  EXPECT_EQ(list.currentWidth, ::GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(list.currentHeight, ::GetSystemMetrics(SM_CYSCREEN));
  EXPECT_THAT(list.modes, Contains(DisplayMode{list.currentWidth, list.currentHeight}));

  // The point (0, 0) lies on the primary display, so asking by its device name must give the same
  // modes as above.
  std::string device = MonitorDeviceName(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  EXPECT_THAT(device, StartsWith("\\\\.\\"));
  DisplayModeList same = DisplayModes(device);
  EXPECT_EQ(same.modes, list.modes);
  EXPECT_EQ(MonitorDeviceName(nullptr), "");

  DisplayModeList none = DisplayModes("\\\\.\\NO_SUCH_DISPLAY");
  EXPECT_TRUE(none.modes.empty());
  EXPECT_EQ(none.currentWidth, 0);
}

TEST(MutexTest, SecondProcessSeesTheMutexExisted) {
  const std::string name = "Local\\QuelmarkWin32Test-" + std::to_string(::GetCurrentProcessId());
  // The helper runs three times with this one name, and its exit code is expected to follow the
  // mutex: 0 before this process creates it, 1 while handles are open here, 0 again after both are
  // closed.
  const std::wstring args = L"mutex " + StrPtr(name);
  EXPECT_EQ(win32_test::RunProcess(win32_test::HelperPath(), args), 0);  // nobody holds it yet

  MutexResult first = CreateMutex(name);
  ASSERT_NE(first.handle, nullptr);
  EXPECT_FALSE(first.alreadyExisted);
  MutexResult second = CreateMutex(name);  // the same process asking again
  ASSERT_NE(second.handle, nullptr);
  EXPECT_TRUE(second.alreadyExisted);
  EXPECT_EQ(win32_test::RunProcess(win32_test::HelperPath(), args), 1);

  ::CloseHandle(second.handle);
  ::CloseHandle(first.handle);
  // A named mutex lives until its last handle closes, so both handles had to go before this run.
  EXPECT_EQ(win32_test::RunProcess(win32_test::HelperPath(), args), 0);
}

// A visible dialog box of this process, or null.
BOOL CALLBACK FindOwnDialog(HWND hwnd, LPARAM lp) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  wchar_t cls[32] = {};
  ::GetClassNameW(hwnd, cls, 32);
  // #32770 is the window class of system dialog boxes. Returning FALSE ends the enumeration at the
  // first match; without a match the caller's handle keeps the null it started with.
  if (pid == ::GetCurrentProcessId() && ::IsWindowVisible(hwnd) && std::wstring(cls) == L"#32770") {
    *reinterpret_cast<HWND*>(lp) = hwnd;
    return FALSE;
  }
  return TRUE;
}

// Cancels every dialog box of this process as it appears and counts them.
struct DialogCanceller {
  // Declared before answerer because members are destroyed in reverse order: the counter outlives
  // the callback's owner. It is atomic so that the callback can count while the test's thread is
  // held up by the dialog.
  std::atomic<int> cancelled{0};
  win32_test::Answerer answerer{[this] {
    HWND found = nullptr;
    ::EnumWindows(&FindOwnDialog, reinterpret_cast<LPARAM>(&found));
    if (found != nullptr) {
      ::PostMessageW(found, WM_COMMAND, IDCANCEL, 0);
      // Without the pause that follows, a dialog still closing could be found again and counted
      // twice.
      ++cancelled;
      ::Sleep(500);  // let the dialog go before looking again
    }
    return false;  // keep watching until destroyed
  }};
};

class FolderDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize();
    hwnd_ = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override { ::DestroyWindow(hwnd_); }
  HWND hwnd_ = nullptr;
};

TEST_F(FolderDialogTest, CancellingTheModernDialogDoesNotOpenTheLegacyOne) {
  // Must exist before PickFolder is called, since a modal dialog holds up the caller until
  // something closes it.
  DialogCanceller canceller;
  auto picked = PickFolder(hwnd_, "Choose the game folder", "C:\\windows");
  EXPECT_THAT(picked, FailsWith(ErrDialogCanceled));
  ::Sleep(1000);
  // A second dialog would be cancelled too and could end in the same error, so it is the count
  // that shows just one was opened.
  EXPECT_EQ(canceller.cancelled.load(), 1);
}

TEST_F(FolderDialogTest, FallsBackToTheLegacyDialog) {
  // Hiding goes by function name, so it reaches a binding that this test cannot see. It lasts
  // until the end of the test, past the PickFolder call.
  ScopedMissingFunctionForTesting hide("CoCreateInstance");
  DialogCanceller canceller;
  EXPECT_THAT(PickFolder(hwnd_, "Choose the game folder", ""), FailsWith(ErrDialogCanceled));
  EXPECT_EQ(canceller.cancelled.load(), 1);
}

}  // namespace
}  // namespace win32
