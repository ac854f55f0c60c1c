/*
 * Turns the command line into a plan for the start of the process. PlanStart first looks for the
 * game helper's marker, then takes the "updated-from" value out of the arguments, parses the rest
 * against a table of flags, lets the executable's file name add modes and copies the outcome into
 * the window's options. Each step relies on the ones before it, so their order matters. A bad flag
 * or a request for help ends the plan early with a status and a text, which the caller prints.
 */
#include "launcher/app/core/flags.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "base/path.h"
#include "base/text.h"

namespace app {
namespace {

enum class Kind { kBool, kText, kReal };

// One row of the flag table, its name without dashes. A new flag needs a row, a field in Flags and
// a branch in Set, which ignores a name it does not know without an error.
struct FlagDef {
  std::string_view name;
  Kind kind;
  std::string_view usage;
};

// In the order they are defined; the usage text lists them so.
constexpr FlagDef kFlags[] = {
    {"fake-update", Kind::kBool, "simulate the client update channel"},
    {"shot", Kind::kText, "self-test: capture a scripted sequence of UI states as PNGs into this folder, then exit"},
    {"shot-lang", Kind::kText, "self-test: only this language (ru, uk, en)"},
    {"dpi-scale", Kind::kReal, "force the UI scale factor (e.g. 1.5) instead of the monitor DPI"},
    {"minimized", Kind::kBool, "start minimised"},
    {"tray", Kind::kBool, "start hidden in the system tray (autostart)"},
    {"appdir", Kind::kText, "settings / cache / logs folder instead of %APPDATA%"},
};

// Only these exact spellings count. Others, such as "yes" or the empty text of "-tray=", give no
// value, which ParseFlags reports as an error.
std::optional<bool> ParseBool(std::string_view v) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
    if (v == t) return true;
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
    if (v == f) return false;
  return std::nullopt;
}

// A finite real number. Infinities and NaN are refused: a scale factor must be a number
// the window can lay out with.
std::optional<double> ParseReal(std::string_view v) {
  // from_chars does not accept a leading plus sign, so "+2" is read as "2".
  if (v.starts_with('+')) v.remove_prefix(1);
  double d = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  // The comparison with the end refuses trailing text such as "1.5x". from_chars itself accepts
  // "inf" and "nan", so isfinite has to turn them away.
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

void Set(Flags& f, std::string_view name, bool b, std::string_view text, double real) {
  if (name == "fake-update") f.FakeUpdate = b;
  else if (name == "shot") f.Shot = std::string(text);
  else if (name == "shot-lang") f.ShotLang = std::string(text);
  else if (name == "dpi-scale") f.DpiScale = real;
  else if (name == "minimized") f.Minimized = b;
  else if (name == "tray") f.Tray = b;
  else if (name == "appdir") f.AppDir = std::string(text);
}

}  // namespace

std::string Usage(std::string_view program) {
  std::string out = fmt::format("Usage of {}:\n", program);
  for (const FlagDef& f : kFlags) {
    out += fmt::format("  -{}", f.name);
    if (f.kind == Kind::kText) out += " string";
    if (f.kind == Kind::kReal) out += " float";
    out += fmt::format("\n    \t{}\n", f.usage);
  }
  return out;
}

FlagsResult ParseFlags(std::string_view program, std::span<const std::string> args) {
  FlagsResult r;
  // Returns a copy of r in which the flags read before the fault stay set, so a caller has to look
  // at exit_status before it uses flags.
  auto fail = [&](std::string message) {
    r.exit_status = kExitBadFlag;
    r.output = message + "\n" + Usage(program);
    return r;
  };
  size_t i = 0;
  while (i < args.size()) {
    std::string_view s = args[i];
    if (s.size() < 2 || s[0] != '-') break;  // the first non-flag ends the flags
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) break;  // "--": end of the flags
    }
    std::string_view name = s.substr(dashes);
    // At most two dashes have been taken off, so "---tray" still begins with one here and is
    // refused.
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail(fmt::format("bad flag syntax: {}", s));
    ++i;
    bool has_value = false;
    std::string_view value;
    // The first "=" splits the argument, so a value may itself contain more of them. Position 0
    // was ruled out above.
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const FlagDef* def = nullptr;
    for (const FlagDef& f : kFlags)
      if (f.name == name) def = &f;
    if (!def) {
      if (name == "h" || name == "help") {
        r.exit_status = kExitHelp;
        r.output = Usage(program);
        return r;
      }
      return fail(fmt::format("flag provided but not defined: -{}", name));
    }
    if (def->kind == Kind::kBool) {
      std::optional<bool> b = has_value ? ParseBool(value) : std::optional<bool>(true);
      if (!b) return fail(fmt::format("invalid boolean value {} for -{}: parse error", base::Quote(value), name));
      Set(r.flags, name, *b, {}, 0);
      continue;
    }
    // The next argument is taken whatever it looks like: "--appdir -weird-folder" sets the folder
    // to "-weird-folder". After "-appdir=" has_value is already true, so the empty text stands and
    // nothing more is taken.
    if (!has_value && i < args.size()) {
      value = args[i++];
      has_value = true;
    }
    if (!has_value) return fail(fmt::format("flag needs an argument: -{}", name));
    if (def->kind == Kind::kReal) {
      std::optional<double> d = ParseReal(value);
      if (!d) return fail(fmt::format("invalid value {} for flag -{}: parse error", base::Quote(value), name));
      Set(r.flags, name, false, {}, *d);
    } else {
      Set(r.flags, name, false, value, 0);
    }
  }
  return r;
}

