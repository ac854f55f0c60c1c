/*
 * Lays decoded JSON members over a set of defaults, then runs Validate, which both checks the
 * values and rewrites URLs and channels to end in '/'. BuiltinConfig takes the embedded text down
 * this path and adds the key afterwards, because the record binds no member for it. ConfigRecord
 * is the one table that ties JSON names to fields, for reading and for writing alike. LoginAddr
 * and LauncherChannel rely on the form Validate leaves behind.
 */
#include "launcher/app/core/config.h"

#include <fmt/format.h>

#include <span>

#include "base/embed.h"
#include "base/text.h"
#include "base/http/url.h"
#include "launcher/app/core/urls.h"

// The table generated from the two build inputs (see launcher/app/core/CMakeLists.txt).
namespace app::builtin {
std::span<const base::EmbeddedFile> Files();
}

namespace app {
namespace {

// A name that is not in the table and a file with no content look the same to callers: both give
// an empty view.
std::string_view Embedded(std::string_view name) {
  const base::EmbeddedFile* f = base::FindEmbedded(builtin::Files(), name);
  return f ? f->text() : std::string_view();
}

// The slash is added before the plain-http test, so url is changed, and quoted with its slash,
// even when that test refuses it. A URL that SafeURL refuses is left as given.
base::Error CheckURL(std::string& url, bool allow_insecure) {
  if (!SafeURL(url)) return base::NewError(fmt::format("config: bad URL {}", base::Quote(url)));
  if (!url.ends_with('/')) url += '/';
  if (!allow_insecure && !SecureEnough(url))
    return base::NewError(fmt::format(
        "config: {} is plain http on a public host (use https, or allowInsecure for a test build)", base::Quote(url)));
  return {};
}

// An empty channel stays empty instead of becoming "/", which is what lets LauncherChannel test
// for "not set". Otherwise the slash goes on first, so "l?x" is reported as "l?x/".
base::Error CheckChannel(std::string& chan) {
  if (chan.empty()) return {};
  if (!chan.ends_with('/')) chan += '/';
  if (chan.find("..") != std::string::npos || chan.find_first_of("\\?#") != std::string::npos)
    return base::NewError(fmt::format("config: bad channel {}", base::Quote(chan)));
  return {};
}

// Plain ranges keep the answer independent of the C locale and are well defined for negative char
// values, which isalnum is not.
bool AsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// These values must pass Validate unchanged, so a new default URL or channel needs its final '/'
// here. PublicKey stays empty.
Config DefaultConfig() {
  Config c;
  c.Brand = "Velmora";
  c.AppDir = "Velmora";
  c.Mutex = "VelmoraLauncher";
  c.WindowClass = "VelmoraLauncherWnd";
  c.ExeName = "VelmoraLauncher.exe";
  c.RunValue = "Velmora";
  c.SiteURL = "http://127.0.0.1:8160/";
  c.FeedPath = "api/launcher.json";
  c.CrashPath = "api/client-crash";
  c.UpdateURL = "http://127.0.0.1:8162/";
  c.ClientChan = "client/";
  c.LauncherChan = "launcher/";
  c.LauncherChanX86 = "launcher-x86/";
  // False still goes with the plain http URLs above, because SecureEnough accepts the loopback
  // host.
  c.AllowInsecure = false;
  c.LoginHost = "127.0.0.1";
  c.LoginPort = 1237;
  c.GameExe = "bin32/quelmark.exe";
  c.GameLocale = "en_us";
  c.DocFolders = {"quelmark", "drennivale", "zemro"};
  return c;
}

// Built on the first call and shared from then on. Every member is optional, so a text need name
// only what it changes. The order of the calls is the order in which the keys are written.
const base::json::Record<Config>& ConfigRecord() {
  static const auto record = base::json::Record<Config>()
                                 .Optional("brand", &Config::Brand)
                                 .Optional("appDir", &Config::AppDir)
                                 .Optional("mutex", &Config::Mutex)
                                 .Optional("windowClass", &Config::WindowClass)
                                 .Optional("exeName", &Config::ExeName)
                                 .Optional("runValue", &Config::RunValue)
                                 .Optional("siteURL", &Config::SiteURL)
                                 .Optional("feedPath", &Config::FeedPath)
                                 .Optional("crashPath", &Config::CrashPath)
                                 .Optional("updateURL", &Config::UpdateURL)
                                 .Optional("clientChannel", &Config::ClientChan)
                                 .Optional("launcherChannel", &Config::LauncherChan)
                                 .Optional("launcherChannelX86", &Config::LauncherChanX86)
                                 .Optional("allowInsecure", &Config::AllowInsecure)
                                 .Optional("loginHost", &Config::LoginHost)
                                 .Optional("loginPort", &Config::LoginPort)
                                 .Optional("gameExe", &Config::GameExe)
                                 .Optional("gameLocale", &Config::GameLocale)
                                 .Optional("docFolders", &Config::DocFolders);
  return record;
}

ParsedConfig ParseConfig(std::string_view data) {
  Config c = DefaultConfig();
  // c may already hold members read before the failure, so a new default record is returned in its
  // place.
  if (base::Error e = base::json::Decode(data, ConfigRecord(), c, base::json::Utf8::kReplace))
    return {DefaultConfig(), e};
  // Validate edits c in place, so it has to finish before c is moved into the result.
  base::Error e = Validate(c);
  return {std::move(c), e};
}

base::Error Validate(Config& cfg) {
  // Brand is trimmed for this test only; the stored value keeps its spaces.
  if (base::TrimSpace(cfg.Brand).empty() || cfg.AppDir.empty() || cfg.Mutex.empty() || cfg.WindowClass.empty())
    return base::NewError("config: brand / appDir / mutex / windowClass required");
  BASE_TRY(CheckURL(cfg.SiteURL, cfg.AllowInsecure));
  BASE_TRY(CheckURL(cfg.UpdateURL, cfg.AllowInsecure));
  BASE_TRY(CheckChannel(cfg.ClientChan));
  BASE_TRY(CheckChannel(cfg.LauncherChan));
  BASE_TRY(CheckChannel(cfg.LauncherChanX86));

  // A host of 253 characters passes and one of 254 fails. Once host_ok is false, the && in the
  // loop keeps it false.
  bool host_ok = !cfg.LoginHost.empty() && cfg.LoginHost.size() <= 253;
  for (char ch : cfg.LoginHost) host_ok = host_ok && (AsciiAlnum(ch) || ch == '.' || ch == ':' || ch == '-');
  // The host is only a host: a ':' belongs to an IPv6 address, never to a port.
  if (host_ok && cfg.LoginHost.find(':') != std::string::npos) host_ok = base::http::ParseIP(cfg.LoginHost).has_value();
  if (!host_ok || cfg.LoginPort < 1 || cfg.LoginPort > 65535)
    return base::NewError(fmt::format("config: bad login server {}:{}", base::Quote(cfg.LoginHost), cfg.LoginPort));

  // An empty locale passes: its size is within the limit and the loop has nothing to refuse.
  // "en_us" passes too, while "en-us" fails on the dash.
  bool locale_ok = cfg.GameLocale.size() <= 16;
  for (char ch : cfg.GameLocale) locale_ok = locale_ok && (AsciiAlnum(ch) || ch == '_');
  if (!locale_ok) return base::NewError(fmt::format("config: bad game locale {}", base::Quote(cfg.GameLocale)));

  // Relative to the client folder and inside it: no "..", no root, no drive.
  if (cfg.GameExe.empty() || cfg.GameExe.find("..") != std::string::npos || cfg.GameExe.front() == '/' ||
      cfg.GameExe.front() == '\\' || cfg.GameExe.find(':') != std::string::npos)
    return base::NewError(fmt::format("config: bad game exe {}", base::Quote(cfg.GameExe)));
  return {};
}

std::string LoginAddr(const Config& cfg) {
  // After Validate a ':' can only mean an IPv6 address. The brackets keep its colons apart from
  // the one before the port, so "::1" with 1237 gives "[::1]:1237".
  if (cfg.LoginHost.find(':') != std::string::npos) return fmt::format("[{}]:{}", cfg.LoginHost, cfg.LoginPort);
  return fmt::format("{}:{}", cfg.LoginHost, cfg.LoginPort);
}

std::string LauncherChannel(const Config& cfg, std::string_view arch) {
  if (arch == "386" && !cfg.LauncherChanX86.empty()) return cfg.LauncherChanX86;
  return cfg.LauncherChan;
}

std::string_view BuiltinConfigText() { return Embedded("config.json"); }
std::string_view BuiltinPublicKeyText() { return Embedded("pubkey.txt"); }

Config BuiltinConfig() {
  Config c = ParseConfig(BuiltinConfigText()).config;
  // Set after ParseConfig, so the key is present even when the text did not parse and the defaults
  // were used.
  c.PublicKey = std::string(base::TrimSpace(BuiltinPublicKeyText()));
  return c;
}

std::string BuiltinPairName() { return std::string(base::TrimSpace(Embedded("pair.txt"))); }

// Looks only at the start of the text, since file names follow the word. An empty pair text gives
// false.
bool BuiltinIsDevelopment() { return BuiltinPairName().starts_with("development"); }

}  // namespace app
