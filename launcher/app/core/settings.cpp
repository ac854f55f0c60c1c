/*
 * Reads, writes and seals the player's settings. One record ties the JSON keys to the members and
 * serves both directions: loading decodes a size-limited file over the defaults, and saving
 * encodes a copy and replaces the file as a whole. SetPassword and GetPassword convert between the
 * clear password and sealed Base64, so the file functions handle just the sealed text. Remember
 * must be set before SetPassword is called, because it decides whether a password is kept.
 */
#include "launcher/app/core/settings.h"

#include <filesystem>
#include <system_error>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/json.h"
#include "base/path.h"
#include "launcher/app/core/paths.h"
#include "launcher/app/core/protect.h"
#include "launcher/app/core/urls.h"
#include "updates/fsutil/fsutil.h"

namespace app {

const base::Error ErrNoProtector = base::NewError("no secret protector available");

namespace {

// The file's members, in their order; those marked kEmpty are left out when empty.
const base::json::Record<Settings>& SettingsRecord() {
  using base::json::Omit;
  // Built once, on first use. A left-out key reads back as the default, so a flag that defaults to
  // true must not be marked kEmpty: a saved false would return as true. An empty AfterStart
  // returns as "tray", which AfterStartMode treats alike.
  static const auto record = base::json::Record<Settings>()
                                 .Optional("language", &Settings::Language)
                                 .Optional("remember", &Settings::Remember)
                                 .Optional("login", &Settings::Login)
                                 .Optional("password", &Settings::Password, Omit::kEmpty)
                                 .Optional("afterStart", &Settings::AfterStart, Omit::kEmpty)
                                 .Optional("trayOnClose", &Settings::TrayOnClose)
                                 .Optional("trayHintShown", &Settings::TrayHintShown, Omit::kEmpty)
                                 .Optional("autostart", &Settings::Autostart, Omit::kEmpty)
                                 .Optional("clientRoot", &Settings::ClientRoot, Omit::kEmpty)
                                 .Optional("bgAnimation", &Settings::BgAnimation)
                                 .Optional("runAsAdmin", &Settings::RunAsAdmin)
                                 .Optional("displayMode", &Settings::DisplayMode, Omit::kEmpty)
                                 .Optional("resW", &Settings::ResW, Omit::kEmpty)
                                 .Optional("resH", &Settings::ResH, Omit::kEmpty)
                                 .Optional("skipIntro", &Settings::SkipIntro)
                                 .Optional("updateURL", &Settings::UpdateURL, Omit::kEmpty)
                                 .Optional("crashReports", &Settings::CrashReports)
                                 .Optional("windowX", &Settings::WindowX, Omit::kEmpty)
                                 .Optional("windowY", &Settings::WindowY, Omit::kEmpty)
                                 .Optional("clientVersions", &Settings::ClientVersions, Omit::kEmpty);
  return record;
}

}  // namespace

Settings DefaultSettings() { return Settings{}; }

base::Result<Settings> ParseSettings(std::string_view data) {
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  Settings s = DefaultSettings();
  BASE_TRY(base::json::Decode(data, SettingsRecord(), s, base::json::Utf8::kReplace));
  if (!s.Remember) s.Password.clear();
  // Just acceptance counts here; the value returned by the call is not stored.
  if (!NormalizeUpdateURL(s.UpdateURL)) s.UpdateURL.clear();
  return s;
}

Settings LoadSettings(const std::string& path) {
  namespace fsutil = updates::fsutil;
  // There are three ways on: a file that parses is returned, a malformed or oversized one falls
  // through to the rename, and any other read error returns at once so that a file that is merely
  // unreadable is not moved.
  base::Result<std::string> data = fsutil::ReadAll(path, kMaxSettingsFile);
  if (data) {
    if (base::Result<Settings> s = ParseSettings(*data)) return std::move(*s);
  } else if (!base::Is(data.error(), fsutil::ErrTooLarge)) {
    return DefaultSettings();  // missing or unreadable (a folder of that name too): not damaged
  }
  // Keep the damaged file for a look, out of the way of the next save.
  std::error_code ec;
  // With the error code a failed rename does not throw; the defaults are returned either way.
  std::filesystem::rename(base::FsPath(path), base::FsPath(path + ".bad"), ec);
  return DefaultSettings();
}

// Nothing is moved here, so oversized, unreadable and malformed files need not be told apart.
Settings LoadSettingsReadOnly(const std::string& path) {
  base::Result<std::string> data = updates::fsutil::ReadAll(path, kMaxSettingsFile);
  if (!data) return DefaultSettings();
  return ParseSettings(*data).value_or(DefaultSettings());
}

std::string EncodeSettings(const Settings& in) {
  // The copy lets the password be dropped from the output while the caller's settings keep it.
  Settings copy = in;
  if (!copy.Remember) copy.Password.clear();
  // The indented style replaces what is not UTF-8 rather than failing.
  base::Result<std::string> text = base::json::Encode(copy, SettingsRecord(), base::json::Style::kIndented);
  return text ? std::move(*text) : std::string();
}

base::Error SaveSettings(const std::string& path, const Settings& settings) {
  // The new file goes beside the old one, is flushed to the disk and then moved over it:
  // the file on disk is always a whole old or a whole new one.
  return updates::fsutil::WriteAtomic(path, EncodeSettings(settings), 0600);
}

// The earlier sealed text does not survive a call: success replaces it, and the other outcomes
// clear it, so a failed change cannot leave an old password behind.
base::Error Settings::SetPassword(Protector* protector, std::string_view password) {
  if (Remember && !password.empty() && protector) {
    base::Result<base::Bytes> sealed =
        protector->Protect({reinterpret_cast<const uint8_t*>(password.data()), password.size()});
    if (!sealed) {
      Password.clear();
      return sealed.error();
    }
    // Sealed bytes are arbitrary binary. Put into the JSON directly, those that are not UTF-8
    // would be replaced and the seal would no longer open.
    Password = base::Base64Encode(*sealed);
    return {};
  }
  Password.clear();
  // A password that should be kept gets here just when protector is null.
  if (Remember && !password.empty()) return ErrNoProtector;
  return {};
}

std::string Settings::GetPassword(Protector* protector) const {
  // Each failure below also gives an empty string, so callers cannot tell a missing password from
  // one that does not unseal.
  if (!Remember || Password.empty() || !protector) return {};
  base::Result<base::Bytes> sealed = base::Base64Decode(Password);
  if (!sealed) return {};
  base::Result<base::Bytes> clear = protector->Unprotect(*sealed);
  if (!clear) return {};
  std::string out(clear->begin(), clear->end());
  // Wipes the unsealed buffer before it is freed; the caller owns the remaining clear copy in out.
  base::SecureWipe(clear->data(), clear->size());
  return out;
}

// Cleaning the folder here and in ClientVersion gives "games/./x" and "games/x" one entry, while
// "Games/x" stays separate because case is kept.
void Settings::SetClientVersion(std::string_view folder, std::string_view version) {
  if (folder.empty()) return;
  // The map stays absent until a version is recorded, which keeps the key out of the file.
  if (!ClientVersions) ClientVersions.emplace();
  (*ClientVersions)[base::filepath::Clean(folder)] = std::string(version);
}

std::string Settings::ClientVersion(std::string_view folder) const {
  if (!ClientVersions) return {};
  auto it = ClientVersions->find(base::filepath::Clean(folder));
  return it == ClientVersions->end() ? std::string() : it->second;
}

// The returned views point at literals, not into AfterStart, so they stay valid when the settings
// change or go away.
std::string_view Settings::AfterStartMode() const {
  if (AfterStart == "close") return "close";
  if (AfterStart == "nothing") return "nothing";
  return "tray";
}

}  // namespace app
