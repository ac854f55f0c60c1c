#include "base/win_error.h"

#include <windows.h>
#include <winhttp.h>

#include <fmt/format.h>

#include "base/text.h"

namespace base {
namespace {

// One lookup in one message table; empty when it has no text for code in lang.
std::string Lookup(DWORD code, HMODULE table, DWORD lang) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                (table != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  wchar_t* msg = nullptr;
  DWORD n = FormatMessageW(flags, table, code, lang, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string text;
  if (n != 0 && msg != nullptr) text = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(msg), n));
  if (msg != nullptr) LocalFree(msg);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// Words for the WinHTTP codes the transport meets most, for a winhttp.dll without a message
// table: Wine's (8.0) has none, Windows' has one, so on Windows these are never reached.
// They can go once Wine's winhttp.dll carries the table.
const char* WinHttpWords(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name or address could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was reset or terminated";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server returned an invalid or unrecognized response";
    case ERROR_WINHTTP_SECURE_FAILURE: return "A security error occurred";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "The operation was canceled";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "The URL does not use a recognized protocol";
    case ERROR_WINHTTP_INVALID_URL: return "The URL is invalid";
    default: return nullptr;
  }
}

std::string Message(DWORD code) {
  // WinHTTP's codes are in its own module's table, present once the transport has loaded
  // it (GetModuleHandle never loads it).
  HMODULE table = nullptr;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) table = GetModuleHandleW(L"winhttp.dll");
  // English first, so texts in logs and crash reports read the same on every machine; the
  // user's language when the system has no English table.
  for (DWORD lang : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), DWORD{0}}) {
    if (table != nullptr)
      if (std::string text = Lookup(code, table, lang); !text.empty()) return text;
    if (std::string text = Lookup(code, nullptr, lang); !text.empty()) return text;
  }
  const char* words = WinHttpWords(code);
  return words != nullptr ? words : std::string();
}

std::string Number(int64_t code) {
  auto bits = static_cast<uint32_t>(code);
  return bits <= 0xFFFF ? std::to_string(bits) : fmt::format("0x{:08X}", bits);
}

}  // namespace

std::string WinErrorText(int64_t code) {
  std::string text = Message(static_cast<DWORD>(code));
  if (text.empty()) return "system error " + Number(code);
  return text;
}

ErrorKind WinErrorKind(int64_t code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ErrorKind::kNotExist;
    case ERROR_ACCESS_DENIED: return ErrorKind::kPermission;
    default: return ErrorKind::kNone;
  }
}

Error WinError(int64_t code) { return SysError(WinErrorText(code), code, WinErrorKind(code)); }

}  // namespace base
