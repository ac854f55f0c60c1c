// The update engine's sentinel errors.
//
// Every failure of the engine is one of these or wraps one of them (as a rule its text
// reads "<sentinel text>: <detail>"). Callers test with base::Is at any depth of wrapping
// and decide by what they can do about it, as each comment says.
#pragma once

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
