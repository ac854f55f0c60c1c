// The crash report the launcher sends when the game client ends with a non-zero exit code:
// its records. The controller decides whether to send one and fills it from its state
// (Controller::GameExited); a CrashSender posts it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// One of the game's log files: its name as found and its (masked) tail.
struct CrashLog {
  std::string Name;
  std::string Text;
  friend bool operator==(const CrashLog&, const CrashLog&) = default;
};

// A report, its members in the order they are sent; empty texts are left out.
struct CrashReport {
  int V = 1;                 // format version
  std::string Kind;          // "crash", or "start_fail" for a game that ran less than 20 s
  std::string Launcher;      // the launcher's version
  std::string ExitCode;      // "0x%08X" of the unsigned 32-bit exit code
  int64_t UptimeSec = 0;     // whole seconds the game ran
  std::string Display;       // "window 1280x720", "game", ...
  std::string OS;            // the system's name and version
  std::string Arch;          // the launcher's architecture, "386" in the product
  std::string Login;         // the login the game was started with, when valid
  std::string Machine;       // the hashed machine id
  std::string Time;          // UTC, RFC 3339 to the second
  std::vector<CrashLog> Logs;
};

}  // namespace app
