// The update engine's sentinel errors.
//
// Every failure of the engine is one of these or wraps one of them (as a rule its text
// reads "<sentinel text>: <detail>"). Callers test with base::Is at any depth of wrapping
// and decide by what they can do about it, as each comment says.
#pragma once

#include <string_view>

#include "base/error.h"

namespace updates::client {

// The manifest's signature is not valid or no usable public key exists. Nothing to retry:
// the release or the built-in key is wrong.
extern const base::Error ErrSignature;
// The manifest was refused by parsing or validation. Retry later; the server is broken.
extern const base::Error ErrInvalidManifest;
// The manifest names another channel. A server configuration fault.
extern const base::Error ErrWrongChannel;
// The server offers an older release than one already seen. Refused on purpose.
extern const base::Error ErrDowngrade;
// The manifest's expiry time has passed. Retry later; the server must re-sign.
extern const base::Error ErrExpired;
// A transport failure, bad HTTP status, idle time-out or manifest deadline. Retry later.
extern const base::Error ErrNetwork;
// Downloaded data does not match the manifest. Retry; persistent means a broken server.
extern const base::Error ErrMismatch;
// The server sent more data than expected. Retry; persistent means a broken server.
extern const base::Error ErrTooLarge;
// A bad base address or a refused redirect. Fix the configuration.
extern const base::Error ErrUnsafeURL;
// Not enough free disk space. The player frees space, then retries.
extern const base::Error ErrNoSpace;
// Any other file-system failure. Retry; persistent means a disk or permission problem.
extern const base::Error ErrDisk;
// A file is in use. The player closes the game, then retries.
extern const base::Error ErrInUse;
// Another update runs in the same folder. Wait for it.
extern const base::Error ErrBusy;
// The channel has no manifest yet. Nothing to install; try again later.
extern const base::Error ErrNoRelease;
// The published launcher is built for another CPU. Nothing to do on this machine.
extern const base::Error ErrWrongArch;
// HTTP 404; always wrapped inside an ErrNetwork failure. Not for callers beyond the engine.
extern const base::Error ErrNotFound;

}  // namespace updates::client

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
