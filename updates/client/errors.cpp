/*
 * Creates the one object behind each sentinel that the header declares extern. Including that
 * header matters: a namespace-scope const has internal linkage unless an extern declaration comes
 * first, so without it other files would fail to link against these. The texts open the messages
 * built on them, so each has to read well with ": <detail>" after it.
 */
#include "updates/client/errors.h"

namespace updates::client {

const base::Error ErrSignature = base::NewError("update: manifest signature is not valid");
const base::Error ErrInvalidManifest = base::NewError("update: manifest is not valid");
const base::Error ErrWrongChannel = base::NewError("update: manifest belongs to another channel");
const base::Error ErrDowngrade =
    base::NewError("update: server offers an older release than one already seen (downgrade refused)");
const base::Error ErrExpired = base::NewError("update: manifest has expired");
const base::Error ErrNetwork = base::NewError("update: network error");
const base::Error ErrMismatch = base::NewError("update: downloaded data does not match the manifest");
const base::Error ErrTooLarge = base::NewError("update: server sent more data than expected");
const base::Error ErrUnsafeURL = base::NewError("update: unsafe URL or redirect");
const base::Error ErrNoSpace = base::NewError("update: not enough free disk space");
// diskErr falls back on this for failures that are not a file in use, permission errors included.
const base::Error ErrDisk = base::NewError("update: disk error");
const base::Error ErrInUse = base::NewError("update: a file is in use (close the game and try again)");
const base::Error ErrBusy = base::NewError("update: another update is already running in this folder");
const base::Error ErrNoRelease = base::NewError("update: no release has been published on this channel yet");
const base::Error ErrWrongArch = base::NewError("update: the published launcher is built for another CPU");
// Has no "update: " prefix, since it appears inside another error's text rather than at its start.
const base::Error ErrNotFound = base::NewError("not found");

}  // namespace updates::client
