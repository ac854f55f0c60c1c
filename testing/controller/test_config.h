// The configuration that tests build controllers, windows and the game helper from: the
// built-in one with its three addresses (website, update server, login server) moved to
// the refusing port (testing_support::RefusingPort), so a test that starts no server
// reaches nothing, and a test that does points the addresses it needs at its own servers:
//
//   app::Config cfg = testing_support::TestConfig();
//   cfg.SiteURL = site.URL("/");
//
// The development configuration's own addresses are for `make run`; a test that reaches
// them fails (testing/net_guard.h).
#pragma once

#include <string>

#include "base/error.h"
#include "launcher/app/core/config.h"

namespace testing_support {

app::Config TestConfig();

// Writes to dest a copy of the launcher executable at src whose built-in configuration
// names cfg's website, update server and login server, for a test that runs launcher.exe
// as a process: the configuration's JSON text, wherever it stands in the executable's
// bytes, is replaced in place by the same object with those addresses, padded with blanks
// to the same length. Fails when the text is not there or the new one is longer.
base::Error CopyLauncherWithAddresses(const std::string& src, const std::string& dest, const app::Config& cfg);

}  // namespace testing_support
