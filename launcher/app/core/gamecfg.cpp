#include "launcher/app/core/gamecfg.h"

#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/path.h"
#include "base/text.h"
#include "launcher/app/core/validate.h"
#include "updates/fsutil/fsutil.h"

namespace filepath = base::filepath;

namespace app {

using gamecfg_internal::CfgValue;

namespace gamecfg_internal {

std::vector<CfgValue> cfgValues(const GameDisplaySpec& spec) {
  std::vector<CfgValue> out;
  std::string_view mode = ParseDisplayMode(spec.Mode);
  if (mode != kModeGame) {
    out.push_back({"r_fullscreen", mode == kModeFullscreen ? "1" : "0"});
    out.push_back({"r_fullscreenwindow", mode == kModeBorderless ? "1" : "0"});
    out.push_back({"r_width", std::to_string(spec.Res.W)});
    out.push_back({"r_height", std::to_string(spec.Res.H)});
    if (mode != kModeFullscreen) {
      out.push_back({"r_windowx", std::to_string(spec.Pos.X)});
      out.push_back({"r_windowy", std::to_string(spec.Pos.Y)});
    }
  }
  if (spec.SkipIntro) out.push_back({"login_first_movie", "1"});
  return out;
}

std::vector<std::string_view> splitKeepEOL(std::string_view content) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t at = content.find_first_of("\r\n", start);
    size_t end = content.size();
    if (at != std::string_view::npos) end = content.substr(at).starts_with("\r\n") ? at + 2 : at + 1;
    lines.push_back(content.substr(start, end - start));
    start = end;
  }
  return lines;
}

