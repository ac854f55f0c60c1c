// The portable rules of the window's host services (host.h): the game's DPI compatibility
// flag, the frame a game window adds, the arguments of a restart into a new launcher, and
// the display information made from what was measured of a monitor.
//
//   DPIAwareLayers("~ RUNASADMIN")          -> "~ RUNASADMIN HIGHDPIAWARE"
//   FrameAllowance(120)                     -> {20, 49}
//   RestartArgs({"-appdir", "D:\\x", "-tray"}, {.Minimized = true}, "1.1.2")
//                                           -> {"-appdir", "D:\\x", "-minimized", "--updated-from=1.1.2"}
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/core/display.h"

namespace app {

// The current user's compatibility layers of programs, one text value per executable path.
inline constexpr std::string_view kCompatLayersKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
inline constexpr std::string_view kDPIAwareLayer = "HIGHDPIAWARE";

// The layers value that also makes the program DPI-aware, so that Windows does not stretch
// it on a scaled display: old trimmed, a blank and the flag, or "~ HIGHDPIAWARE" for an
// empty old value. nullopt when old already holds the flag in any letter case.
std::optional<std::string> DPIAwareLayers(std::string_view old);

// What a game window's frame adds to its client size, 16 x 39 pixels at 96 DPI, scaled to
// dpi and rounded (halves away from zero). A DPI of 0 or less counts as 96.
Res FrameAllowance(int dpi);

// How the window is when it restarts into a new launcher.
struct restartState {
  bool HiddenInTray = false;
  bool Minimized = false;
};
// The new launcher's arguments: this one's (without the program name), minus every
// argument that, without its leading "-", is "tray" or "minimized" or begins with
// "updated-from"; then "-tray" when hidden in the tray, else "-minimized" when minimised;
// last the marker "--updated-from=" and this launcher's version.
std::vector<std::string> RestartArgs(const std::vector<std::string>& args, restartState state,
                                     std::string_view version);

// A rectangle on the virtual screen, in pixels, as the system reports a monitor's.
struct screenRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};
// What was measured of the monitor a window is on.
struct measuredMonitor {
  screenRect Monitor;
  screenRect Work;         // the work area
  std::vector<Res> Modes;  // as the adapter reports them
  Res Current;             // its current mode; 0 x 0 when unknown
  int DPI = 96;            // the window's
};
// Origin and work-area offset from the rectangles, the native size from the current mode
// when it is known (else the monitor rectangle's size), the work area's size, the modes in
// their order and the frame allowance at the DPI.
DisplayInfo MeasuredDisplay(const measuredMonitor& m);

// Whether a new measurement is worth its log line: the native or work-area size or the
// number of modes differs.
bool DisplayChanged(const DisplayInfo& before, const DisplayInfo& after);

// "display \\.\DISPLAY1: native 1920x1080, work area 1920x1040 at {0 0}, 12 modes, DPI 96;
// game: window {1600 900}": the device, the measurement, the saved display mode and the
// size the game gets now.
std::string DisplayLogLine(std::string_view device, const DisplayInfo& info, int dpi, std::string_view mode,
                           Res current);

}  // namespace app
