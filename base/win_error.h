// The words of a Windows error code, the same wherever it is reported (Windows only).
//
//   base::WinErrorText(ERROR_ACCESS_DENIED)  -> "Access is denied."
//   base::WinErrorText(E_ACCESSDENIED)       -> "Access is denied."
//   base::WinErrorText(0x7FFF1234)           -> "system error 0x7FFF1234"
//   base::WinError(GetLastError())           -> that text as a base::Error carrying the code
//                                               (err.code(), base::FirstSysCode)
//
// Safe from any thread.
#pragma once

#ifndef _WIN32
#error "base/win_error.h is for Windows builds only"
#endif

#include <cstdint>
#include <string>

#include "base/error.h"

namespace base {

// The system's message for code (a GetLastError value, an HRESULT, a registry status or a
// WinHTTP error), in English when the system has that table and else in the user's
// language, as the system writes it (its final period kept) without the line break after
// it; the code is not part of the text, the error built by WinError carries it. A code the
// system has no words for reads "system error N": decimal up to 0xFFFF, else "0x" and
// eight hex digits (HRESULTs; a negative code is read as its 32 bits). The common WinHTTP
// codes have words of our own for a winhttp.dll without its message table.
std::string WinErrorText(int64_t code);

// The kind of a Windows error code: kNotExist for a missing file or path, kPermission for
// refused access, otherwise kNone.
ErrorKind WinErrorKind(int64_t code);

// SysError(WinErrorText(code), code, WinErrorKind(code)).
Error WinError(int64_t code);

}  // namespace base
