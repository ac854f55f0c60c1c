#include "launcher/app/window/log_setup.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "base/log.h"
#include "base/path.h"
#include "base/text.h"
#include "base/time.h"
#include "launcher/app/window/crash.h"
#include "updates/fsutil/fsutil.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace filepath = base::filepath;

namespace app {
namespace fsutil = updates::fsutil;

namespace {

// The open crash log; written by whoever reports a fatal error, from any thread.
struct crashFile {
  std::mutex mu;
  std::FILE* file = nullptr;
};
crashFile& crash() {
  static crashFile* c = new crashFile();  // never destroyed: a report may come during exit
  return *c;
}

std::FILE* openAppend(const std::string& path) {
#ifdef _WIN32
  std::wstring w = base::Utf8ToWide(path);
  std::FILE* f = _wfopen(w.c_str(), L"ab");
#else
  std::FILE* f = std::fopen(path.c_str(), "ab");
#endif
  if (f) std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

int processId() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(getpid());
#endif
}

// Now in the computer's own time zone, as RFC 3339 with its offset.
std::string localNowRFC3339() {
  base::WallTime now = std::chrono::floor<std::chrono::seconds>(base::WallNowReal());
  base::CivilTime c = base::LocalCivil(now);
  base::WallTime asUTC = base::FromCivil(c.year, c.month, c.day, c.hour, c.minute, c.second);
  auto offset = std::chrono::duration_cast<std::chrono::seconds>(asUTC - now).count();
  return base::FormatRFC3339({.utc = now, .offset_sec = static_cast<int32_t>(offset)});
}

// An exception that nothing caught, or a noexcept boundary crossed: the reason goes to the
// crash log before the run time aborts.
[[noreturn]] void onTerminate() {
  std::string reason = "terminate called without an active exception";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      reason = fmt::format("terminate: uncaught exception: {}", ex.what());
    } catch (...) {
      reason = "terminate: uncaught exception of unknown type";
    }
  }
  writeCrashReport(reason + "\n" + stackText(0));
  std::abort();
}

}  // namespace

void rotateLog(const std::string& path) {
  base::Result<fsutil::FileInfo> info = fsutil::Lstat(path);
  if (!info || info->size <= kLogRotateBytes) return;
  // Best effort: a step that fails leaves the log growing a while longer, and there is no
  // log yet to say so in.
  base::IgnoreError(fsutil::RemoveFile(path + ".2"));
  base::IgnoreError(fsutil::Replace(path + ".1", path + ".2"));
  base::IgnoreError(fsutil::Replace(path, path + ".1"));
}

void setupLog(const std::string& dir) {
  base::Logger& log = base::Log();
  auto discard = [&log] { log.SetSink([](std::string_view) {}); };
  if (dir.empty()) {
    discard();
    return;
  }
  if (fsutil::MkdirAll(dir).failed()) {
    discard();
    return;
  }
  const std::string path = filepath::Join(dir, "launcher.log");
  rotateLog(path);
  log.SetSink(nullptr);
  if (log.Open(path).failed()) {
    discard();
    return;
  }

  std::FILE* f = openAppend(filepath::Join(dir, "crash.log"));
  if (!f) return;
  std::fprintf(f, "--- %s start (pid %d)\r\n", localNowRFC3339().c_str(), processId());
  {
    crashFile& c = crash();
    std::lock_guard lock(c.mu);
    if (c.file) std::fclose(c.file);
    c.file = f;
  }
  std::set_terminate(onTerminate);
  installFaultHandler();
}

void writeCrashReport(std::string_view text) {
  crashFile& c = crash();
  std::lock_guard lock(c.mu);
  if (!c.file) return;
  std::string line(text);
  if (!line.ends_with('\n')) line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), c.file);
  std::fflush(c.file);
}

void closeCrashLogForTesting() {
  crashFile& c = crash();
  std::lock_guard lock(c.mu);
  if (c.file) std::fclose(c.file);
  c.file = nullptr;
}

}  // namespace app
