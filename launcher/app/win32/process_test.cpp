#include "launcher/app/win32/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "launcher/app/win32/bind.h"
#include "launcher/app/win32/test_util.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace win32 {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using win32_test::HelperPath;

std::string FileName(const std::wstring& path) { return utf16PtrToString(path.substr(path.find_last_of(L"\\/") + 1).c_str()); }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(ProcessTest, FindsEveryProcessByNameWithoutRegardToCase) {
  HANDLE a = win32_test::StartProcess(HelperPath(), L"sleep 30000");
  HANDLE b = win32_test::StartProcess(HelperPath(), L"sleep 30000");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const std::string name = FileName(HelperPath());
  for (const std::string& query : {name, Upper(name)}) {
    SCOPED_TRACE(query);
    std::vector<DWORD> ids = FindProcesses(query);
    EXPECT_THAT(ids, Contains(::GetProcessId(a)));
    EXPECT_THAT(ids, Contains(::GetProcessId(b)));
  }
  EXPECT_THAT(FindProcesses("no-such-process-name.exe"), IsEmpty());
  // The path is not part of the name.
  EXPECT_THAT(FindProcesses(utf16PtrToString(HelperPath().c_str())), IsEmpty());

  EXPECT_EQ(WaitProcess(a, 0).done, false);  // still running: at once (0, false)
  EXPECT_EQ(WaitProcess(a, 0).exitCode, 0u);
  ::TerminateProcess(a, 9);
  ::TerminateProcess(b, 9);
  WaitResult ended = WaitProcess(a, 30000);
  EXPECT_TRUE(ended.done);
  EXPECT_EQ(ended.exitCode, 9u);
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(nullptr);  // ignored
}

TEST(ProcessTest, ImagePathOfOwnAndUnknownProcesses) {
  wchar_t own[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring got = StrPtr(ProcessImagePath(::GetCurrentProcessId()));
  EXPECT_EQ(::CompareStringOrdinal(got.c_str(), -1, own, -1, TRUE), CSTR_EQUAL) << utf16PtrToString(got.c_str());
  EXPECT_EQ(ProcessImagePath(0xFFFFFFF0u), "");
}

TEST(ProcessTest, ParentIsTheProcessThatStartedIt) {
  HANDLE child = win32_test::StartProcess(HelperPath(), L"parent");
  ASSERT_NE(child, nullptr);
  WaitResult result = WaitProcess(child, 30000);
  CloseHandle(child);
  EXPECT_TRUE(result.done);
  EXPECT_EQ(result.exitCode, ::GetCurrentProcessId());
}

TEST(ProcessTest, ElevatedStartThroughTheShellReturnsTheProcess) {
  SetShellExecuteNoUIForTesting(true);
  std::string helper = utf16PtrToString(HelperPath().c_str());
  std::string folder = utf16PtrToString(win32_test::ExeFolder().c_str());
  auto process = RunElevated(nullptr, helper, "exit 7", folder);
  ASSERT_THAT(process, testing_support::IsOk());
  ASSERT_NE(*process, nullptr);
  WaitResult result = WaitProcess(*process, 30000);
  EXPECT_TRUE(result.done);
  EXPECT_EQ(result.exitCode, 7u);
  CloseHandle(*process);

  // A file that does not exist: the system's own reason, not a UAC refusal.
  auto missing = ShellExecuteProcess(nullptr, "open", folder + "no-such-program.exe", "", folder);
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(base::Is(missing.error(), ErrUACDeclined));
  EXPECT_THAT(base::FirstSysCode(missing.error()), ::testing::AnyOf(ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND));
  SetShellExecuteNoUIForTesting(false);
}

// A DLL that lies beside the executable under the name of a delay-loaded system library must
// not be the one that loads.
class PlantedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = StrPtr(dir_.path()) + L"\\";
    exe_ = folder_ + L"helper.exe";
    ASSERT_TRUE(::CopyFileW(HelperPath().c_str(), exe_.c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(win32_test::PlantedDllPath().c_str(), (folder_ + L"gdiplus.dll").c_str(), FALSE));
  }
  int Run(const wchar_t* mode) {
    // Native first, so that Wine honours the search order instead of its built-in copy.
    return win32_test::RunProcess(exe_, mode, L"WINEDLLOVERRIDES=gdiplus=n,b;mscoree,mshtml=");
  }
  testing_support::TempDir dir_;
  std::wstring folder_;
  std::wstring exe_;
};

TEST_F(PlantedLibraryTest, DelayLoadedLibraryComesFromTheSystemFolder) {
  // Without the safe search, the planted file wins; otherwise the test would prove nothing.
  int control = Run(L"unsafe-load");
  if (control != 3) GTEST_SKIP() << "the planted DLL does not load even without hardening (code " << control << ")";
  EXPECT_EQ(Run(L"gdiplus-path"), 0);
  EXPECT_EQ(Run(L"delay-path"), 0);
}

}  // namespace
}  // namespace win32
