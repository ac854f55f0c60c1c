#include "launcher/app/core/validate.h"

#include <filesystem>
#include <system_error>

#include "base/path.h"
#include "base/text.h"
#include "launcher/app/core/paths.h"

namespace app {
namespace {

namespace fs = std::filesystem;

bool loginByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == '@';
}

bool isRegularFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool isDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The folder above a cleaned path; a root is its own parent.
std::string parentOf(const std::string& clean) {
  fs::path p = base::FsPath(clean);
  return p.has_relative_path() ? base::Utf8Path(p.parent_path()) : clean;
}

}  // namespace

base::Error ValidationError::AsError() const { return base::WithPayload(base::NewError(Text()), *this); }

std::optional<ValidationError> ValidateLogin(std::string_view login) {
  if (login.empty()) return ValidationError{"login", "err.login_empty"};
  bool ok = login.size() >= 3 && login.size() <= 32;
  for (unsigned char c : login) ok = ok && loginByte(c);
  if (!ok) return ValidationError{"login", "err.login_invalid"};
  return std::nullopt;
}

std::optional<ValidationError> ValidatePassword(std::string_view password) {
  if (password.empty()) return ValidationError{"password", "err.password_empty"};
  bool ok = base::IsValidUtf8(password);
  size_t count = 0;
  for (size_t i = 0; ok && i < password.size();) {
    int32_t cp = base::DecodeUtf8(password, i);
    ok = cp >= 32 && cp != 127 && ++count <= 128;
  }
  if (!ok) return ValidationError{"password", "err.password_invalid"};
  return std::nullopt;
}

bool IsRegularFile(std::string_view path) { return isRegularFile(base::FsPath(path)); }

std::string GameExePath(std::string_view root, std::string_view gameExe) {
  std::string rel(gameExe);
  for (char& c : rel)
    if (c == '/') c = static_cast<char>(fs::path::preferred_separator);
  return base::Utf8Path((base::FsPath(root) / base::FsPath(rel)).lexically_normal());
}

ClientCheck CheckClient(std::string_view root, std::string_view gameExe) {
  ClientCheck c;
  if (root.empty()) return c;
  fs::path r = base::FsPath(root);
  c.Exe = isRegularFile(base::FsPath(GameExePath(root, gameExe)));
  c.GamePak = isRegularFile(r / "game_pak");
  c.Bin32 = isDir(r / "bin32");
  return c;
}

bool IsClientRoot(std::string_view root, std::string_view gameExe) { return CheckClient(root, gameExe).OK(); }

std::string NormalizePickedFolder(std::string_view folder, std::string_view gameExe) {
  if (folder.empty()) return {};
  std::string clean = base::filepath::Clean(folder);
  if (IsClientRoot(clean, gameExe)) return clean;
  if (base::EqualsIgnoreCase(base::Utf8Path(base::FsPath(clean).filename()), "bin32")) {
    std::string parent = parentOf(clean);
    if (parent != clean && IsClientRoot(parent, gameExe)) return parent;
  }
  return clean;
}

std::string DetectClientRoot(std::string_view exeDir, std::string_view saved, std::string_view gameExe) {
  std::string candidates[3] = {std::string(saved)};
  if (!exeDir.empty()) {
    candidates[1] = base::filepath::Clean(exeDir);
    candidates[2] = parentOf(candidates[1]);
  }
  for (const std::string& c : candidates) {
    if (c.empty()) continue;
    if (IsClientRoot(c, gameExe)) return base::filepath::Clean(c);
  }
  return {};
}

}  // namespace app
