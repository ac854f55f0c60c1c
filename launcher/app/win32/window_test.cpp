/*
 * Checks the window wrappers against the real user32 and dwmapi of the machine, using raw system
 * calls for the expected values where it can. System functions are made to look missing, or the
 * screen's DPI is forced, so that the fallbacks run on a system that has everything. These
 * switches outlive a call, so each test undoes them, by hand or through a scoped object. Tests
 * that need a window share a fixture that makes a fresh edit box for each of them.
 */
#include "launcher/app/win32/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/app/win32/bind.h"
#include "testing/matchers.h"

namespace win32 {
namespace {

using ::testing::HasSubstr;

// Reads the DPI past the wrappers, so the last rows below compare against an independent figure.
// The null window stands for the whole screen, and its DC must be released with null too.
int RealScreenDPI() {
  HDC screen = ::GetDC(nullptr);
  int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  return dpi;
}

TEST(DpiTest, FallsBackStepByStep) {
  HWND desktop = ::GetDesktopWindow();
  // The unhindered answer becomes the expected one for the row that loses only GetDpiForWindow,
  // whatever the machine's scaling is.
  const UINT modern = DPIForWindow(desktop);
  ASSERT_GT(modern, 0u);
  struct Row {
    const char* name;
    std::vector<std::string> hidden;
    // The forced screen reading; nullopt leaves the real one in use.
    std::optional<int> screen;
    UINT want_window;
    UINT want_point;
  } rows[] = {
      // Without GetDpiForWindow the monitor's DPI still wins over the screen's reading.
      {"monitor DPI", {"GetDpiForWindow"}, 144, modern, modern},
      // Windows 7: neither per-window nor per-monitor DPI; the screen's logical DPI.
      {"Windows 7", {"GetDpiForWindow", "GetDpiForMonitor"}, 144, 144, 144},
      {"Windows 7, screen reads 0", {"GetDpiForWindow", "GetDpiForMonitor"}, 0, 96, 96},
      {"Windows 7, real screen", {"GetDpiForWindow", "GetDpiForMonitor"}, std::nullopt,
       static_cast<UINT>(RealScreenDPI() < 1 ? 96 : RealScreenDPI()),
       static_cast<UINT>(RealScreenDPI() < 1 ? 96 : RealScreenDPI())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only EXPECT checks follow inside the loop: an ASSERT would leave the test before the
    // functions are restored, and later tests would still find them missing.
    for (const auto& name : row.hidden) SetFunctionMissingForTesting(name, true);
    SetScreenDPIForTesting(row.screen);
    EXPECT_EQ(DPIForWindow(desktop), row.want_window);
    EXPECT_EQ(DPIForPoint(10, 10), row.want_point);
    SetScreenDPIForTesting(std::nullopt);
    for (const auto& name : row.hidden) SetFunctionMissingForTesting(name, false);
  }
}

TEST(DpiTest, MetricsFallBackToTheSystemDPI) {
  ScopedMissingFunctionForTesting hide("GetSystemMetricsForDpi");
  // 192 is twice the standard 96 DPI, yet the fallback returns the plain metric without scaling
  // it.
  EXPECT_EQ(SystemMetricsForDPI(SM_CXVSCROLL, 192), ::GetSystemMetrics(SM_CXVSCROLL));
}

// Messages from WM_APP up are left to applications, so the edit box gives this one no meaning of
// its own.
constexpr UINT kPing = WM_APP + 77;
// Global because a window procedure has no parameter to carry it; it must be set before Subclassed
// gets any message but kPing.
WNDPROC g_previous = nullptr;

LRESULT CALLBACK Subclassed(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kPing) return 1234;
  return win32::CallWindowProc(g_previous, hwnd, msg, wp, lp);
}

// The edit box is a system class, so nothing has to be registered. It has no parent and is created
// without WS_VISIBLE, so it stays off the screen.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    edit_ = ::CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit_, nullptr);
  }
  void TearDown() override { ::DestroyWindow(edit_); }
  HWND edit_ = nullptr;
};

