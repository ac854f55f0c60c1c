// The program's line logger: one line per call, prefixed with local date and time
// ("2006/01/02 15:04:05 "), written unbuffered so a crash loses no finished line.
// Thread-safe: lines from several threads never interleave.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

class Logger {
 public:
  // Writes to standard error until Open or SetSink is called (or Hold).
  Logger();
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Keeps the lines from now on in memory instead of writing them, until Open succeeds or
  // SetSink sets a sink: that output gets them first, in order. For a program that logs
  // before it knows its log file and must print nothing meanwhile; lines still held when
  // the process ends are dropped.
  void Hold();
  // Appends to the file at path (UTF-8), creating it. On failure the output is unchanged.
  Error Open(const std::string& path);
  // Sends finished lines (with prefix and newline) to sink instead; null restores stderr
  // (or the hold).
  void SetSink(std::function<void(std::string_view)> sink);
  // Also hands each line's own text (no prefix, no trailing newline) to mirror, after the
  // output above, whichever it is; null ends that. Called under the logger's lock, so
  // mirror must not log; once SetMirror returns, the previous mirror is no longer called.
  void SetMirror(std::function<void(std::string_view text)> mirror);
  void Close();

  void Line(std::string_view text);
  template <class... A>
  void Logf(fmt::format_string<A...> f, A&&... args) {
    Line(fmt::format(f, std::forward<A>(args)...));
  }

 private:
  // Both under mu_: the held lines to the output now chosen, and one line to the output.
  void releaseHeld();
  void write(std::string_view line);

  std::mutex mu_;
  std::FILE* file_ = nullptr;
  bool holding_ = false;
  std::vector<std::string> held_;
  std::function<void(std::string_view)> sink_;
  std::function<void(std::string_view)> mirror_;
};

// The process-wide logger.
Logger& Log();

// "2006/01/02 15:04:05 " for now, local time.
std::string LogPrefix();

}  // namespace base
