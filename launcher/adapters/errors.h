// The update adapters' mapping of engine failures to the launcher's error classes
// (launcher/app/core/errors.h).
//
//   base::Error e = app::mapErr(engine_err);   // Is(e, app::ErrNetwork) and
//                                              // Is(e, updates::client::ErrNetwork)
//
// A pure function; safe from any thread.
#pragma once

#include "base/error.h"

namespace app {

// "<class>: <err>" wrapping both the class and err; err unchanged when no class fits; none
// for none. A cancellation counts first, so a cancelled download that also failed on the
// network is cancelled.
base::Error mapErr(const base::Error& err);

}  // namespace app
