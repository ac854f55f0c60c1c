// Display choices: how the game shows itself (as it decides itself, in a window, borderless
// on the whole monitor, or in exclusive fullscreen) and at which resolution.
//
// DisplayInfo is what was measured of the monitor the launcher is on; its operations are
// pure. The controller keeps the player's choice in its settings ("displayMode", "resW",
// "resH") and answers the settings page through the free functions at the bottom, which
// take the saved choice as a DisplayChoice. Main thread or tasks alike: nothing here holds
// state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/core/i18n.h"

namespace app {

struct Res {
  int W = 0;
  int H = 0;
  bool Valid() const { return W > 0 && H > 0; }
  friend bool operator==(const Res&, const Res&) = default;
};

struct Point {
  int X = 0;
  int Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The display modes, as the settings store them.
inline constexpr std::string_view kModeGame = "game";  // leave the game's own setting alone
inline constexpr std::string_view kModeWindow = "window";
inline constexpr std::string_view kModeBorderless = "borderless";
inline constexpr std::string_view kModeFullscreen = "fullscreen";

// The mode a stored text stands for; anything unknown, the empty text included, is "game".
std::string_view ParseDisplayMode(std::string_view text);

// The smallest mode offered, and the size assumed when nothing is known or saved.
inline constexpr Res kMinMode{800, 600};
inline constexpr Res kFallbackRes{1280, 720};

struct DisplayInfo {
  Point Origin;            // the monitor's top-left corner on the virtual screen
  Point WorkOff;           // the work area's offset inside the monitor
  std::vector<Res> Modes;  // every mode the adapter reports, in its order, duplicates included
  Res Native;              // the monitor's size in its current mode
  Res Work;                // the work area (the monitor without the taskbar)
  Res Chrome;              // what a game window's frame adds to its size

  // True when nothing was measured (no modes and no valid native size).
  bool Empty() const { return Modes.empty() && !Native.Valid(); }

  // Whether a window of this client size fits the work area with its frame; true while the
  // work area is unknown.
  bool fitsWindow(Res size) const;
  // The first of 1920x1080, 1600x900, 1366x768, 1280x720 that fits as a window, else 1024x768.
  Res DefaultRes() const;
  // The distinct modes of at least 800x600, plus the native size when missing; widest first,
  // equal widths tallest first.
  std::vector<Res> all() const;
  // The sizes offered for a mode: borderless only the native size, fullscreen every mode,
  // window and game the modes that fit as a window (or the smallest mode when none fits).
  std::vector<Res> Resolutions(std::string_view mode) const;
  // The size the game really gets in a mode for a saved size.
  Res Effective(std::string_view mode, Res saved) const;
};

// The player's saved display choice: the mode text as stored (unchecked) and the size,
// which is not valid until one is chosen.
struct DisplayChoice {
  std::string Mode;
  Res Size;
};

// The size the game will get now.
Res CurrentRes(const DisplayInfo& info, const DisplayChoice& saved);
// The sizes the resolution list offers for the saved mode.
std::vector<Res> ResolutionChoices(const DisplayInfo& info, const DisplayChoice& saved);
// "1920 × 1080", followed by " (native)" in lang for the native size.
std::string ResLabel(Lang lang, const DisplayInfo& info, Res res);
// The choice after the player picks a mode. Until a size is saved, the one in force is
// saved with it; leaving borderless saves the default window size instead of the native
// one, so that the new window is not as big as the monitor.
DisplayChoice WithDisplayMode(const DisplayInfo& info, const DisplayChoice& saved, std::string_view mode);
// The choice after the player picks a size; false (and unchanged) for a size that is not valid.
bool WithResolution(DisplayChoice& saved, Res res);

}  // namespace app
