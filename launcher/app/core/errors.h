// The launcher's error classes and how a failure becomes a notice for the player.
//
// Every failure of an update check, an update, a repair or the launcher's own update ends
// up in one of twelve classes (or none). The update adapters map engine errors to these
// classes (launcher/adapters/errors.h), keeping both the class and the engine error
// testable by identity; ClassifyError gives any other error a class from its kind or its
// words; ErrorKey picks the translation key and says whether the message shows shortErr's
// text.
//
//   base::Error e = base::Both(app::ErrNetwork, cause);   // a classed failure
//   auto [key, show] = app::ErrorKey(e);                  // "err.network", false
//
// The class texts appear in logs and wrapped error texts, never as such to the player.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"

namespace app {

// Nothing has been published on the update channel yet; an information notice.
extern const base::Error ErrNoRelease;
// The published launcher is for another CPU.
extern const base::Error ErrLauncherArch;
// The update server offers a test release, which the launcher refuses.
extern const base::Error ErrTestRelease;
// The update waits for the player's confirmation.
extern const base::Error ErrNeedConfirm;
// The server could not be reached or answered badly; try again later.
extern const base::Error ErrNetwork;
// A release did not verify; nothing to retry.
extern const base::Error ErrSignature;
// Writing the client files failed.
extern const base::Error ErrDisk;
// A client file is held by the running game.
extern const base::Error ErrGameRunning;
// The player or the shutdown cancelled the operation.
extern const base::Error ErrCanceled;
// The server sent data that does not fit its release.
extern const base::Error ErrBadData;
// Not enough free disk space for the update.
extern const base::Error ErrNoSpace;
// Another update runs in the same client folder.
extern const base::Error ErrUpdateBusy;

// The caller gave up: base::ErrCanceled or an error of kind kCanceled anywhere in err.
bool Canceled(const base::Error& err);
// Time ran out: base::ErrDeadlineExceeded or an error of kind kTimeout anywhere in err.
bool TimedOut(const base::Error& err);

// none for none; err itself when it already is one of the classes; else a new error
// "<class>: <err text>" that wraps the class only (err itself is not kept), chosen by
// err's kind and, last, by words in its text; err unchanged when nothing fits.
base::Error ClassifyError(const base::Error& err);

// The translation key for err and whether its message shows shortErr(err); ("", false)
// for none, ("err.unknown", true) for an error of no class.
std::pair<std::string, bool> ErrorKey(const base::Error& err);

// err's text for the player: trimmed, at most 140 characters and then "…".
std::string shortErr(const base::Error& err);

// " (<cause>)", or nothing: the end of a log line that states err's class in its own words,
// so that a cause wrapped in classes is said once. The cause is what err says beyond the
// errors it wraps: d of Detail(class, "d") and of a node whose text is "<class> (d)" (the
// engine's no-release error); below Both(class, b), what b says (all of b when b wraps
// nothing); below a payload's node, what the wrapped error says. A class alone says
// nothing more; a node whose text does not begin with its first error's (Prefix) is said
// whole.
//   CauseNote(Both(ErrNoRelease, <"update: no release ... (manifest.json: 404)">))
//     -> " (manifest.json: 404)"
std::string CauseNote(const base::Error& err);

}  // namespace app
