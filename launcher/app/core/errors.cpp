/*
 * Gives errors a class and turns them into what the player and the log are told. ClassifyError
 * first looks for a known class inside the error, and only then lets GuessClass decide by kind
 * and, last, by words in the text. ErrorKey classifies its argument itself, so callers can pass a
 * raw error, and looks the result up in a table. shortErr and CauseNote work on the error's text;
 * CauseNote also walks down the errors it wraps.
 */
#include "launcher/app/core/errors.h"

#include <initializer_list>

#include "base/context.h"
#include "base/text.h"

namespace app {

const base::Error ErrNoRelease = base::NewError("no release published on the update channel yet");
const base::Error ErrLauncherArch = base::NewError("the published launcher is for another CPU");
const base::Error ErrTestRelease = base::NewError("the update server offers a test release; refused");
const base::Error ErrNeedConfirm = base::NewError("the update needs the player's confirmation");
const base::Error ErrNetwork = base::NewError("network error");
const base::Error ErrSignature = base::NewError("signature error");
const base::Error ErrDisk = base::NewError("disk write error");
const base::Error ErrGameRunning = base::NewError("game is running");
const base::Error ErrCanceled = base::NewError("canceled");
const base::Error ErrBadData = base::NewError("bad data from server");
const base::Error ErrNoSpace = base::NewError("not enough free disk space");
const base::Error ErrUpdateBusy = base::NewError("another update is running in this folder");

bool Canceled(const base::Error& err) {
  return base::Is(err, base::ErrCanceled) || base::HasKind(err, base::ErrorKind::kCanceled);
}

bool TimedOut(const base::Error& err) {
  return base::Is(err, base::ErrDeadlineExceeded) || base::HasKind(err, base::ErrorKind::kTimeout);
}

namespace {

bool Contains(const std::string& text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

// The class ClassifyError picks for an error of no class, or none.
base::Error GuessClass(const base::Error& err) {
  if (Canceled(err)) return ErrCanceled;
  if (TimedOut(err) || base::HasKind(err, base::ErrorKind::kNetworkOp)) return ErrNetwork;
  if (base::HasKind(err, base::ErrorKind::kPathOp) || base::HasKind(err, base::ErrorKind::kPermission) ||
      base::HasKind(err, base::ErrorKind::kNotExist))
    return ErrDisk;
  // The words below are in lower case to match this text; one with a capital letter would never be
  // found.
  std::string text = base::AsciiLower(err.text());
  // The signature words first: "bad manifest signature" is a signature fault, not bad data.
  if (Contains(text, {"signature", "ed25519", "public key"})) return ErrSignature;
  // The blank in "http " lets "HTTP 503" match but not "https broke".
  if (Contains(text, {"http ", "status", "connect", "timeout"})) return ErrNetwork;
  if (Contains(text, {"sha256", "hash", "manifest", "json"})) return ErrBadData;
  if (Contains(text, {"disk", "space", "access is denied", "being used"})) return ErrDisk;
  return {};
}

// A class missing here would not be recognised by ClassifyError, which would then guess from the
// error's kind or text and might wrap it in a different class.
const base::Error* const kClasses[] = {
    &ErrNoRelease, &ErrLauncherArch, &ErrTestRelease, &ErrNeedConfirm, &ErrNetwork, &ErrSignature,
    &ErrDisk,      &ErrGameRunning,  &ErrCanceled,    &ErrBadData,     &ErrNoSpace, &ErrUpdateBusy,
};

}  // namespace

base::Error ClassifyError(const base::Error& err) {
  if (err.ok()) return err;
  for (const base::Error* cls : kClasses)
    if (base::Is(err, *cls)) return err;
  base::Error cls = GuessClass(err);
  return cls.failed() ? base::Text(cls, err) : err;
}

// The first matching row wins, so an error that holds two classes takes the key of the upper one.
// ErrLauncherArch and ErrNeedConfirm have no row and end as "err.unknown" with their text shown.
std::pair<std::string, bool> ErrorKey(const base::Error& err) {
  base::Error e = ClassifyError(err);
  if (e.ok()) return {"", false};
  struct Row {
    const base::Error* cls;
    const char* key;
    bool show;
  };
  static const Row kRows[] = {
      {&ErrCanceled, "info.canceled", false},   {&ErrNoRelease, "info.no_release", false},
      {&ErrTestRelease, "err.test_release", false}, {&ErrNetwork, "err.network", false},
      {&ErrSignature, "err.signature", false},  {&ErrBadData, "err.bad_data", false},
      {&ErrDisk, "err.disk", true},             {&ErrGameRunning, "err.game_running", false},
      {&ErrNoSpace, "err.disk_space", false},   {&ErrUpdateBusy, "err.update_busy", false},
  };
  for (const Row& r : kRows)
    if (base::Is(e, *r.cls)) return {r.key, r.show};
  return {"err.unknown", true};
}

std::string shortErr(const base::Error& err) {
  constexpr size_t kMaxChars = 140;
  std::string_view text = base::TrimSpace(err.text());
  size_t i = 0, chars = 0;
  // Counts code points while i moves in bytes, so the cut never splits a character: 140 two-byte
  // letters end at byte 280.
  while (i < text.size() && chars < kMaxChars) {
    base::DecodeUtf8(text, i);
    ++chars;
  }
  // A text of exactly 140 characters ends here and gets no ellipsis.
  if (i >= text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "\u2026";
}

std::string CauseNote(const base::Error& err) {
  // A loop, not recursion: wrap trees may be deep.
  base::Error e = err;
  // Each pass removes the first wrapped error's text from the front of e's text and looks at the
  // rest. It either returns or steps down to a wrapped error, so the loop ends at one that wraps
  // nothing.
  while (const base::Error first = e.first()) {
    std::string_view rest = e.text();
    if (!rest.starts_with(first.text())) return " (" + e.text() + ")";
    rest.remove_prefix(first.text().size());
    const base::Error second = e.second();
    // Nothing was added at this level, so the cause, if there is one, lies deeper.
    if (rest.empty()) {
      e = first;  // a payload's node
    } else if (second && rest.size() == second.text().size() + 2 && rest.starts_with(": ") &&
               rest.ends_with(second.text())) {
      // The rest is ": " plus the second error's whole text, as Both writes it. A second error
      // that wraps nothing is the cause itself; otherwise it may repeat a class of its own, and
      // the next pass strips that.
      if (!second.first()) return " (" + second.text() + ")";
      e = second;
    } else if (rest.starts_with(": ")) {
      // Drops the ": " of a detail: "disk write error: disk full" gives " (disk full)".
      return " (" + std::string(rest.substr(2)) + ")";
    } else if (rest.starts_with(" (") && rest.ends_with(")")) {
      // The rest already has its blank and parentheses; adding more would double them.
      return std::string(rest);
    } else {
      return " (" + e.text() + ")";
    }
  }
  return "";
}

}  // namespace app
