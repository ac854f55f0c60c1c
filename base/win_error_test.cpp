#include "base/win_error.h"

#include <windows.h>
#include <winhttp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The system's own message, without the line break after it and without the code; the same
// text for the same code each time.
TEST(WinErrorText, TheSystemsOwnMessage) {
  struct Row {
    int64_t code;
    bool period;  // the system table's sentences end with one; our WinHTTP words do not
  };
  const Row rows[] = {
      {ERROR_ACCESS_DENIED, true},
      {ERROR_SHARING_VIOLATION, true},
      {ERROR_FILE_NOT_FOUND, true},
      {ERROR_WINHTTP_TIMEOUT, false},  // WinHTTP's own table, or our words
      {ERROR_WINHTTP_CANNOT_CONNECT, false},
  };
  LoadLibraryW(L"winhttp.dll");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    const std::string text = WinErrorText(r.code);
    ASSERT_FALSE(text.empty());
    EXPECT_THAT(text, testing::Not(StartsWith("system error")));
    EXPECT_THAT(text, testing::Not(HasSubstr("\n")));
    EXPECT_THAT(text, testing::Not(HasSubstr("(error")));
    EXPECT_THAT(text, testing::Not(HasSubstr(std::to_string(r.code))));
    EXPECT_NE(text.back(), ' ');
    if (r.period) {
      EXPECT_EQ(text.back(), '.');
    }
    EXPECT_EQ(WinErrorText(r.code), text);
  }
  // Windows' words and Wine's.
  EXPECT_THAT(WinErrorText(ERROR_ACCESS_DENIED), testing::AnyOf("Access is denied.", "Access denied."));
}

TEST(WinErrorText, CodesWithoutWordsAndHresults) {
  EXPECT_EQ(WinErrorText(0x7FFF1234), "system error 0x7FFF1234");
  EXPECT_EQ(WinErrorText(0xFFFE), "system error 65534");
  // An HRESULT reads the same whether it comes as its unsigned bits or as a negative long.
  EXPECT_THAT(WinErrorText(static_cast<uint32_t>(E_ACCESSDENIED)), testing::Not(StartsWith("system error")));
  EXPECT_EQ(WinErrorText(E_ACCESSDENIED), WinErrorText(static_cast<uint32_t>(E_ACCESSDENIED)));
}

TEST(WinError, CarriesCodeAndKind) {
  struct Row {
    int64_t code;
    ErrorKind kind;
  };
  const Row rows[] = {
      {ERROR_FILE_NOT_FOUND, ErrorKind::kNotExist},
      {ERROR_PATH_NOT_FOUND, ErrorKind::kNotExist},
      {ERROR_ACCESS_DENIED, ErrorKind::kPermission},
      {ERROR_SHARING_VIOLATION, ErrorKind::kNone},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(WinErrorKind(r.code), r.kind);
    Error err = WinError(r.code);
    EXPECT_EQ(err.code(), r.code);
    EXPECT_EQ(err.text(), WinErrorText(r.code));
    if (r.kind != ErrorKind::kNone) {
      EXPECT_TRUE(HasKind(err, r.kind));
    }
  }
  EXPECT_THAT(WinError(ERROR_ACCESS_DENIED).text(), StartsWith("Access"));
  // The code is the error's, not its text's.
  EXPECT_EQ(FirstSysCode(WinError(E_ACCESSDENIED)), E_ACCESSDENIED);
}

}  // namespace
}  // namespace base
