/*
 * Checks the text conversions, the run-time function lookup and the system-folder loading against
 * the real Windows libraries. The text tests run UTF-8 inputs through the helpers and compare
 * UTF-16 units, the lengths included. The lookup tests keep their bindings in function-local
 * statics, since a binding resolves once and is only read afterwards. Hiding a function works by
 * its exported name, so the scope object has to end before the function is expected back.
 */
#include "launcher/app/win32/bind.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>

#include "testing/matchers.h"

namespace win32 {
namespace {

using ::testing::HasSubstr;

TEST(TextTest, StrPtrRemovesNulAndConverts) {
  struct Row {
    // Rows with NUL bytes give std::string an explicit length; built from the bare literal, "a\0b"
    // would end at its first NUL and arrive as "a".
    std::string in;
    std::wstring want;
  } rows[] = {
      {std::string("a\0b", 3), L"ab"},          // NUL bytes never reach the system
      {std::string("\0\0", 2), L""},
      {"", L""},
      {"\xD0\x9F\xD1\x80\xD0\xB8", L"\x041F\x0440\x0438"},  // Cyrillic
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},     // outside the BMP: a surrogate pair
      {"a\xFF" "b", L"a\xFFFD" L"b"},            // ill-formed UTF-8 is repaired
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.in));
    EXPECT_EQ(StrPtr(row.in), row.want);
    // The length counts UTF-16 units, not characters: the emoji is one character but must give 2.
    EXPECT_EQ(UTF16Len(row.in), row.want.size());
  }
}

TEST(TextTest, CopyIntoFixedFieldCutsToFit) {
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // A field of 128 units holds 127 and the terminator. After 126 letters the pair would need units
  // 126 and 127, leaving no room for the NUL, so both halves go; after 125 it takes units 125 and
  // 126 and stays.
  struct Row {
    const char* name;
    std::string in;
    std::wstring want;
  } rows[] = {
      {"200 characters keep 127", std::string(200, 'x'), std::wstring(127, L'x')},
      {"127 fit exactly", std::string(127, 'y'), std::wstring(127, L'y')},
      {"128 lose one", std::string(128, 'z'), std::wstring(127, L'z')},
      {"a pair across the cut goes whole", std::string(126, 'a') + smile, std::wstring(126, L'a')},
      {"a pair just inside stays", std::string(125, 'b') + smile, std::wstring(125, L'b') + L"\xD83D\xDE00"},
      {"NUL bytes removed", std::string("t\0ip", 4), L"tip"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    wchar_t field[128];
    // Filled with a visible unit, so that the NUL read below must come from copyUTF16 and not from
    // memory that was zero already.
    std::fill(std::begin(field), std::end(field), L'#');
    copyUTF16(field, row.in);
    EXPECT_EQ(std::wstring(field), row.want);
  }
}

TEST(TextTest, TrayTipFieldKeepsFirst127Units) {
  NOTIFYICONDATAW nid{};
  copyUTF16(nid.szTip, std::string(130, 'q'));
  EXPECT_EQ(std::wstring(nid.szTip), std::wstring(127, L'q'));
}

TEST(TextTest, BuffersAreReadUpToTheirFirstNul) {
  const wchar_t buffer[] = {L'a', L'b', L'\0', L'c', L'd'};
  EXPECT_EQ(utf16BufToString(buffer, 5), "ab");
  EXPECT_EQ(utf16BufToString(buffer, 1), "a");  // never past the filled length
  EXPECT_EQ(utf16PtrToString(nullptr), "");
  EXPECT_EQ(utf16PtrToString(L"\x00E9t\x00E9"), "\xC3\xA9t\xC3\xA9");
}

TEST(BindingTest, LooksUpOptionalFunctions) {
  static Optional<decltype(&::GetTickCount64)> present{L"kernel32.dll", "GetTickCount64"};
  static Optional<void(WINAPI*)()> absent{L"kernel32.dll", "NoSuchFunctionAnywhere"};
  static Optional<void(WINAPI*)()> no_library{L"no-such-library-xyz.dll", "Anything"};

  ASSERT_NE(present.Get(), nullptr);
  EXPECT_GT(present.Get()(), 0u);
  EXPECT_THAT(present.LookupError(), testing_support::IsOk());

  EXPECT_EQ(absent.Get(), nullptr);
  base::Error err = absent.LookupError();
  EXPECT_THAT(err.text(), HasSubstr("NoSuchFunctionAnywhere not found in kernel32.dll"));
  EXPECT_EQ(base::FirstSysCode(err), ERROR_PROC_NOT_FOUND);

  // When the library itself is absent, the code is that of the failed load, not the one for a
  // missing export.
  EXPECT_EQ(no_library.Get(), nullptr);
  EXPECT_EQ(base::FirstSysCode(no_library.LookupError()), ERROR_MOD_NOT_FOUND);
}

TEST(BindingTest, TestSwitchHidesAndRestoresAFunction) {
  static Optional<decltype(&::GetTickCount64)> fn{L"kernel32.dll", "GetTickCount64"};
  // Resolved before it is hidden, so the test also shows that the switch works on a binding whose
  // address is already stored.
  ASSERT_NE(fn.Get(), nullptr);
  {
    ScopedMissingFunctionForTesting hide("GetTickCount64");
    EXPECT_EQ(fn.Get(), nullptr);
    EXPECT_THAT(fn.Lookup(), testing_support::FailsWithText(HasSubstr("GetTickCount64 not found in kernel32.dll")));
  }
  EXPECT_NE(fn.Get(), nullptr);
}

TEST(BindingTest, SystemLibrariesLoadFromTheSystemFolder) {
  HMODULE module = LoadSystemLibrary(L"version.dll");
  ASSERT_NE(module, nullptr);
  wchar_t path[MAX_PATH] = {}, dir[MAX_PATH] = {};
  ::GetModuleFileNameW(module, path, MAX_PATH);
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  // n is the folder's length without its terminator, so just that prefix of the module's path is
  // compared, ignoring case.
  EXPECT_EQ(::CompareStringOrdinal(path, static_cast<int>(n), dir, static_cast<int>(n), TRUE), CSTR_EQUAL)
      << utf16PtrToString(path);
  EXPECT_EQ(LoadSystemLibrary(L"no-such-library-xyz.dll"), nullptr);
}

}  // namespace
}  // namespace win32
