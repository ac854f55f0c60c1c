// The crash report the launcher sends when the game client ends with a non-zero exit code:
// its records and JSON form, the anonymous machine id, the collection of the game's newest
// log files with the player's credentials masked, and the sender that posts a report.
//
//   LogSecrets secrets = CrashSecrets(login, password);        // kept with the game run
//   ... the game ends with a non-zero code, on the monitor task:
//   std::vector<CrashLog> logs = CollectGameLogs(cfgFolder, runStart, secrets);
//   ... on the main thread, Controller::GameExited builds the report (crashReport) and:
//   sender->Send(report);                                      // returns at once
//   ... before the process ends:
//   sender->WaitIdle(kCrashSendTimeout);
//
// The controller decides whether to send one and fills it from its state; nothing here
// reaches the player: failures give a report without logs, a new machine id or a log line.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace base::http {
class Client;
}

namespace app {

class CrashSender;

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

// The report as compact JSON: "v", "kind", "launcher", "exit_code", "uptime_sec", "display",
// "os", "arch", "login", "machine", "time", "logs" (each {"name","text"}), in this order;
// the texts marked above and an empty list left out. Fails with base::json::ErrUtf8 when a
// text is not valid UTF-8.
[[nodiscard]] base::Result<std::string> CrashReportJSON(const CrashReport& report);

// The system's name and version for reports: "windows" until the window's start replaces
// it with one that reads the version ("Windows 10.0 build 19045"). Set once, before the
// first report; read on the main thread.
extern std::string (*systemName)();

// The anonymous id of this installation: the SHA-256, as 64 lower-case hex digits, of the
// file "machine.id" in folder. A missing, unreadable or shorter than 16 bytes file is
// replaced by a new id (32 random bytes as 64 lower-case hex digits), written with mode
// 0600 into the folder (made with 0755) when folder is not empty; write failures are
// ignored, so the next report makes a new one. The id itself never leaves the machine.
std::string machineID(const std::string& folder);

// What collected logs must not show, kept with a game run until the game has ended.
struct LogSecrets {
  // Replaced by "***" in this order: the password, the SHA-256 of its bytes in lower and in
  // upper case hex and as standard Base64, then the login. Texts of 3 bytes or less are
  // not masked (they would mask ordinary words).
  std::vector<std::string> Texts;
  // The password when it is 1 to 3 bytes long: too short to mask, so a log that shows it
  // (outside a masked text) is left out of the report; empty otherwise. A login is sent in
  // the report anyway, so a short one only stays unmasked.
  std::string Unmaskable;
};
LogSecrets CrashSecrets(std::string_view login, std::string_view password);

// Limits of the collection.
inline constexpr size_t kCrashLogMax = 6;
inline constexpr size_t kCrashLogTail = 65536;
// Logs changed this long before the game started still count (coarse file times).
inline constexpr base::Duration kCrashLogSlack = std::chrono::seconds(2);

// At most kCrashLogMax logs of folder, newest first by modification time: regular files
// (never links) named "*.log" or "*.crash" in any letter case, changed no earlier than
// since minus kCrashLogSlack. Each holds the last kCrashLogTail bytes of its file, ill-formed UTF-8 as
// "?" (one per broken run), every secret masked; a secret cut by the start of the tail is
// masked too ("***" first). A file that cannot be read, or that shows an unmaskable
// password, is skipped and does not count. A folder that cannot be listed gives no logs.
// Reads files: call it off the main thread.
std::vector<CrashLog> CollectGameLogs(const std::string& folder, base::WallTime since, const LogSecrets& secrets);

// The last limit bytes of the file at path (all of it when it is shorter); the open's or
// the read's failure.
[[nodiscard]] base::Result<std::string> readTail(const std::string& path, size_t limit);

// The whole exchange of one report, never more (also the longest wait for reports in
// flight before the launcher ends).
inline constexpr base::Duration kCrashSendTimeout = std::chrono::seconds(20);

// Hands a crash report over for sending; never blocks the caller.
class CrashSender {
 public:
  virtual ~CrashSender() = default;
  virtual void Send(const CrashReport& report) = 0;
  // Waits up to limit for the reports handed over to be done; true when none is left.
  // The launcher calls it on its way out, so a report sent just before is not cut off.
  virtual bool WaitIdle(base::Duration /*limit*/) { return true; }
};

// Posts each report as JSON (Content-Type "application/json") to URL on a thread of its
// own, under a limit of timeout for the whole exchange, and never follows a redirect. It
// logs "crash report: <error>" for a transport failure, else "crash report (<kind>, <n>
// bytes): HTTP <status> <at most 512 bytes of the answer, trimmed>"; the status is not
// acted on, nothing is retried or kept. A report that cannot be written as JSON is dropped.
// Reports may be in flight at the same time and outlive the sender (each holds the client).
class HTTPCrashSender : public CrashSender {
 public:
  HTTPCrashSender(std::string url, std::shared_ptr<const base::http::Client> client,
                  base::Duration timeout = kCrashSendTimeout);
  void Send(const CrashReport& report) override;
  bool WaitIdle(base::Duration limit) override;

  const std::string URL;
  const std::shared_ptr<const base::http::Client> Client;

 private:
  struct InFlight {
    std::mutex mu;
    std::condition_variable idle;
    int count = 0;
  };
  base::Duration timeout_;
  std::shared_ptr<InFlight> inFlight_ = std::make_shared<InFlight>();
};

// The launcher's crash sender: an HTTPCrashSender for url over an HTTP client of its own,
// whose limits are the report's own, so that the report's limit is the one that ends its
// exchange (the feed's shared client would end a slow POST after 6 s).
std::shared_ptr<HTTPCrashSender> NewCrashSender(std::string url);

}  // namespace app
