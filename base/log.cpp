/*
 * Sends each line to the sink if one is set, else to the open file, else to standard error. Line
 * builds the full text before it takes the lock, then holds or writes it and calls the mirror
 * while locked. releaseHeld and write expect the caller to hold mu_, which is not recursive, so a
 * sink must not log to the same logger either.
 */
#include "base/log.h"

#include "base/time.h"

#ifdef _WIN32
#include "base/text.h"
#endif

namespace base {

Logger::Logger() = default;
Logger::~Logger() { Close(); }

Error Logger::Open(const std::string& path) {
#ifdef _WIN32
  std::u16string w = Utf8ToUtf16(path);
  std::FILE* f = _wfopen(reinterpret_cast<const wchar_t*>(w.c_str()), L"ab");
#else
  std::FILE* f = std::fopen(path.c_str(), "ab");
#endif
  if (!f) return NewError("open log " + path + ": cannot open file");
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::lock_guard lock(mu_);
  if (file_) std::fclose(file_);
  file_ = f;
  releaseHeld();
  return {};
}

void Logger::Hold() {
  std::lock_guard lock(mu_);
  holding_ = true;
}

void Logger::SetSink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(mu_);
  sink_ = std::move(sink);
  if (sink_) releaseHeld();
}

void Logger::releaseHeld() {
  holding_ = false;
  for (const std::string& line : held_) write(line);
  held_.clear();
}

void Logger::write(std::string_view line) {
  if (sink_) {
    sink_(line);
    return;
  }
  std::FILE* out = file_ ? file_ : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

void Logger::SetMirror(std::function<void(std::string_view text)> mirror) {
  std::lock_guard lock(mu_);
  mirror_ = std::move(mirror);
}

void Logger::Close() {
  std::lock_guard lock(mu_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void Logger::Line(std::string_view text) {
  std::string line = LogPrefix();
  const size_t prefix = line.size();
  line.append(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::lock_guard lock(mu_);
  if (holding_) {
    held_.push_back(line);
  } else {
    write(line);
  }
  // Cuts off the prefix and the final newline. For "hi" the line has 20 + 2 + 1 characters, and
  // substr(20, 2) gives back "hi".
  if (mirror_) mirror_(std::string_view(line).substr(prefix, line.size() - prefix - 1));
}

Logger& Log() {
  // Never deleted, so destructors of static objects can still log while the program exits.
  static Logger* logger = new Logger();
  return *logger;
}

std::string LogPrefix() {
  CivilTime c = LocalCivil(WallNowReal());
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

}  // namespace base
