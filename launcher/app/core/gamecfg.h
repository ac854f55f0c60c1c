// The game client's own settings file, "system.cfg" in the player's documents folder.
//
// Before every game start the launcher brings the file in line with its display settings
// and the intro choice: screen mode, resolution, window position, skipping the intro
// movie, and a default sound option. Everything else in the file stays as the game wrote
// it: other keys, comments, the letter case of keys, the blanks after "=", a leading UTF-8
// byte order mark, and each line's own line end (CR LF, LF or a lone CR). A file that does
// not exist yet is made from a small template.
//
//   std::string path = app::SystemCfgPath(docs, root, cfg.GameExe, cfg.DocFolders);
//   if (!path.empty())
//     if (base::Result<bool> changed = app::WriteSystemCfg(path, spec); !changed)
//       base::Log().Logf("system.cfg {}: {}", path, changed.error().text());
//
// On disk: the first time the launcher changes an existing file it keeps the old content
// beside it as "<path>.before-launcher" (never overwritten afterwards). Every write goes to
// a temporary file in the same folder, which is flushed to the disk and then moved over the
// old file, so a crash or a power loss leaves either the old file or the new one, never an
// empty or half-written one. A file with nothing to change is not touched at all.
//
// Safe from any thread; two writers of the same path at once are not expected (the game
// start is serialised by the controller).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "launcher/app/core/display.h"

namespace app {

// What the launcher writes for the next game start.
struct GameDisplaySpec {
  std::string Mode;          // "game", "window", "borderless" or "fullscreen"
  ::app::Res Res;            // the game's resolution
  Point Pos;                 // the game window's top-left corner
  bool SkipIntro = false;    // skip the intro movie
  ::app::Res WindowFit;      // the default window size for the screen
};

// Where the game keeps its settings: <documents>/<game's folder>/system.cfg. Empty when the
// documents folder or the client folder is not known.
std::string SystemCfgPath(std::string_view documentsDir, std::string_view clientRoot, std::string_view gameExe,
                          std::span<const std::string> docFolders);

// The name of the game's documents folder. The game names it after itself, and that name is
// stored in its executable: the first of the configured names found there (in the letter
// case stored there), skipping hits followed by '-', '.' or '_' (parts of longer names).
// Falls back to the executable's file name without its extension. The executable is read
// once per version of it (its size and time of change), not on every call.
std::string GuessDocumentsFolder(std::string_view exePath, std::span<const std::string> docFolders);

// The largest system.cfg the launcher reads: the game writes a few KiB. A larger file is
// none of the game's; it is left as it is rather than read into memory at every start.
inline constexpr int64_t kMaxSystemCfg = 4 << 20;

// Brings the file at path in line with spec. Returns whether the file changed on disk; a
// file that already holds every value is left untouched. Errors come from the file system
// (reading an existing file, creating its folder, writing or moving the new content; a file
// over kMaxSystemCfg fails with updates::fsutil::ErrTooLarge and is not touched); the
// caller logs them and starts the game anyway. A read-only file is made writable and
// replaced. The one-time backup is best effort: its failure does not stop the write.
base::Result<bool> WriteSystemCfg(std::string_view path, const GameDisplaySpec& spec);

// The new content of an existing file.
std::string RewriteSystemCfg(std::string_view content, const GameDisplaySpec& spec);
// The content of a new file: the template, in window mode when spec leaves the display to
// the game.
std::string DefaultSystemCfg(const GameDisplaySpec& spec);

// The template of a new file.
inline constexpr std::string_view kSystemCfgTemplate =
    "-- [SYSTEM CONFIGURATION]\r\nr_driver = \"DX10\"\r\noption_sound = 4\r\nr_vsync = 0\r\n";
inline constexpr std::string_view kBackupSuffix = ".before-launcher";

namespace gamecfg_internal {
struct CfgValue {
  std::string key;
  std::string value;
};
// The keys and values written for spec, in file order (the sound default excluded).
std::vector<CfgValue> cfgValues(const GameDisplaySpec& spec);
// The lines of content, each with its own line end (CR LF, LF or a lone CR); a last line
// without one stays without.
std::vector<std::string_view> splitKeepEOL(std::string_view content);
// Whether name can be a folder name on Windows.
bool validFolderName(std::string_view name);
}  // namespace gamecfg_internal

}  // namespace app
