#include "launcher/app/core/settings.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/path.h"
#include "base/text.h"
#include "launcher/app/core/config_json.h"
#include "launcher/app/core/paths.h"
#include "launcher/app/core/protect.h"
#include "launcher/app/core/urls.h"
#include "updates/fsutil/fsutil.h"

namespace app {

const base::Error ErrNoProtector = base::NewError("no secret protector available");

namespace {

using json_fields::Bind;
using json_fields::Field;

// JSON string as the settings file writes it: the escapes of a browser-safe encoder
// (<, > and & as \u00XX, U+2028 and U+2029 escaped), so the bytes never depend on the
// encoder library.
void AppendString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    int32_t cp = base::DecodeUtf8(s, i);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&') {
      out += "\\u00";
      out += kHex[cp >> 4];
      out += kHex[cp & 15];
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      // Ill-formed bytes decode as U+FFFD and are written as such.
      if (cp == 0xFFFD) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(s.substr(start, i - start));
      }
    }
  }
  out += '"';
}

class Writer {
 public:
  void Key(std::string_view key) {
    out_ += first_ ? "\n  " : ",\n  ";
    first_ = false;
    AppendString(out_, key);
    out_ += ": ";
  }
  void String(std::string_view k, std::string_view v) {
    Key(k);
    AppendString(out_, v);
  }
  void Bool(std::string_view k, bool v) {
    Key(k);
    out_ += v ? "true" : "false";
  }
  void Int(std::string_view k, int v) {
    Key(k);
    out_ += fmt::format("{}", v);
  }
  void Map(std::string_view k, const std::map<std::string, std::string>& m) {
    Key(k);
    out_ += '{';
    bool first = true;
    for (const auto& [key, value] : m) {  // std::map: sorted by key bytes
      out_ += first ? "\n    " : ",\n    ";
      first = false;
      AppendString(out_, key);
      out_ += ": ";
      AppendString(out_, value);
    }
    out_ += "\n  }";
  }
  std::string Finish() {
    out_ += first_ ? "}" : "\n}";
    return std::move(out_);
  }

 private:
  std::string out_ = "{";
  bool first_ = true;
};

std::string ReadAll(const std::string& path, bool& ok) {
  // A folder of that name is unreadable, not damaged: it must not be set aside.
  std::error_code ec;
  ok = std::filesystem::is_regular_file(base::FsPath(path), ec);
  if (!ok) return {};
  std::ifstream in(base::FsPath(path), std::ios::binary);
  ok = static_cast<bool>(in);
  if (!ok) return {};
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ok = !in.bad();
  return data;
}

base::Error DecodeInto(std::string_view data, Settings& s) {
  base::Result<json_fields::Json> j = json_fields::Parse(data);
  if (!j) return j.error();
  const Field fields[] = {
      Bind("language", s.Language),       Bind("remember", s.Remember),
      Bind("login", s.Login),             Bind("password", s.Password),
      Bind("afterStart", s.AfterStart),   Bind("trayOnClose", s.TrayOnClose),
      Bind("trayHintShown", s.TrayHintShown), Bind("autostart", s.Autostart),
      Bind("clientRoot", s.ClientRoot),   Bind("bgAnimation", s.BgAnimation),
      Bind("runAsAdmin", s.RunAsAdmin),   Bind("displayMode", s.DisplayMode),
      Bind("resW", s.ResW),               Bind("resH", s.ResH),
      Bind("skipIntro", s.SkipIntro),     Bind("updateURL", s.UpdateURL),
      Bind("crashReports", s.CrashReports), Bind("windowX", s.WindowX),
      Bind("windowY", s.WindowY),         Bind("clientVersions", s.ClientVersions),
  };
  return json_fields::Overlay(*j, fields);
}

}  // namespace

Settings DefaultSettings() { return Settings{}; }

Settings LoadSettings(const std::string& path) {
  bool ok = false;
  std::string data = ReadAll(path, ok);
  if (!ok) return DefaultSettings();
  std::string_view body = data;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  Settings s = DefaultSettings();
  if (DecodeInto(body, s)) {
    // Keep the damaged file for a look, out of the way of the next save.
    std::error_code ec;
    std::filesystem::rename(base::FsPath(path), base::FsPath(path + ".bad"), ec);
    return DefaultSettings();
  }
  if (!s.Remember) s.Password.clear();
  if (!NormalizeUpdateURL(s.UpdateURL)) s.UpdateURL.clear();
  return s;
}

std::string EncodeSettings(const Settings& in) {
  Writer w;
  w.String("language", in.Language);
  w.Bool("remember", in.Remember);
  w.String("login", in.Login);
  if (in.Remember && !in.Password.empty()) w.String("password", in.Password);
  if (!in.AfterStart.empty()) w.String("afterStart", in.AfterStart);
  w.Bool("trayOnClose", in.TrayOnClose);
  if (in.TrayHintShown) w.Bool("trayHintShown", true);
  if (in.Autostart) w.Bool("autostart", true);
  if (!in.ClientRoot.empty()) w.String("clientRoot", in.ClientRoot);
  w.Bool("bgAnimation", in.BgAnimation);
  w.Bool("runAsAdmin", in.RunAsAdmin);
  if (!in.DisplayMode.empty()) w.String("displayMode", in.DisplayMode);
  if (in.ResW != 0) w.Int("resW", in.ResW);
  if (in.ResH != 0) w.Int("resH", in.ResH);
  w.Bool("skipIntro", in.SkipIntro);
  if (!in.UpdateURL.empty()) w.String("updateURL", in.UpdateURL);
  w.Bool("crashReports", in.CrashReports);
  if (in.WindowX) w.Int("windowX", *in.WindowX);
  if (in.WindowY) w.Int("windowY", *in.WindowY);
  if (in.ClientVersions && !in.ClientVersions->empty()) w.Map("clientVersions", *in.ClientVersions);
  return w.Finish();
}

base::Error SaveSettings(const std::string& path, const Settings& settings) {
  // The new file goes beside the old one, is flushed to the disk and then moved over it:
  // the file on disk is always a whole old or a whole new one.
  return updates::fsutil::WriteAtomic(path, EncodeSettings(settings), 0600);
}

base::Error Settings::SetPassword(Protector* protector, std::string_view password) {
  if (Remember && !password.empty() && protector) {
    base::Result<base::Bytes> sealed =
        protector->Protect({reinterpret_cast<const uint8_t*>(password.data()), password.size()});
    if (!sealed) {
      Password.clear();
      return sealed.error();
    }
    Password = base::Base64Encode(*sealed);
    return {};
  }
  Password.clear();
  if (Remember && !password.empty()) return ErrNoProtector;
  return {};
}

std::string Settings::GetPassword(Protector* protector) const {
  if (!Remember || Password.empty() || !protector) return {};
  base::Result<base::Bytes> sealed = base::Base64Decode(Password);
  if (!sealed) return {};
  base::Result<base::Bytes> clear = protector->Unprotect(*sealed);
  if (!clear) return {};
  std::string out(clear->begin(), clear->end());
  base::SecureWipe(clear->data(), clear->size());
  return out;
}

void Settings::SetClientVersion(std::string_view folder, std::string_view version) {
  if (folder.empty()) return;
  if (!ClientVersions) ClientVersions.emplace();
  (*ClientVersions)[CleanPath(folder)] = std::string(version);
}

std::string Settings::ClientVersion(std::string_view folder) const {
  if (!ClientVersions) return {};
  auto it = ClientVersions->find(CleanPath(folder));
  return it == ClientVersions->end() ? std::string() : it->second;
}

}  // namespace app
