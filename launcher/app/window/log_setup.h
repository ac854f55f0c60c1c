// The launcher's log files: "launcher.log" (the process-wide base::Log(), one dated line a
// call) and "crash.log" beside it, which receives the report of a fatal error.
//
//   app::setupLog(appDir + "\\logs");   // rotates, opens both, writes the crash log's start line
//   ...
//   app::writeCrashReport("wndProc msg 0x201: bad access");   // then end the process
//
// setupLog runs once on the main thread before anything else logs to the file; the others
// are safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// A log larger than this is rotated at start; a log of exactly this size stays.
inline constexpr int64_t kLogRotateBytes = 1 << 20;

// When the file at path is larger than kLogRotateBytes: removes path + ".2", renames
// path + ".1" to path + ".2" and path to path + ".1". Each step's failure is ignored.
void rotateLog(const std::string& path);

// Directs base::Log() to "launcher.log" in dir, after creating dir with its parents and
// rotating the log. An empty dir, or a log that cannot be made, discards the log's output
// (the launcher runs on). Then opens "crash.log" in dir for appending, writes
// "--- <local time, RFC 3339> start (pid N)" to it and keeps it open for writeCrashReport.
// From then on the run time's terminate handler and the handler of faults nothing handles
// (crash.h) write their reason and the return addresses there before the process ends.
// Without a crash log the run goes on.
void setupLog(const std::string& dir);

// Appends a fatal-error report (text and a line end) to the crash log; nothing when no crash
// log is open. Unbuffered: the report is on the disk when this returns.
void writeCrashReport(std::string_view text);

// Test seam: closes the crash log, so that a test's folder can be removed.
void closeCrashLogForTesting();

}  // namespace app
