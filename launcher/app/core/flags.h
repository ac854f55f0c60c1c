// The command line of the launcher: the self-update marker, the flags, the modes chosen
// by the executable's name, and the record the entry point hands to the window.
//
//   std::vector<std::string> args(argv + 1, argv + argc);           // UTF-8
//   std::string updated_from = app::StripUpdatedFrom(args);
//   app::FlagsResult r = app::ParseFlags(program, args);
//   if (r.exit_status) { fputs(r.output.c_str(), stderr); return *r.exit_status; }
//   app::ApplyExeNameModes(app::launcherExe(), r.flags);
//
// PlanStart does these steps in the start's order and says which run follows.
//
// Pure functions; safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/embed.h"
#include "launcher/app/core/config.h"

namespace app {

class Updater;
class SelfUpdater;

struct Flags {
  bool FakeUpdate = false;   // "fake-update"
  std::string Shot;          // "shot"
  std::string ShotLang;      // "shot-lang"
  double DpiScale = 0;       // "dpi-scale"
  bool Minimized = false;    // "minimized"
  bool Tray = false;         // "tray"
  std::string AppDir;        // "appdir"
};

// Exit statuses of a run that ends while reading its command line.
inline constexpr int kExitHelp = 0;
inline constexpr int kExitBadFlag = 2;

struct FlagsResult {
  Flags flags;
  // Set when the process ends here: kExitHelp after "-h" / "-help", kExitBadFlag for a
  // malformed or unknown flag. output then holds what goes to standard error.
  std::optional<int> exit_status;
  std::string output;
};

// Parses args (the arguments after the program's path) as flags, with one or two leading
// dashes. Text and real flags take "=value" or the next argument; boolean flags take a
// value only after "=". Parsing stops at the first argument that is not a flag ("--"
// ends the flags and is dropped). program names the program in the usage text.
FlagsResult ParseFlags(std::string_view program, std::span<const std::string> args);

// The usage text: "Usage of <program>:" and one entry per flag.
std::string Usage(std::string_view program);

// Removes every argument that, after all its leading '-', begins with "updated-from=",
// keeping the order of the others; returns the value of the last one (empty when none).
std::string StripUpdatedFrom(std::vector<std::string>& args);

// True when the process runs as the elevated game helper: the first argument after the
// program's path is exactly "-game-helper". argv includes the program's path.
bool IsGameHelper(std::span<const std::string> argv);

// The modes the executable's file name selects, in any letter case: "-shot" sets the
// self-test folder to "shots" beside the executable when the "shot" flag is empty;
// "-fake" sets "fake-update". An empty path selects nothing.
void ApplyExeNameModes(std::string_view exe_path, Flags& flags);

// What the entry point hands to the window's run function.
struct RunOptions {
  app::Config Config;
  std::shared_ptr<app::Updater> Updater;  // none: self-test, or a public key that does not parse
  std::optional<std::span<const base::EmbeddedFile>> Assets;  // none when unavailable
  std::string Version;
  std::string ShotDir;  // empty for a normal run
  std::string ShotLang;
  double ForceScale = 0;  // 0: the monitor's DPI decides
  std::shared_ptr<app::SelfUpdater> SelfUpdater;
  std::string UpdatedFrom;
  bool StartMinimized = false;
  bool StartTray = false;
  std::string AppDirOverride;
};

// RunOptions from the configuration, the flags and the marker's value, with the
// launcher's version; the update channel and the assets are left for the caller.
RunOptions MakeRunOptions(const Config& cfg, const Flags& flags, std::string updated_from);

// The start of the process up to the point where the update channel is built: which run
// this is and what it runs with. argv includes the program's path; exe_path is the running
// executable's path (empty when unknown). The brand, the update channel and the window
// are the caller's.
struct StartPlan {
  enum class Mode {
    kGameHelper,  // run the elevated helper with helper_args and end with its status
    kExit,        // print output to standard error and end with exit_status
    kRun,         // hand options (and the update channel) to the window
  };
  Mode mode = Mode::kRun;
  app::Config Config;                    // the built-in configuration, key filled
  std::vector<std::string> helper_args;  // kGameHelper: the arguments after "-game-helper"
  int exit_status = 0;                   // kExit
  std::string output;                    // kExit: usage text and message
  bool fake_update = false;              // kRun: build the fake updater
  RunOptions options;                    // kRun
};
StartPlan PlanStart(std::span<const std::string> argv, std::string_view exe_path);

}  // namespace app