std::string StripUpdatedFrom(std::vector<std::string>& args) {
  constexpr std::string_view kMarker = "updated-from=";
  std::string value;
  std::vector<std::string> kept;
  kept.reserve(args.size());
  for (std::string& a : args) {
    // A view into a, so the value is copied out at once, and rest must not be used after a has
    // been moved into kept.
    std::string_view rest = a;
    while (rest.starts_with('-')) rest.remove_prefix(1);
    if (rest.starts_with(kMarker)) {
      value = std::string(rest.substr(kMarker.size()));
      continue;
    }
    kept.push_back(std::move(a));
  }
  args = std::move(kept);
  return value;
}

bool IsGameHelper(std::span<const std::string> argv) { return argv.size() >= 2 && argv[1] == "-game-helper"; }

void ApplyExeNameModes(std::string_view exe_path, Flags& flags) {
  if (exe_path.empty()) return;
  // Only the last part of the path counts, in lower case: "launcher-Shot.exe" matches "-shot", but
  // a folder of that name does not.
  std::string name = base::AsciiLower(base::filepath::Base(exe_path));
  if (flags.Shot.empty() && name.find("-shot") != std::string::npos)
    flags.Shot = base::filepath::Join(base::filepath::Dir(exe_path), "shots");
  if (name.find("-fake") != std::string::npos) flags.FakeUpdate = true;
}

RunOptions MakeRunOptions(const Config& cfg, const Flags& flags, std::string updated_from) {
  RunOptions o;
  o.Config = cfg;
  o.Version = std::string(kVersion);
  o.ShotDir = flags.Shot;
  o.ShotLang = flags.ShotLang;
  o.ForceScale = flags.DpiScale;
  o.UpdatedFrom = std::move(updated_from);
  o.StartMinimized = flags.Minimized;
  o.StartTray = flags.Tray;
  o.AppDirOverride = flags.AppDir;
  return o;
}

StartPlan PlanStart(std::span<const std::string> argv, std::string_view exe_path) {
  StartPlan plan;
  plan.Config = BuiltinConfig();
  // Comes before the flags are parsed, because "-game-helper" is not in the table and ParseFlags
  // would refuse it. The check also ensures the two entries that begin() + 2 skips.
  if (IsGameHelper(argv)) {
    plan.mode = StartPlan::Mode::kGameHelper;
    plan.helper_args.assign(argv.begin() + 2, argv.end());
    return plan;
  }
  std::vector<std::string> args;
  if (!argv.empty()) args.assign(argv.begin() + 1, argv.end());
  // Has to happen before ParseFlags, which does not know this marker and would end the start with
  // an error.
  std::string updated_from = StripUpdatedFrom(args);
  FlagsResult flags = ParseFlags(argv.empty() ? std::string_view("launcher") : std::string_view(argv[0]), args);
  if (flags.exit_status) {
    plan.mode = StartPlan::Mode::kExit;
    plan.exit_status = *flags.exit_status;
    plan.output = std::move(flags.output);
    return plan;
  }
  // Runs after the parsing so that a folder given with "-shot" is already in place and wins over
  // the file name.
  ApplyExeNameModes(exe_path, flags.flags);
  plan.fake_update = flags.flags.FakeUpdate;
  plan.options = MakeRunOptions(plan.Config, flags.flags, std::move(updated_from));
  return plan;
}

}  // namespace app
