#include "updates/client/hooks.h"

#include <algorithm>

namespace updates::client {

ValidateFunc validateHook = acceptAnyExe;
BackoffFunc backoffHook = [](const base::Context& ctx, int i) { return defaultBackoff(ctx, i); };
ExePathFunc exePathHook = defaultExePath;
SpawnFunc spawnHook = defaultSpawn;

base::Duration backoffDelay(int i) {
  i = std::clamp(i, 0, 20);
  return std::chrono::milliseconds(500) * (int64_t{1} << i);
}

base::Error acceptAnyExe(const std::string&) { return {}; }

base::Error defaultBackoff(const base::Context& ctx, int i, base::Timers* timers) {
  return ctx.Wait(backoffDelay(i), timers);
}

std::string quoteCommandLine(const std::string& program, const std::vector<std::string>& args) {
  // The program name ends at the next quote for the C runtime, so it is only enclosed.
  std::string out = "\"" + program + "\"";
  for (const std::string& a : args) {
    out.push_back(' ');
    if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) {
      out += a;
      continue;
    }
    out.push_back('"');
    size_t backslashes = 0;
    for (char c : a) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        // Backslashes before a quote are doubled, and the quote is escaped.
        out.append(backslashes * 2 + 1, '\\');
      } else {
        out.append(backslashes, '\\');
      }
      backslashes = 0;
      out.push_back(c);
    }
    // Backslashes before the closing quote are doubled.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
  }
  return out;
}

}  // namespace updates::client
