/*
 * Sorts an engine failure into one of the launcher's error classes and wraps the two together. The
 * tests run from top to bottom and the first match wins, so their order decides the class of an
 * error that carries several sentinels.
 */
#include "launcher/adapters/errors.h"

#include <initializer_list>

#include "launcher/app/core/errors.h"
#include "updates/client/errors.h"

namespace app {

namespace {

namespace eng = updates::client;

// Takes pointers so that the list refers to the sentinels themselves and copies no errors.
bool IsAny(const base::Error& err, std::initializer_list<const base::Error*> targets) {
  for (const base::Error* t : targets)
    if (base::Is(err, *t)) return true;
  return false;
}

// The class an engine error belongs to, or none.
base::Error EngineClass(const base::Error& err) {
  if (Canceled(err)) return ErrCanceled;
  if (base::Is(err, eng::ErrNoRelease)) return ErrNoRelease;
  if (base::Is(err, eng::ErrWrongArch)) return ErrLauncherArch;
  // A passed deadline has no class of its own and counts as a network failure.
  if (base::Is(err, eng::ErrNetwork) || TimedOut(err)) return ErrNetwork;
  if (IsAny(err, {&eng::ErrSignature, &eng::ErrDowngrade, &eng::ErrExpired, &eng::ErrUnsafeURL,
                  &eng::ErrWrongChannel}))
    return ErrSignature;
  if (IsAny(err, {&eng::ErrInvalidManifest, &eng::ErrMismatch, &eng::ErrTooLarge})) return ErrBadData;
  if (base::Is(err, eng::ErrInUse)) return ErrGameRunning;
  if (base::Is(err, eng::ErrNoSpace)) return ErrNoSpace;
  if (base::Is(err, eng::ErrBusy)) return ErrUpdateBusy;
  if (base::Is(err, eng::ErrDisk)) return ErrDisk;
  return {};
}

}  // namespace

base::Error mapErr(const base::Error& err) {
  if (err.ok()) return err;
  base::Error cls = EngineClass(err);
  // With no class the caller gets err itself, so its text and identity stay as they were.
  return cls.failed() ? base::Both(cls, err) : err;
}

}  // namespace app