TEST_F(WindowTest, SubclassesThroughSetWindowProc) {
  g_previous = SetWindowProc(edit_, &Subclassed);
  ASSERT_NE(g_previous, nullptr);
  EXPECT_EQ(win32::SendMessage(edit_, kPing, 0, 0), 1234);
  ASSERT_TRUE(SetWindowText(edit_, "still an edit"));  // other messages reach the old procedure
  EXPECT_EQ(GetWindowText(edit_), "still an edit");
  // Putting the old procedure back returns the one displaced, which proves Subclassed was
  // installed until now.
  EXPECT_EQ(SetWindowProc(edit_, g_previous), &Subclassed);
  EXPECT_NE(win32::SendMessage(edit_, kPing, 0, 0), 1234);
}

TEST_F(WindowTest, SubclassingWithoutSetWindowLongPtrOn64Bit) {
  if (sizeof(LONG_PTR) == sizeof(LONG)) GTEST_SKIP() << "32-bit build: SetWindowLongW is the path";
  // 64-bit user32 always has it; without it there is nothing safe to fall back to.
  ScopedMissingFunctionForTesting hide("SetWindowLongPtrW");
  // A refusal must leave the window as it was, so the ping below still goes unanswered.
  EXPECT_EQ(SetWindowProc(edit_, &Subclassed), nullptr);
  EXPECT_NE(win32::SendMessage(edit_, kPing, 0, 0), 1234);
}

TEST_F(WindowTest, WindowTextRoundTrip) {
  EXPECT_EQ(GetWindowText(edit_), "");
  // The length is given because the text holds a NUL: six two-byte characters, a space, a, NUL and
  // b make 12 + 4 = 16 bytes.
  ASSERT_TRUE(SetWindowText(edit_, std::string("\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C a\0b", 16)));
  // The NUL is dropped and the b after it kept, which leaves 6 + 1 + 2 = 9 UTF-16 units.
  EXPECT_EQ(GetWindowText(edit_), "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C ab");
  EXPECT_EQ(win32::GetWindowTextLength(edit_), 9);
}

TEST(MonitorTest, PointsOutsideEveryMonitorAndTheirInfo) {
  EXPECT_EQ(MonitorFromPoint(-100000, -100000, MONITOR_DEFAULTTONULL), nullptr);
  MonitorInfoResult none = MonitorInfo(nullptr);
  EXPECT_FALSE(none.ok);
  // The size is filled in even on failure, while the rectangles stay zero.
  EXPECT_EQ(none.info.cbSize, sizeof(MONITORINFO));
  EXPECT_EQ(none.info.rcMonitor.right, 0);

  MonitorInfoResult primary = MonitorInfo(MonitorFromPoint(0, 0, MONITOR_DEFAULTTOPRIMARY));
  ASSERT_TRUE(primary.ok);
  EXPECT_EQ(primary.info.rcMonitor.right - primary.info.rcMonitor.left, ::GetSystemMetrics(SM_CXSCREEN));
  EXPECT_NE(MonitorFromPoint(-100000, -100000, MONITOR_DEFAULTTONEAREST), nullptr);
}

TEST(SettingsTest, ClientAreaAnimationDefaultsToOn) {
  ScopedMissingFunctionForTesting hide("SystemParametersInfoW");
  EXPECT_TRUE(ClientAreaAnimation());
}

TEST_F(WindowTest, CompositorWrappersReportFailures) {
  {
    ScopedMissingFunctionForTesting hide("DwmSetWindowAttribute");
    EXPECT_THAT(DwmSetWindowAttributeInt(edit_, 2, 1),
                testing_support::FailsWithText(HasSubstr("DwmSetWindowAttribute not found in dwmapi.dll")));
  }
  {
    ScopedMissingFunctionForTesting hide("DwmExtendFrameIntoClientArea");
    EXPECT_THAT(DwmExtendFrame(edit_, MARGINS{1, 1, 1, 1}),
                testing_support::FailsWithText(HasSubstr("DwmExtendFrameIntoClientArea not found in dwmapi.dll")));
  }
  // Both hiding scopes have ended, so this call reaches the real dwmapi with an attribute number
  // it is expected to reject.
  base::Error unknown = DwmSetWindowAttributeInt(edit_, 0x7FFF, 1);
  if (!unknown) GTEST_SKIP() << "this system's dwmapi accepts unknown attributes (Wine's stub does)";
  EXPECT_TRUE(base::FirstSysCode(unknown).has_value());
}

}  // namespace
}  // namespace win32
