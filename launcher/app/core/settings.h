// The player's settings: the record, its file "launcher.json", and the sealed password.
//
//   app::Settings s = app::LoadSettings(path);     // never fails: defaults when unreadable
//   s.Login = "hero";
//   if (base::Error e = s.SetPassword(protector, "secret")) log(e);
//   if (base::Error e = app::SaveSettings(path, s)) log(e);
//
// The file is indented JSON, keys in the record's order, empty optional keys left out. A
// file that does not parse, or is larger than kMaxSettingsFile, is renamed to "<path>.bad"
// on load (LoadSettingsReadOnly leaves it) and the defaults are used.
// Saving writes a whole new file beside the old one, flushes it to the disk and only then
// moves it over the old one: a crash at any point leaves the old or the new content, never
// a mix or an empty file (on Windows the move itself is written through).
// The clear password is never written: only its sealed form, in Base64.
//
// A Settings value belongs to one thread at a time; the functions touch only their
// arguments and the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace app {

class Protector;

// "no secret protector available": a password is to be remembered but nothing can seal it.
extern const base::Error ErrNoProtector;

struct Settings {
  std::string Language;
  bool Remember = true;
  std::string Login;
  std::string Password;  // sealed, standard Base64
  std::string AfterStart = "tray";
  bool TrayOnClose = true;
  bool TrayHintShown = false;
  bool Autostart = false;
  std::string ClientRoot;
  bool BgAnimation = true;
  bool RunAsAdmin = true;
  std::string DisplayMode;
  int ResW = 0;
  int ResH = 0;
  bool SkipIntro = true;
  std::string UpdateURL;
  bool CrashReports = true;
  std::optional<int> WindowX;
  std::optional<int> WindowY;
  std::optional<std::map<std::string, std::string>> ClientVersions;

  // Seals password with protector and keeps it, when Remember is on and the password is
  // not empty; otherwise clears the stored one. Fails (and keeps nothing) when sealing
  // fails, and with ErrNoProtector when there is a password to keep but no protector.
  base::Error SetPassword(Protector* protector, std::string_view password);
  // The unsealed password; empty when Remember is off, nothing is stored, there is no
  // protector, or the stored text does not decode or unseal.
  std::string GetPassword(Protector* protector) const;

  // Records the installed client version for a folder (cleaned of redundant separators
  // and "." / ".." elements; letter case kept). Nothing for an empty folder.
  void SetClientVersion(std::string_view folder, std::string_view version);
  std::string ClientVersion(std::string_view folder) const;

  // The after-start choice: "tray", "close" or "nothing"; any other saved text, the empty
  // one included, counts as "tray".
  std::string_view AfterStartMode() const;

  bool operator==(const Settings&) const = default;
};

// The largest launcher.json that is read: the file holds a handful of keys and a version per
// client folder, a few KiB. One far larger was not written by the launcher and counts as
// damaged, before it can use up the memory of the 32-bit process.
inline constexpr int64_t kMaxSettingsFile = 1 << 20;

Settings DefaultSettings();

// The settings in a file's bytes (a UTF-8 byte order mark skipped), read over the defaults
// with the rules of LoadSettings; the JSON reader's error when they do not parse.
[[nodiscard]] base::Result<Settings> ParseSettings(std::string_view data);

// The settings in the file at path. A missing or unreadable file gives the defaults; a file
// that does not parse or is larger than kMaxSettingsFile is moved to path + ".bad"
// (replacing an older one) and gives the defaults. With Remember off the password is dropped; an UpdateURL that
// NormalizeUpdateURL refuses is dropped.
Settings LoadSettings(const std::string& path);

// The settings in the file at path as LoadSettings reads them, but the file is only read: a
// file that does not parse stays where it is and gives the defaults. For the elevated game
// helper, which writes nothing in the player's folders.
Settings LoadSettingsReadOnly(const std::string& path);

// The file's bytes for settings (with Remember off, without the password).
std::string EncodeSettings(const Settings& settings);

// Writes settings to path, creating its folder. On failure the old file is intact.
base::Error SaveSettings(const std::string& path, const Settings& settings);

}  // namespace app
