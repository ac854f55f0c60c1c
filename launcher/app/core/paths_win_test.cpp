/*
 * Runs AppDataDir against the real process environment, once with a Cyrillic APPDATA and once with
 * none. ScopedEnv changes the variable for one test and puts it back in its destructor. The first
 * test also saves and reloads settings in the resulting folder, which takes the name through the
 * file calls as well.
 */
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "base/path.h"
#include "launcher/app/core/paths.h"
#include "launcher/app/core/settings.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

using testing_support::HoldsValue;
using testing_support::IsOk;

std::wstring Wide(std::string_view s) {
  std::u16string w = base::Utf8ToUtf16(s);
  // wchar_t has 16 bits on Windows, so each UTF-16 unit is copied as it is, surrogate pairs
  // included.
  return std::wstring(w.begin(), w.end());
}

// Sets an environment variable for the test's lifetime and restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(buf, n);
    had_ = n > 0;
    // A null value deletes the variable, so an empty string here means "unset".
    SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  // Just the pointer is kept, so the name must outlive this object; the tests pass literals.
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

TEST(AppDataDirWinTest, CyrillicFolderRoundTrip) {
  testing_support::TempDir tmp;
  const std::string appdata = tmp.Join("Пользователь/Роуминг");
  ScopedEnv env(L"APPDATA", Wide(appdata));
  base::Result<std::string> dir = AppDataDir("Вельмора");
  ASSERT_THAT(dir, HoldsValue(base::filepath::Clean(appdata + "\\Вельмора")));

  // The settings file lands in the folder of that exact name and reads back.
  const std::string path = *dir + "\\launcher.json";
  Settings s = DefaultSettings();
  s.Login = "Герой";
  s.ClientRoot = "D:\\Игры\\Quelmark";
  ASSERT_THAT(SaveSettings(path, s), IsOk());
  EXPECT_NE(GetFileAttributesW(Wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(LoadSettings(path), s);
}

TEST(AppDataDirWinTest, EmptyAppDataFallsBackToTheKnownFolder) {
  ScopedEnv env(L"APPDATA", L"");
  base::Result<std::string> dir = AppDataDir("Velmora");
  ASSERT_TRUE(dir.has_value()) << dir.error().text();
  EXPECT_THAT(*dir, testing::EndsWith("\\Velmora"));
  EXPECT_GT(dir->size(), std::string("\\Velmora").size());
}

}  // namespace
}  // namespace app
