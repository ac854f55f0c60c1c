// The engine's own error helpers: the retry marker of the update-server client and the
// classification of file-system failures. For the engine and its tests only; callers
// outside the engine see the sentinels of errors.h.
#pragma once

#include <string_view>

#include "base/error.h"
#include "updates/client/errors.h"

namespace updates::client {

// ---------------------------------------------------------------------------------------
// The retry marker.
//
// The update-server client marks transient failures (a dropped connection, a 5xx answer)
// as retryable; its retry loop retries only failures that carry the mark somewhere in
// their chain, and strips it from the failure it finally returns, so no caller beyond that
// loop sees it. The mark changes neither the text nor the identity: the marked failure
// reads as the failure it holds, and base::Is sees through it.
struct retryable {};

// err marked as retryable (null stays null).
base::Error markRetryable(const base::Error& err);
// True when err carries the mark anywhere in its chain.
bool isRetryable(const base::Error& err);
// err with every mark removed (everything else keeps its identity).
base::Error stripRetryable(const base::Error& err);

// ---------------------------------------------------------------------------------------
// Disk errors.

// Turns a failure of a file-system operation into an engine error. op is a short English
// phrase naming what was being done ("writing update state", "replacing bin32\game.dll").
//   1. err is in use (fsutil::IsInUse: code 32, 33 or 5 in its chain):
//        "<ErrInUse>: <op>: <err>", wrapping ErrInUse;
//   2. else err is a refusal of access by the system (kind kPermission):
//        "<ErrDisk>: <op>: access denied: <err>", wrapping ErrDisk;
//   3. else "<ErrDisk>: <op>: <err>", wrapping ErrDisk.
// err contributes only its text; it is not part of the identity chain. A null err gives a
// null error.
base::Error diskErr(std::string_view op, const base::Error& err);

}  // namespace updates::client
