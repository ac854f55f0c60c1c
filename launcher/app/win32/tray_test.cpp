/*
 * Drives the real tray, popup menu and message box, with an Answerer supplying the input. Menus
 * and boxes block the test's thread, so the Answerer is constructed first and polls until the
 * window shows, then posts messages to it. Each test also checks answered(), because a window that
 * never appeared can give the same result as a dismissed one.
 */
#include "launcher/app/win32/tray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "launcher/app/win32/test_util.h"

namespace win32 {
namespace {

using win32_test::Answerer;

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The menu and the question box need an owner window, and a STATIC control saves registering a
    // window class.
    hwnd_ = ::CreateWindowExW(0, L"STATIC", L"tray test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 100,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override { ::DestroyWindow(hwnd_); }
  HWND hwnd_ = nullptr;
};

TEST_F(TrayTest, IconIsAddedTippedBalloonedAndDeleted) {
  TrayIcon icon{hwnd_, 7, WM_APP + 6, ::LoadIconW(nullptr, IDI_APPLICATION)};
  NOTIFYICONDATAW nid = icon.data(NIF_TIP);
  EXPECT_EQ(nid.cbSize, sizeof(NOTIFYICONDATAW));
  EXPECT_EQ(nid.hWnd, hwnd_);
  EXPECT_EQ(nid.uID, 7u);
  EXPECT_EQ(nid.uCallbackMessage, WM_APP + 6u);
  EXPECT_EQ(nid.uFlags, static_cast<UINT>(NIF_TIP));

  if (!icon.Add("Quelmark")) GTEST_SKIP() << "the shell refuses notification-area icons here (no tray)";
  // 130 characters exceed the 127 units a tip can hold, so this also covers text that has to be
  // cut.
  EXPECT_TRUE(icon.SetTip(std::string(130, 't')));
  EXPECT_TRUE(icon.Balloon("Update finished", "The game is up to date."));
  EXPECT_TRUE(icon.Delete());
}

TEST(TrayMessageTest, TaskbarCreatedIsOneRegisteredMessage) {
  UINT a = RegisterWindowMessage("TaskbarCreated");
  // Windows hands out registered messages from 0xC000 to 0xFFFF, and the same name gives the same
  // number for the whole session.
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage("TaskbarCreated"), a);
}

// Presses keys in the popup menu once it shows.
Answerer PressInMenu(HWND owner, std::vector<WPARAM> keys) {
  // Answerer can be neither copied nor moved; C++17 builds it directly in the caller's variable,
  // so the pointer its thread holds stays valid. The keys are captured by value because the
  // parameter is gone once this function returns.
  return Answerer([owner, keys] {
    // #32768 is the system's window class for popup menus.
    HWND menu = ::FindWindowW(L"#32768", nullptr);
    if (menu == nullptr || !::IsWindowVisible(menu)) return false;
    // The menu's modal loop takes keys from the queue of the owner's thread, so they are posted to
    // the owner and not to the menu window.
    for (WPARAM key : keys) {
      ::PostMessageW(owner, WM_KEYDOWN, key, 0);
      ::PostMessageW(owner, WM_KEYUP, key, 0xC0000001);
    }
    return true;
  });
}

TEST_F(TrayTest, PopupMenuReturnsTheChosenEntry) {
  struct Row {
    const char* name;
    std::vector<MenuItem> items;
    std::vector<WPARAM> keys;
    UINT want;
  } rows[] = {
      {"first entry", {{1, "Open", true}, {2, "Exit", true}}, {VK_DOWN, VK_RETURN}, 1},
      {"the separator is skipped", {{1, "Open", true}, {0, "", true}, {2, "Exit", true}}, {VK_DOWN, VK_DOWN, VK_RETURN}, 2},
      {"dismissed", {{1, "Open", true}}, {VK_ESCAPE}, 0},
      {"all disabled", {{1, "Open", false}, {2, "Exit", false}}, {VK_DOWN, VK_RETURN, VK_ESCAPE}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A menu closes at once when another window on the display takes the foreground (the
    // tests of other programs share it): that try neither showed the menu nor chose, and the
    // row is tried again. Every row must still show its menu and return its entry.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      // Declared inside the loop, so its thread has been joined before the next attempt starts
      // another.
      Answerer answer = PressInMenu(hwnd_, row.keys);
      const UINT chosen = PopupMenu(hwnd_, 150, 150, row.items);
      shown = answer.answered();
      if (shown) EXPECT_EQ(chosen, row.want);
    }
    EXPECT_TRUE(shown) << "the menu never showed";
  }
}

TEST_F(TrayTest, AskYesNoIsAnsweredAndDefaultsToNo) {
  struct Row {
    const char* name;
    UINT message;
    WPARAM wp;
    bool want;
  } rows[] = {
      {"Yes", WM_COMMAND, IDYES, true},
      {"No", WM_COMMAND, IDNO, false},
      {"Enter takes the default", WM_KEYDOWN, VK_RETURN, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Capturing row by reference works because the destructor of answer waits for the thread
    // before row goes out of scope.
    Answerer answer([&] {
      HWND box = win32_test::FindDialog(L"Exit the launcher?");
      if (box == nullptr) return false;
      HWND target = row.message == WM_KEYDOWN ? ::GetFocus() : box;
      if (row.message == WM_KEYDOWN) {
        // Keys go to the focused button of the box.
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        ::GetGUIThreadInfo(::GetWindowThreadProcessId(box, nullptr), &info);
        // GetFocus sees only the calling thread's queue, so the focused button is looked up
        // through the thread that owns the box. The box itself is the fallback.
        target = info.hwndFocus ? info.hwndFocus : box;
      }
      ::PostMessageW(target, row.message, row.wp, 0);
      return true;
    });
    EXPECT_EQ(AskYesNo(hwnd_, "Exit the launcher?", "An update is running. Exit anyway?"), row.want);
    // Two of the three rows expect false, which AskYesNo also returns when no box could be shown;
    // this check tells the cases apart.
    EXPECT_TRUE(answer.answered());
  }
}

TEST(CursorTest, ReadsTheCursorPosition) {
  ASSERT_TRUE(::SetCursorPos(321, 123));
  POINT p = CursorPos();
  EXPECT_EQ(p.x, 321);
  EXPECT_EQ(p.y, 123);
}

}  // namespace
}  // namespace win32