bool validFolderName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (base::TrimSpace(name).size() != name.size()) return false;
  constexpr std::string_view kReserved = "<>:\"/\\|?*";
  for (size_t i = 0; i < name.size();) {
    int32_t cp = base::DecodeUtf8(name, i);
    if (cp < 32 || cp == 127 || cp == 0xFFFD) return false;
    if (cp < 128 && kReserved.find(static_cast<char>(cp)) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace gamecfg_internal

namespace {

namespace fs = std::filesystem;
using namespace gamecfg_internal;

bool isComment(std::string_view body) {
  std::string_view t = base::TrimSpace(body);
  return t.empty() || t.starts_with("--") || t.starts_with(";");
}

// The line without its line end, and the line end (CR LF, LF, a lone CR or none).
std::pair<std::string_view, std::string_view> splitEOL(std::string_view line) {
  size_t n = 0;
  if (line.ends_with("\r\n"))
    n = 2;
  else if (line.ends_with('\n') || line.ends_with('\r'))
    n = 1;
  return {line.substr(0, line.size() - n), line.substr(line.size() - n)};
}

// The line end of added lines: CR LF when any line has it, else LF when any line has it,
// else CR when any has it; CR LF for a file without line ends.
std::string_view addedEOL(std::span<const std::string_view> lines) {
  bool lf = false, cr = false;
  for (std::string_view line : lines) {
    std::string_view end = splitEOL(line).second;
    if (end == "\r\n") return end;
    lf = lf || end == "\n";
    cr = cr || end == "\r";
  }
  return lf ? "\n" : cr ? "\r" : "\r\n";
}

std::string fileStem(std::string_view path) {
  std::string name = filepath::Base(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string findFolderName(std::string_view bytes, std::span<const std::string> docFolders) {
  std::string lowered = base::AsciiLower(bytes);
  for (const std::string& configured : docFolders) {
    std::string name = base::AsciiLower(base::TrimSpace(configured));
    if (name.empty() || !validFolderName(name)) continue;
    for (size_t pos = lowered.find(name); pos != std::string::npos; pos = lowered.find(name, pos + 1)) {
      size_t after = pos + name.size();
      // "quelmark_x", "quelmark.dll", "quelmark-launcher": part of a longer name.
      if (after < lowered.size() && (lowered[after] == '-' || lowered[after] == '.' || lowered[after] == '_'))
        continue;
      std::string found(bytes.substr(pos, name.size()));
      if (validFolderName(found)) return found;
      break;
    }
  }
  return {};
}

// The name found in an executable, kept while the file keeps its size and time of change:
// the files page asks for the settings path on every paint, and the executable is large.
struct FolderCache {
  std::mutex mu;
  std::string key;
  uintmax_t size = 0;
  fs::file_time_type mtime;
  std::string name;
};

FolderCache& folderCache() {
  static FolderCache cache;
  return cache;
}

std::string cacheKey(std::string_view exePath, std::span<const std::string> docFolders) {
  std::string key(exePath);
  for (const std::string& n : docFolders) {
    key += '\0';
    key += n;
  }
  return key;
}

namespace fsutil = updates::fsutil;

// Writes content over path through a flushed temporary file in the same folder, and makes
// the new name durable too.
base::Error writeDurably(const std::string& path, std::string_view content) {
  BASE_TRY(fsutil::WriteAtomic(path, content, fsutil::kFilePerm));
  // The content is on the disk already; only the rename might not survive a power loss.
  base::IgnoreError(fsutil::SyncDir(filepath::Dir(path)));
  return {};
}

// Keeps the old content beside the file, once, written as safely as the file itself. Best
// effort: the settings are written anyway when this fails.
void writeBackupOnce(const std::string& path, std::string_view old) {
  std::string backup = path + std::string(kBackupSuffix);
  if (fsutil::Exists(backup)) return;
  base::IgnoreError(writeDurably(backup, old));  // the next change tries again
}

}  // namespace

std::string SystemCfgPath(std::string_view documentsDir, std::string_view clientRoot, std::string_view gameExe,
                          std::span<const std::string> docFolders) {
  if (documentsDir.empty() || clientRoot.empty()) return {};
  std::string folder = GuessDocumentsFolder(GameExePath(clientRoot, gameExe), docFolders);
  return base::Utf8Path(base::FsPath(documentsDir) / base::FsPath(folder) / "system.cfg");
}

std::string GuessDocumentsFolder(std::string_view exePath, std::span<const std::string> docFolders) {
  std::string fallback = fileStem(exePath);
  fs::path p = base::FsPath(exePath);
  std::error_code ec1, ec2;
  uintmax_t size = fs::file_size(p, ec1);
  fs::file_time_type mtime = fs::last_write_time(p, ec2);
  std::string key = cacheKey(exePath, docFolders);
  FolderCache& cache = folderCache();
  if (!ec1 && !ec2) {
    std::lock_guard lock(cache.mu);
    if (cache.key == key && cache.size == size && cache.mtime == mtime) return cache.name.empty() ? fallback : cache.name;
  }
  auto bytes = fsutil::ReadAll(std::string(exePath));
  if (!bytes) return fallback;
  std::string name = findFolderName(*bytes, docFolders);
  if (!ec1 && !ec2) {
    std::lock_guard lock(cache.mu);
    cache.key = std::move(key);
    cache.size = size;
    cache.mtime = mtime;
    cache.name = name;
  }
  return name.empty() ? fallback : name;
}

std::string RewriteSystemCfg(std::string_view content, const GameDisplaySpec& spec) {
  // A byte order mark stays where it is, in front of the first line, and is no part of
  // its key.
  constexpr std::string_view kBOM = "\xEF\xBB\xBF";
  const std::string_view bom = content.starts_with(kBOM) ? kBOM : std::string_view();
  content.remove_prefix(bom.size());
  const std::vector<std::string_view> lines = splitKeepEOL(content);
  const std::string_view eol = addedEOL(lines);
  std::vector<CfgValue> values = cfgValues(spec);
  std::vector<bool> applied(values.size(), false);
  bool hasSound = false;

  std::string out(bom);
  out.reserve(bom.size() + content.size() + 128);
  for (std::string_view line : lines) {
    auto [body, lineEnd] = splitEOL(line);
    size_t eq = body.find('=');
    if (isComment(body) || eq == std::string_view::npos || eq == 0) {
      out += line;
      continue;
    }
    std::string key = base::AsciiLower(base::TrimSpace(body.substr(0, eq)));
    if (key == "option_sound") hasSound = true;
    bool rewritten = false;
    for (size_t i = 0; i < values.size() && !rewritten; ++i) {
      if (key != values[i].key) continue;
      size_t v = eq + 1;
      while (v < body.size() && (body[v] == ' ' || body[v] == '\t')) ++v;
      out += body.substr(0, v);
      out += values[i].value;
      out += lineEnd;
      applied[i] = true;
      rewritten = true;
    }
    if (!rewritten) out += line;
  }

  std::vector<std::string> extra;
  for (size_t i = 0; i < values.size(); ++i)
    if (!applied[i]) extra.push_back(values[i].key + " = " + values[i].value);
  if (!hasSound) extra.push_back("option_sound = 4");
  if (!extra.empty()) {
    if (!lines.empty() && splitEOL(lines.back()).second.empty()) out += eol;
    for (const std::string& l : extra) {
      out += l;
      out += eol;
    }
  }
  return out;
}

std::string DefaultSystemCfg(const GameDisplaySpec& spec) {
  GameDisplaySpec s = spec;
  if (ParseDisplayMode(s.Mode) == kModeGame) {
    s.Mode = std::string(kModeWindow);
    s.Res = s.WindowFit.Valid() ? s.WindowFit : ::app::Res{1280, 768};
  }
  return RewriteSystemCfg(kSystemCfgTemplate, s);
}

base::Result<bool> WriteSystemCfg(std::string_view pathView, const GameDisplaySpec& spec) {
  const std::string path(pathView);
  std::string next;
  auto old = fsutil::ReadAll(path, kMaxSystemCfg);
  if (old) {
    next = RewriteSystemCfg(*old, spec);
    if (next == *old) return false;
    writeBackupOnce(path, *old);
  } else if (fsutil::IsNotExist(old.error())) {
    next = DefaultSystemCfg(spec);
  } else {
    return old.error();
  }

  // Creates the folder, writes a flushed temporary file beside the old one and moves it
  // over; a read-only file is made writable for that move.
  BASE_TRY(writeDurably(path, next));
  return true;
}

}  // namespace app
