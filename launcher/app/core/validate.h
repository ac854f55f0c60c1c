// Small pure checks shared by the sign-in dialog, the folder choice, the start-up, the
// elevated helper and the crash report: whether a login and a password may be used, where
// the game executable lies in a client folder, whether a folder holds a game client, and
// which folder to use. Safe from any thread; the folder checks touch the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace app {

// A sign-in field the player must correct, and the translation key that says what is wrong.
struct ValidationError {
  std::string Field;  // "login" or "password"
  std::string key;    // for example "err.login_empty"

  const std::string& Key() const { return key; }
  // "login: err.login_empty"
  std::string Text() const { return Field + ": " + key; }
  // As an error value: Text() as its text, this object as its payload.
  base::Error AsError() const;
  friend bool operator==(const ValidationError&, const ValidationError&) = default;
};

// 3 to 32 bytes of ASCII letters, digits, '_', '-', '.' and '@'.
std::optional<ValidationError> ValidateLogin(std::string_view login);
// Valid UTF-8 of at most 128 characters, none of them a control character (0-31, 127).
std::optional<ValidationError> ValidatePassword(std::string_view password);

// The client folder joined with the configured relative executable path
// ("bin32/quelmark.exe"), written with the system's separators.
std::string GameExePath(std::string_view root, std::string_view gameExe);

// True when path is a regular file, a link counting as what it points to; false when it is
// missing, anything else, or cannot be looked at.
bool IsRegularFile(std::string_view path);

// What a folder holds of a game client.
struct ClientCheck {
  bool Exe = false;      // the game executable is a regular file
  bool GamePak = false;  // "game_pak" is a regular file
  bool Bin32 = false;    // "bin32" is a folder (shown, not required)

  bool OK() const { return Exe && GamePak; }
};

// All false for an empty root. Links count as what they point to (IsRegularFile).
ClientCheck CheckClient(std::string_view root, std::string_view gameExe);
bool IsClientRoot(std::string_view root, std::string_view gameExe);

// The client folder for a folder the player picked: the folder itself, or its parent when
// the player picked the client's "bin32" folder; otherwise the cleaned folder unchanged
// (the caller then tells the player that it holds no client).
std::string NormalizePickedFolder(std::string_view folder, std::string_view gameExe);

// The client folder to use at start: the saved folder, else the launcher's own folder,
// else that folder's parent (the launcher may sit in "bin32"), whichever first holds a
// client, cleaned; empty when none does. An empty exeDir means the launcher's folder is
// not known.
std::string DetectClientRoot(std::string_view exeDir, std::string_view saved, std::string_view gameExe);

}  // namespace app
