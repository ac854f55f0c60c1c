// The launcher's built-in configuration.
//
// The configuration JSON and the manifest public key are build inputs: the CMake cache
// variables LAUNCHER_CONFIG_JSON and LAUNCHER_PUBLIC_KEY name them, and the tree's
// development pair (loopback addresses, the test key) is used when nothing else is named.
// Nothing in the code holds a deployment address or key.
//
//   app::Config cfg = app::BuiltinConfig();          // parsed, key filled, errors ignored
//   base::Log().Logf("config: {}", app::BuiltinPairName());
//   std::string login = app::LoginAddr(cfg);          // "127.0.0.1:1237"
//
// Config is a plain value; the functions are pure apart from reading the embedded files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace app {

// The launcher's version, a build constant.
inline constexpr std::string_view kVersion = "1.1.2";

// The only architecture this launcher is built for, under the name the log prints.
inline constexpr std::string_view kArch = "386";

struct Config {
  std::string Brand;
  std::string AppDir;
  std::string Mutex;
  std::string WindowClass;
  std::string ExeName;
  std::string RunValue;
  std::string SiteURL;
  std::string FeedPath;
  std::string CrashPath;
  std::string UpdateURL;
  std::string ClientChan;
  std::string LauncherChan;
  std::string LauncherChanX86;
  bool AllowInsecure = false;
  std::string LoginHost;
  int LoginPort = 0;
  std::string GameExe;
  std::string GameLocale;
  std::vector<std::string> DocFolders;
  // Never read from or written to JSON: filled from the built-in key text.
  std::string PublicKey;

  bool operator==(const Config&) const = default;
};

// The built-in defaults: website, update server and login server on the loopback address.
Config DefaultConfig();

// DefaultConfig() overlaid with the JSON object in data (keys in any letter case; unknown
// keys ignored; null keeps the default). When the JSON does not parse or a value has the
// wrong type, the result is a fresh DefaultConfig() and that error. Otherwise the result is
// the record after Validate, with Validate's error (possibly none).
struct ParsedConfig {
  Config config;
  base::Error error;
};
ParsedConfig ParseConfig(std::string_view data);

// The JSON members of Config, bound in the record's order (PublicKey is never read from or
// written to JSON). ParseConfig reads with it; a build tool may write with it.
const base::json::Record<Config>& ConfigRecord();

// Checks cfg and normalises it in place (a "/" after URLs and channels). The first failing
// check returns its message and leaves the later fields as they were.
base::Error Validate(Config& cfg);

// "host:port"; a host containing ':' is put in square brackets.
std::string LoginAddr(const Config& cfg);

// The update channel of the launcher itself for an architecture name: for "386" the
// x86 channel when it is set, else the general launcher channel.
std::string LauncherChannel(const Config& cfg, std::string_view arch = kArch);

// The embedded configuration text and public key text, exactly as built in.
std::string_view BuiltinConfigText();
std::string_view BuiltinPublicKeyText();

// The built-in configuration as the start uses it: ParseConfig of the embedded text with
// its error ignored (a text that does not parse gives the defaults, a record that fails
// validation is used as parsed), and PublicKey set from the embedded key text with
// surrounding white space removed.
Config BuiltinConfig();

// Which configuration pair this build carries, for the start's log line: "development"
// or "custom", with the two file names.
std::string BuiltinPairName();
// True when the build carries the tree's development pair.
bool BuiltinIsDevelopment();

}  // namespace app
