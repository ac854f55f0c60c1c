#include "base/win_error.h"

#include <windows.h>
#include <winhttp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace base {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

// The system's words, trimmed, then the code; the same text for the same code each time.
TEST(WinErrorText, MessageThenCode) {
  struct Row {
    int64_t code;
    const char* suffix;
  };
  const Row rows[] = {
      {ERROR_ACCESS_DENIED, " (error 5)"},
      {ERROR_SHARING_VIOLATION, " (error 32)"},
      {ERROR_FILE_NOT_FOUND, " (error 2)"},
      {ERROR_WINHTTP_TIMEOUT, " (error 12002)"},  // WinHTTP's own table, or our words
      {ERROR_WINHTTP_CANNOT_CONNECT, " (error 12029)"},
  };
  LoadLibraryW(L"winhttp.dll");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    std::string text = WinErrorText(r.code);
    ASSERT_THAT(text, EndsWith(r.suffix));
    std::string message = text.substr(0, text.size() - std::string(r.suffix).size());
    ASSERT_FALSE(message.empty());
    EXPECT_THAT(message, testing::Not(HasSubstr("\n")));
    EXPECT_NE(message.back(), '.');
    EXPECT_NE(message.back(), ' ');
    EXPECT_EQ(WinErrorText(r.code), text);
  }
}

TEST(WinErrorText, CodesWithoutWordsAndHresults) {
  EXPECT_EQ(WinErrorText(0x7FFF1234), "system error 0x7FFF1234");
  EXPECT_EQ(WinErrorText(0xFFFE), "system error 65534");
  // An HRESULT reads in hex, whether it comes as its unsigned bits or as a negative long.
  EXPECT_THAT(WinErrorText(static_cast<uint32_t>(E_ACCESSDENIED)), EndsWith(" (error 0x80070005)"));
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
}

}  // namespace
}  // namespace base
